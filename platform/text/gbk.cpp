#include "gbk.h"

#include <iconv.h>

#include <cerrno>

namespace gbk {
namespace {

const char* iconvName(int codePage)
{
    switch (codePage) {
    case 936:
    case 54936: return "GB18030";
    case 65001: return "UTF-8";
    case 1200: return "UTF-16LE";
    case 20127: return "ASCII";
    case 28591: return "ISO-8859-1";
    default: return nullptr;
    }
}

// Converts with iconv; characters the target lacks become '?', input bytes
// that do not decode become U+FFFD, the way the platform's default conversion
// replaces what it cannot map.
QByteArray convert(const QByteArray& in, const char* from, const char* to, const QByteArray& replacement)
{
    if (in.isEmpty())
        return {};
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    QByteArray out;
    out.resize(in.size() * 4 + 16);
    char* inPtr = const_cast<char*>(in.constData());
    size_t inLeft = static_cast<size_t>(in.size());
    char* outPtr = out.data();
    size_t outLeft = static_cast<size_t>(out.size());
    while (inLeft > 0) {
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG) {
            const qsizetype used = outPtr - out.data();
            out.resize(out.size() * 2);
            outPtr = out.data() + used;
            outLeft = static_cast<size_t>(out.size() - used);
            continue;
        }
        // EILSEQ or EINVAL: skip one input unit and put the replacement in.
        const size_t unit = (qstrcmp(from, "UTF-16LE") == 0) ? 2 : 1;
        const size_t skip = std::min(unit, inLeft);
        inPtr += skip;
        inLeft -= skip;
        if (outLeft < static_cast<size_t>(replacement.size())) {
            const qsizetype used = outPtr - out.data();
            out.resize(out.size() * 2 + replacement.size());
            outPtr = out.data() + used;
            outLeft = static_cast<size_t>(out.size() - used);
        }
        memcpy(outPtr, replacement.constData(), static_cast<size_t>(replacement.size()));
        outPtr += replacement.size();
        outLeft -= static_cast<size_t>(replacement.size());
    }
    iconv_close(cd);
    out.resize(outPtr - out.data());
    return out;
}

QByteArray utf16Bytes(const QString& text)
{
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

}  // namespace

QByteArray encode(const QString& text)
{
    return encodeCodePage(text, 936);
}

QString decode(const QByteArray& bytes)
{
    return decodeCodePage(bytes, 936);
}

QByteArray encodeCodePage(const QString& text, int codePage)
{
    const char* name = iconvName(codePage);
    if (!name || text.isEmpty())
        return {};
    if (codePage == 65001)
        return text.toUtf8();
    if (codePage == 1200)
        return utf16Bytes(text);
    return convert(utf16Bytes(text), "UTF-16LE", name, QByteArrayLiteral("?"));
}

QString decodeCodePage(const QByteArray& bytes, int codePage)
{
    const char* name = iconvName(codePage);
    if (!name || bytes.isEmpty())
        return {};
    if (codePage == 65001)
        return QString::fromUtf8(bytes);
    const QByteArray wide = codePage == 1200
        ? bytes
        : convert(bytes, name, "UTF-16LE", QByteArrayLiteral("\xFD\xFF"));
    return QString(reinterpret_cast<const QChar*>(wide.constData()), wide.size() / 2);
}

int byteLength(const QString& text)
{
    return int(encode(text).size());
}

QString truncateToBytes(const QString& text, int maxBytes)
{
    if (maxBytes <= 0)
        return {};
    if (byteLength(text) <= maxBytes)
        return text;
    int n = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const char16_t c = text.at(i).unicode();
        qsizetype len = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode()))
            len = 2;
        const int bytes = c < 0x80 ? 1 : int(encode(text.mid(i, len)).size());
        if (n + bytes > maxBytes)
            break;
        n += bytes;
        i += len;
    }
    return text.left(i);
}

}  // namespace gbk
