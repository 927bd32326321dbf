#pragma once
// Profile (INI) files as the settings file keeps them: GBK text, CR LF lines,
// "[section]" lines and "key=value" lines.
//
// Read: section and key names compare without regard to case; leading
// characters with codes 1 to 32 are skipped in the path, the section and the
// key; blanks around a value are dropped; a value in one pair of quotation
// marks comes back without them; at most 10239 bytes (GBK) of a value come
// back; a missing file, section or key gives an empty text.
//
// Write: replaces an existing key's value in place, appends a missing key at
// the end of its section, appends a missing section at the end of the file,
// creates the file but not its folder; every other line keeps its bytes.
// New text is GB18030 (GBK for every GBK character, and nothing is lost).
// A value that reading would change (blanks at an end, enclosing quotes) is
// stored in one more pair of quotes, so it reads back as written.  What a
// line cannot hold is refused with false and changes nothing: a line break
// or zero character anywhere, an '=' in a key, a key opening with '[', an
// empty section or key name.  A write is atomic (temporary file in the same
// folder, fsync, rename) and writers take turns on a lock (flock) of the
// file's folder, so two programs writing at once lose nothing and a reader
// never sees a half-written file.  A written file is readable and writable
// by its owner only.  A temporary file left by a writer that ended midway is
// removed by the next write to the file.
#include <QList>
#include <QPair>
#include <QString>

namespace profile {

// The most GBK bytes of a value that reading gives back (a caller's buffer
// of 10240 bytes, the terminating zero included): a box whose text is kept
// as a value takes no more.
constexpr int kValueBytes = 10240 - 1;

QString read_ini_value(const QString& path, const QString& section, const QString& key);
bool write_ini_value(const QString& path, const QString& section, const QString& key, const QString& value);

// Writes several keys of one section, in the order given, in one replacement
// of the file: afterwards the file holds all of them or none.  Refused as a
// whole when any pair is.
bool write_ini_values(const QString& path, const QString& section, const QList<QPair<QString, QString>>& values);

}  // namespace profile
