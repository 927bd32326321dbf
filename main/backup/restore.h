#pragma once
// Restore of the data folder 病例数据 from a backup archive, and the staging
// folders that restores ended midway leave in the run directory.
#include <QString>

namespace backup {

// Staging folders are made beside the data folder under this prefix.
inline const QString kRestoreStagingPrefix = QStringLiteral(".qm-restore-");

// Replaces the files of the data folder by those of the archive.  The
// archive is checked and unpacked into a staging folder beside the data
// folder first; only then do the current files go to the trash and the
// unpacked ones take their place, each flushed to the disk before it is
// renamed in.  Refused, leaving the data folder as it was: an archive that
// is no readable ZIP; one whose entries are not plain file names (a folder
// part, "..", an absolute path, a link) or that holds a name twice; one
// that holds, under the name of a patient, visit or physician database, a
// file that does not open with the database password, has not that
// database's field list, or has a record that cannot be read; a trash that
// takes none of the files.  False on failure.
bool restore_data_folder(const QString& archive);

// Removes the staging folders in the run directory that no running restore
// holds: those of restores that ended midway.  A restore holds its staging
// folder's lock while it works.
void remove_restore_leftovers(const QString& runDirectory);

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
    QString path() const { return m_path; }
    QString filePath(const QString& name) const { return m_path + QLatin1Char('/') + name; }

private:
    QString m_path;
    int m_fd = -1;
};

}  // namespace backup
