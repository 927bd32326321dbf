#include "font_faces.h"

#include <QFont>
#include <QFontDatabase>
#include <QHash>
#include <QPainterPath>
#include <QRawFont>
#include <QSet>

#include <map>
#include <mutex>

namespace report {
namespace {

// Tried first, in order, for a character the report's face leaves blank or
// lacks: the symbols' face, then the two halves of a face that covers the
// rare ideographs of names, those outside the Basic Multilingual Plane
// (CJK Extension B and later) included.  All are installed with the system.
const QStringList kPreferredFallbacks = {QStringLiteral("DejaVu Sans"), QStringLiteral("HanaMinA"),
                                         QStringLiteral("HanaMinB")};

// Characters that have no ink of their own, or take it from their neighbour.
bool mayBeBlank(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return false;
    }
}

// Fonts are looked at once per character and process: the answers are
// kept.  The fonts themselves are opened anew for each batch of questions,
// on the asking thread: a font opened on a thread goes with that thread.
class FaceChooser {
public:
    // For each character, the face that must draw it instead of the
    // report's, or empty.
    QHash<char32_t, QString> facesFor(const QList<char32_t>& characters)
    {
        std::lock_guard lock(mutex_);
        QHash<char32_t, QString> faces;
        std::map<QString, QRawFont> fonts;
        for (char32_t c : characters) {
            auto known = chosen_.constFind(c);
            if (known == chosen_.constEnd())
                known = chosen_.insert(c, choose(fonts, c));
            faces.insert(c, *known);
        }
        return faces;
    }

private:
    static QString choose(std::map<QString, QRawFont>& fonts, char32_t c)
    {
        if (hasInk(fonts, kReportFace, c))
            return {};
        for (const QString& family : kPreferredFallbacks)
            if (hasInk(fonts, family, c))
                return family;
        for (const QString& family : QFontDatabase::families())
            if (hasInk(fonts, family, c))
                return family;
        return {};
    }

    static bool hasInk(std::map<QString, QRawFont>& fonts, const QString& family, char32_t c)
    {
        auto it = fonts.find(family);
        if (it == fonts.end()) {
            QFont font(family);
            font.setPixelSize(64);
            QRawFont raw = QRawFont::fromFont(font);
            // A face that is not installed comes back as a substitute.
            if (raw.familyName().compare(family, Qt::CaseInsensitive) != 0)
                raw = QRawFont();
            it = fonts.emplace(family, raw).first;
        }
        const QRawFont& raw = it->second;
        if (!raw.isValid() || !raw.supportsCharacter(c))
            return false;
        const QList<quint32> glyphs = raw.glyphIndexesForString(QString::fromUcs4(&c, 1));
        return glyphs.size() == 1 && glyphs[0] != 0 && !raw.pathForGlyph(glyphs[0]).isEmpty();
    }

    std::mutex mutex_;
    QHash<char32_t, QString> chosen_;
};

FaceChooser& chooser()
{
    static FaceChooser instance;
    return instance;
}

// The character at i and the index after it.
char32_t characterAt(const QString& text, qsizetype& i)
{
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        i += 2;
        return QChar::surrogateToUcs4(text[i - 2], text[i - 1]);
    }
    return text[i++].unicode();
}

}  // namespace

QList<FaceRun> fallback_runs(const QString& text)
{
    // Each character is asked about once per text.
    QList<char32_t> asked;
    QSet<char32_t> seen;
    for (qsizetype i = 0; i < text.size();) {
        const char32_t c = characterAt(text, i);
        if (c >= 0x80 && !mayBeBlank(c) && !seen.contains(c)) {
            seen.insert(c);
            asked.append(c);
        }
    }
    QList<FaceRun> runs;
    if (asked.isEmpty())
        return runs;
    const QHash<char32_t, QString> faces = chooser().facesFor(asked);
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype start = i;
        const char32_t c = characterAt(text, i);
        const QString face = faces.value(c);
        if (face.isEmpty())
            continue;
        if (!runs.isEmpty() && runs.last().family == face && runs.last().start + runs.last().length == start)
            runs.last().length += i - start;
        else
            runs.append(FaceRun{start, i - start, face});
    }
    return runs;
}

}  // namespace report
