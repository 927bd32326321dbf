#pragma once
// Conversions between the programs' Unicode texts and the GBK bytes that the
// settings file, the record-database length limits and the settings library's
// export carry.  Encoding writes GB18030: it is byte-for-byte GBK for every
// GBK character and still keeps every other character, so nothing is lost.
#include <QByteArray>
#include <QString>

namespace gbk {

QByteArray encode(const QString& text);     // Unicode -> GB18030/GBK bytes
QString decode(const QByteArray& bytes);    // GBK/GB18030 bytes -> Unicode

// Length of the text in GBK bytes (an ASCII character one, a Chinese two).
int byteLength(const QString& text);

// The longest prefix of the text whose GBK form fits in maxBytes, never
// splitting a character (nor a surrogate pair).
QString truncateToBytes(const QString& text, int maxBytes);

// Conversion between an arbitrary code page number and Unicode, the way the
// helper module needs it: 936 GBK, 54936 GB18030, 65001 UTF-8, 1200 UTF-16LE,
// 20127 ASCII, 28591 Latin-1.  Unknown code pages give an empty result.
QByteArray encodeCodePage(const QString& text, int codePage);
QString decodeCodePage(const QByteArray& bytes, int codePage);

}  // namespace gbk
