#pragma once
// Writing a file that is either whole or not there at all.  A full disk
// makes write() return short, often without an error until the next call, so
// every write's length is checked; the data goes into a fresh file beside
// the target, is flushed to the disk, and only then takes the target's name.
// On any failure the fresh file is removed and an existing target is left
// exactly as it was.
#include <QByteArray>
#include <QString>

namespace report {

// Replaces the file at target with the bytes; false with the reason.
bool write_whole_file(const QString& target, const QByteArray& bytes, QString* error);

// Replaces the file at target with a copy of source; false with the reason.
bool copy_whole_file(const QString& source, const QString& target, QString* error);

}  // namespace report
