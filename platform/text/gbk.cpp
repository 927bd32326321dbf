#include "gbk.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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

// An iconv descriptor that closes itself.
class Converter {
public:
    Converter(const char* from, const char* to) : cd_(iconv_open(to, from)), from_(from) {}
    ~Converter()
    {
        if (valid())
            iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Characters the target lacks become the replacement, as do input bytes
    // that do not decode, the way the platform's default conversion replaces
    // what it cannot map.
    // With euroByte, a lone byte 0x80 decodes as the euro sign: code page 936
    // holds it there, GB18030 does not.
    QByteArray run(const QByteArray& in, const QByteArray& replacement, bool euroByte = false);

private:
    // How many input bytes one unconvertible unit at p spans.
    size_t badUnit(const char* p, size_t left) const;

    iconv_t cd_;
    const char* from_;
};

size_t Converter::badUnit(const char* p, size_t left) const
{
    if (qstrcmp(from_, "UTF-16LE") != 0)
        return 1;
    // A whole surrogate pair the target lacks is one character, one replacement.
    if (left >= 4) {
        const auto unit = [p](int i) {
            return char16_t(uchar(p[2 * i]) | (uchar(p[2 * i + 1]) << 8));
        };
        if (QChar::isHighSurrogate(unit(0)) && QChar::isLowSurrogate(unit(1)))
            return 4;
    }
    return std::min<size_t>(2, left);
}

QByteArray Converter::run(const QByteArray& in, const QByteArray& replacement, bool euroByte)
{
    if (in.isEmpty() || !valid())
        return {};
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    QByteArray out;
    out.resize(in.size() * 4 + 16);
    char* inPtr = const_cast<char*>(in.constData());
    size_t inLeft = static_cast<size_t>(in.size());
    char* outPtr = out.data();
    size_t outLeft = static_cast<size_t>(out.size());
    const auto grow = [&](qsizetype atLeast) {
        const qsizetype used = outPtr - out.data();
        out.resize(out.size() * 2 + atLeast);
        outPtr = out.data() + used;
        outLeft = static_cast<size_t>(out.size() - used);
    };
    while (inLeft > 0) {
        if (iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG) {
            grow(0);
            continue;
        }
        // EILSEQ or EINVAL: skip the unit and put the replacement in.
        const QByteArray put = euroByte && uchar(*inPtr) == 0x80 ? QByteArrayLiteral("\xAC\x20") : replacement;
        const size_t skip = badUnit(inPtr, inLeft);
        inPtr += skip;
        inLeft -= skip;
        if (outLeft < static_cast<size_t>(put.size()))
            grow(put.size());
        memcpy(outPtr, put.constData(), static_cast<size_t>(put.size()));
        outPtr += put.size();
        outLeft -= static_cast<size_t>(put.size());
    }
    out.resize(outPtr - out.data());
    return out;
}

QByteArray convert(const QByteArray& in, const char* from, const char* to, const QByteArray& replacement,
                   bool euroByte = false)
{
    Converter converter(from, to);
    return converter.run(in, replacement, euroByte);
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
    QByteArray wide = codePage == 1200
        ? bytes
        : convert(bytes, name, "UTF-16LE", QByteArrayLiteral("\xFD\xFF"), codePage == 936);
    // A trailing odd byte is half a UTF-16 unit: shown, not dropped.
    if (wide.size() % 2 != 0) {
        wide.chop(1);
        wide.append("\xFD\xFF", 2);
    }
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
    // Character by character through one converter: a character's GBK length
    // is 1, 2 or 4 bytes (a replaced one 1), and a surrogate pair is one
    // character.
    Converter converter("UTF-16LE", "GB18030");
    int n = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const char16_t c = text.at(i).unicode();
        qsizetype len = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode()))
            len = 2;
        const int bytes = c < 0x80 ? 1 : int(converter.run(utf16Bytes(text.mid(i, len)), QByteArrayLiteral("?")).size());
        if (n + bytes > maxBytes)
            break;
        n += bytes;
        i += len;
    }
    return text.left(i);
}

}  // namespace gbk
