#pragma once
// The ZIP facility: packs a folder into a standard ZIP archive (entries
// deflated, names in UTF-8 with the UTF-8 flag so that other unzip tools read
// Chinese names) and unpacks one into a folder.
//
// Results: 1 when everything was done, 0 on failure, -1 when the source or
// the archive does not exist or a path is empty.  Callers treat only 0 as
// failure.
//
// Archives and unpacked files are created readable by their owner only
// (0600) and folders 0700: what they hold is patient data.
#include <QString>
#include <QStringList>

namespace zip {

// Packs every file under the folder, recursively, each under its path
// relative to the folder, subfolders as folder entries (a single file is
// packed under its own name).  The archive is written beside its final name
// and takes that name only when complete, replacing any file of that name;
// symbolic links are not followed.  0 when the archive cannot be created or
// a file cannot be added.
// Files that already do not shrink (enciphered databases) are stored in
// deflate's uncompressed blocks.  The archive is flushed to the disk before
// it takes its name; a file that cannot be written whole fails the archive
// and leaves no trace.
int zip_compress(const QString& source, const QString& archive);

// Packs the named files of the folder, each under its bare name, in the
// order given, as zip_compress does.  0 when one of them is not a regular
// file (a link included) or cannot be added, or the archive cannot be
// created; -1 when a path is empty or the list is.
int zip_compress_files(const QString& folder, const QStringList& names, const QString& archive);

// Removes from the folder the partial archives ("." + archive name + "." +
// six letters or digits) whose archive name begins with the prefix and that
// no process is writing any more: left by a writer that ended early.  The
// number removed.
int zip_remove_abandoned(const QString& folder, const QString& archivePrefix);

// Creates the target folder (with missing parents) when it is missing, then
// writes the entries in archive order: folder entries create folders, file
// entries replace existing files.  Refused (0) before anything is written:
// a file that does not begin with a ZIP local file header, that cannot be
// read as a ZIP archive, that holds an entry whose name could land outside
// the target folder (absolute, a ".." part, a drive letter) or that is a
// link, or whose entries would need more than the target's file system has
// free (space_needed) or one entry beyond kMaxEntryBytes.  No entry writes
// more than its listed size.  Stops with 0 at the first entry that cannot
// be written or whose data is damaged, leaving the entries already written.
// Written files and the folder are flushed to the disk before 1 is returned.
int zip_extract(const QString& archive, const QString& target);

struct Entry {
    QString name;      // as stored, "/" separating folder parts
    bool folder = false;
    bool link = false;
    quint64 size = 0;  // unpacked, as listed
    quint64 packedSize = 0;  // its bytes in the archive, as listed
};

// The entries of an archive in archive order; false when the file is no
// readable ZIP archive.
bool zip_list(const QString& archive, QList<Entry>* entries);

// No entry is unpacked that lists more bytes than this.
inline constexpr quint64 kMaxEntryBytes = quint64(16) << 30;

// The free space that unpacking the entries takes on the target's file
// system: their listed sizes and a small margin for the blocks around them.
quint64 space_needed(const QList<Entry>& entries);

// The bytes free to the program on the file system the folder is on; -1
// when that cannot be told.
qint64 free_space(const QString& folder);

}  // namespace zip
