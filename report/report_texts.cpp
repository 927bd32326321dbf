#include "report_texts.h"

namespace report {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

// UTF-8 with each maximal ill-formed subsequence replaced by one U+FFFD,
// the practice the Unicode standard recommends: a cut-off character gives
// one replacement, not one per byte.
QString decodeUtf8(const char* bytes)
{
    QString out;
    if (!bytes)
        return out;
    const auto* s = reinterpret_cast<const unsigned char*>(bytes);
    std::size_t i = 0;
    while (s[i]) {
        const unsigned char lead = s[i++];
        if (lead < 0x80) {
            out += QChar(lead);
            continue;
        }
        int trailing = 0;
        char32_t code = 0;
        unsigned char low = 0x80, high = 0xBF;  // the range of the next byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            trailing = 1;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            trailing = 2;
            code = lead & 0x0F;
            low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
            high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            trailing = 3;
            code = lead & 0x07;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
        } else {
            out += QChar(kReplacement);
            continue;
        }
        bool complete = true;
        for (int k = 0; k < trailing; ++k) {
            const unsigned char next = s[i];  // the terminating zero fails too
            if (next < low || next > high) {
                complete = false;
                break;
            }
            code = (code << 6) | (next & 0x3F);
            ++i;
            low = 0x80;
            high = 0xBF;
        }
        if (!complete)
            out += QChar(kReplacement);
        else if (code > 0xFFFF)
            out += QString::fromUcs4(&code, 1);
        else
            out += QChar(char16_t(code));
    }
    return out;
}

}  // namespace

ReportTexts decode_report_texts(const std::array<const char*, ReportTexts::kCount>& arguments)
{
    std::array<QString, ReportTexts::kCount> decoded;
    for (int i = 0; i < ReportTexts::kCount; ++i)
        decoded[i] = decodeUtf8(arguments[i]);
    return ReportTexts{decoded[0], decoded[1], decoded[2],  decoded[3],  decoded[4],  decoded[5], decoded[6],
                       decoded[7], decoded[8], decoded[9], decoded[10], decoded[11], decoded[12]};
}

}  // namespace report
