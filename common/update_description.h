#pragma once
// Where the updater keeps its local copy of the update description, which
// the main program reads too.  The copy lives in a folder of this user's own
// under the system's temporary path, so that no other user of the machine can
// plant or swap it; a copy that another user could have written is never
// read.
#include <QString>

namespace update_description {

// The user's private temporary folder, with a trailing "/": created
// owner-only when missing; empty when the place is taken by something this
// user does not own or that is not a folder.
QString private_temporary_folder();

// The private temporary folder + "qm_update.ini"; empty when there is no
// private folder.
QString local_path();

// True when the path names a regular file (not a link) owned by this user that
// nobody else may write, in a folder that nobody else may write.
bool is_private_file(const QString& path);

// The value of the key in section 升级信息 of the description at the path;
// the empty text when the file is missing or not private.
QString read_value(const QString& path, const QString& key);

// A release number read the way the C library reads a leading integer:
// blanks, a sign, digits, the rest ignored; 0 when there are no digits, and
// clamped to the int range.
int leading_integer(const QString& text);

}  // namespace update_description
