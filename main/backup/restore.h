#pragma once
// Restore of the data folder 病例数据 from a backup archive, and the staging
// folders that restores ended midway leave in the run directory.
#include <QList>
#include <QString>

#include <optional>

#include "zip/zip.h"

namespace backup {

// Staging folders are made inside the data folder under this prefix (by
// earlier versions beside it, in the run directory).
inline const QString kRestoreStagingPrefix = QStringLiteral(".qm-restore-");
// A staging folder whose files are whole, checked and on the disk is renamed
// under this prefix before the first file of the data folder goes to the
// trash: from then on the restore is finished, not thrown away, by the next
// start when it is cut short.
inline const QString kRestoreReadyPrefix = QStringLiteral(".qm-ready-restore-");

// Whether an archive's entries are those a backup of this program holds:
// the data folder's record databases, each once under its exact name as a
// plain file, and nothing else; none claiming to unpack to more than an
// enciphered database's bytes in the archive could (a bomb or padding) or
// to more than the ZIP facility unpacks of one entry, together no more
// bytes than the archive has.
bool archive_entries_acceptable(const QList<zip::Entry>& entries, quint64 archiveSize);

// Replaces the files of the data folder by those of the archive.  The
// archive is checked and unpacked into a staging folder inside the data
// folder (on its file system, wherever that is mounted) first; only then
// do the current files go to the trash of that file system and the
// unpacked ones take their place by rename.  Refused, leaving the data
// folder as it was: an archive that is no readable ZIP or whose entries
// archive_entries_acceptable turns down; one that holds, under the name of
// a patient, visit or physician database, a file that does not open with
// the database password, has not that database's field list, or has a
// record that cannot be read; a file of the data folder that the trash
// cannot take or a file that cannot move in (whatever moved is put back).
// Refused too before anything is written, when the data folder's file
// system has less free space than unpacking the archive takes
// (zip::space_needed): then *shortage, when given, tells both.
// False on failure.
struct SpaceShortage {
    quint64 needed = 0;  // bytes
    quint64 free = 0;    // bytes
};
bool restore_data_folder(const QString& archive, std::optional<SpaceShortage>* shortage = nullptr);

// Removes the staging folders in the run directory that no running restore
// holds: those of restores that ended midway.  A restore holds its staging
// folder's lock while it works.  Ready ones are left to
// finish_interrupted_restore.
void remove_restore_leftovers(const QString& runDirectory);

// Finishes the restores that were cut short after their files were ready
// (a ready staging folder in the run directory that no running restore
// holds): each staged file takes its place in the data folder, an old file
// still there going to the trash first, and the folder goes once all are
// in.  Runs before any database of the data folder is opened.
void finish_interrupted_restore(const QString& runDirectory);

// A staging folder in the folder: made owner-only under the prefix with a
// unique name and locked; removed with its contents, lock and all, when the
// object goes.
class StagingFolder {
public:
    explicit StagingFolder(const QString& parent);
    ~StagingFolder();
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    bool isValid() const { return m_fd >= 0; }
    // Renames the folder under the ready prefix (its lock goes with it) and
    // flushes the rename; false when it could not be done.
    bool markReady();
    // Back under the staging prefix, flushed: the restore is given up.
    bool unmarkReady();
    // Left in place when the object goes (its lock goes with the process),
    // for the next start to finish.
    void keep() { m_kept = true; }
    QString path() const { return m_path; }
    QString filePath(const QString& name) const { return m_path + QLatin1Char('/') + name; }

private:
    QString m_path;
    int m_fd = -1;
    bool m_kept = false;
};

}  // namespace backup
