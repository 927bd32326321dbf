#pragma once
// Flushing to the disk what a rename or a removal is about to rely on: a
// power cut after the rename must not find an empty or partial file under
// the real name, nor the old name back.
#include <QByteArray>
#include <QString>

namespace backup {

// Flushes the file's data and the folder's entries; false on failure.
bool sync_file(const QString& path);
bool sync_folder(const QString& path);

// Writes all the bytes to the open file, going on after an interrupted
// write; false when the file took fewer (a full disk).
bool write_all(int fd, const QByteArray& bytes);

// Writes the bytes as a new file (replacing one of that name, never through
// a link), owner-only, and flushes it and its folder.  False when anything
// fell short, a full disk's short write included.
bool write_file_durably(const QString& path, const QByteArray& bytes);

// Removes the file and flushes its folder; a file already gone counts as
// removed.
bool remove_file_durably(const QString& path);

// Renames the file or folder, never replacing anything of the new name
// (errno EEXIST then); false with errno set on failure.
bool rename_no_replace(const QString& from, const QString& to);

}  // namespace backup
