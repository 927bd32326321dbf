#pragma once
// Emptying the data folder before a restore: its files (not its subfolders)
// go to the desktop's trash, from where the user can still take them back.
#include <QList>
#include <QString>

namespace backup {
struct TrashedFile;
}

// Moves every file directly inside the folder that matches one of the
// patterns ("|"-separated, empty for every file) to the trash.  Refuses,
// deleting nothing: a path that is not absolute, the root folder, a folder
// that does not exist.  True when every file went.  With a list, the files
// that went are added to it and the first file the trash cannot take ends
// the work, so that the caller can put the others back.
bool clear_folder_contents(const QString& folder, const QString& patterns = {},
                           QList<backup::TrashedFile>* trashed = nullptr);

// The path test of clear_folder_contents: an absolute path below the root
// ("//" counting as "/").
bool folder_path_passes(const QString& folder);

// Moves one file or folder to the trash, without asking; true on success.
// Options are kept for the callers' sake: the trash never asks here.
bool shell_delete_path(const QString& path, int options);
