#pragma once
// The desktop's trash (freedesktop.org layout): a file moves into the trash
// of its own file system by rename, never by copying, with an info file
// that tells the file manager where it came from.  Every step is bounded:
// a file the trash cannot take is reported, never retried without end.
#include <QString>

namespace backup {

// Where a file went, so that it can be put back.
struct TrashedFile {
    QString original;  // where it was
    QString inTrash;   // its path in the trash's "files" folder
    QString info;      // its ".trashinfo" file
};

// Moves one file, folder or link to the trash of its file system: the
// user's own trash when it is on the same file system, else the trash at
// the top of the file system the file is on (".Trash/<uid>" when the file
// system offers a shared one, else ".Trash-<uid>").  A name too long for
// the info file's name is shortened in the trash; the info file keeps the
// whole path.  False, the file left where it was, when no trash on its file
// system can take it.
bool move_to_trash(const QString& path, TrashedFile* trashed = nullptr);

// Puts a trashed file back under its former name and removes its info file;
// false, nothing replaced, when something else has taken that name.
bool take_back_from_trash(const TrashedFile& trashed);

}  // namespace backup
