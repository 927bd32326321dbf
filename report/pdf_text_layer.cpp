/*
 * Collects the characters beyond the Basic Multilingual Plane that fallback faces draw, draws each
 * one once off the page, and then patches the finished PDF so that each face's ToUnicode map names
 * them. add fills faces_ per family with glyph indexes and characters in first-seen order.
 * drawOffPage replays that same order, and withCharacterMaps relies on it by mapping number k+1 to
 * characters[k]. withCharacterMaps finds each face's Type0 font by PostScript name, appends
 * entries to its ToUnicode stream, rewrites the stream's /Length and shifts the cross-reference
 * offsets that follow. Any unexpected structure returns the PDF unchanged.
 */
#include "pdf_text_layer.h"

#include <QFont>
#include <QPainter>
#include <QRawFont>

#include "font_faces.h"

namespace report {
namespace {

// Reads a big-endian 16-bit value, the byte order of font tables; the caller must keep at+1 inside
// data.
quint16 be16(const QByteArray& data, qsizetype at)
{
    return quint16((uchar(data[at]) << 8) | uchar(data[at + 1]));
}

// The face's PostScript name from its naming table, the name the PDF
// writer gives the embedded font.
QByteArray postscriptName(const QRawFont& font)
{
    const QByteArray table = font.fontTable("name");
    if (table.size() < 6)
        return {};
    // In the OpenType naming table the record count sits at byte 2 and the offset of the string
    // storage at byte 4, followed by the 12-byte records.
    const int count = be16(table, 2);
    const int strings = be16(table, 4);
    QByteArray latin;
    for (int i = 0; i < count; ++i) {
        // Record i begins at 6 + 12*i; a table cut short ends the search with whatever was found
        // so far.
        const qsizetype record = 6 + qsizetype(i) * 12;
        if (record + 12 > table.size())
            break;
        const int platform = be16(table, record);
        const int nameId = be16(table, record + 6);
        const int length = be16(table, record + 8);
        // Record offsets count from the string storage; name ID 6 is the PostScript name, and a
        // string running past the table is skipped.
        const qsizetype offset = strings + be16(table, record + 10);
        if (nameId != 6 || offset + length > table.size())
            continue;
        const QByteArray raw = table.mid(offset, length);
        // Platforms 0 and 3 hold UTF-16BE, which is decoded pair by pair and taken at once; a
        // trailing odd byte is dropped.
        if (platform == 0 || platform == 3) {
            QString name;
            for (qsizetype k = 0; k + 1 < raw.size(); k += 2)
                name += QChar(be16(raw, k));
            return name.toLatin1();
        }
        // Bytes from other platforms are kept as they are, and only the first such record, in case
        // no Unicode record follows.
        if (latin.isEmpty())
            latin = raw;
    }
    return latin;
}

QByteArray hex4(uint value)
{
    // Uppercase hex padded to four digits: 1 gives "0001" and 0xD840 gives "D840"; larger values
    // keep all their digits.
    return QByteArray::number(value, 16).toUpper().rightJustified(4, '0');
}

// The value of an unsigned decimal number that starts at `at`; `end` is set
// just after it.  -1 when there is none.
qint64 numberAt(const QByteArray& data, qsizetype at, qsizetype* end)
{
    qsizetype i = at;
    qint64 value = 0;
    // At most 12 digits are read, so the value stays well within qint64.
    while (i < data.size() && data[i] >= '0' && data[i] <= '9' && i - at < 12)
        value = value * 10 + (data[i++] - '0');
    *end = i;
    return i > at ? value : -1;
}

// Shifts every object that starts after `from` by `delta` in the cross-reference
// table and moves the table's own position.  False when the table is not a
// plain one as the writer makes it.
bool shiftCrossReferences(QByteArray& pdf, qsizetype from, qsizetype delta)
{
    // Only the last xref table is handled, and a startxref must come after it.
    const qsizetype table = pdf.lastIndexOf("\nxref\n");
    const qsizetype start = pdf.lastIndexOf("startxref\n");
    if (table < 0 || start < table)
        return false;
    qsizetype at = table + 6, end = 0;
    // Only a single subsection that starts at object 0, written as "0 count\n", is accepted.
    if (numberAt(pdf, at, &end) != 0 || end >= pdf.size() || pdf[end] != ' ')
        return false;
    const qint64 count = numberAt(pdf, end + 1, &at);
    if (count < 0 || at >= pdf.size() || pdf[at] != '\n')
        return false;
    ++at;
    constexpr qsizetype kEntry = 20;  // "oooooooooo ggggg n \n"
    if (at + count * kEntry > pdf.size())
        return false;
    for (qint64 i = 0; i < count; ++i, at += kEntry) {
        // Free entries hold no offset and are left alone.
        if (pdf[at + 17] != 'n')
            continue;
        const qint64 offset = numberAt(pdf, at, &end);
        if (offset < 0 || end != at + 10)
            return false;
        // Only objects after the edited stream have moved; the new offset is padded back to ten
        // digits so that every entry keeps its 20 bytes.
        if (offset > from)
            pdf.replace(at, 10, QByteArray::number(offset + delta).rightJustified(10, '0'));
    }
    const qsizetype number = start + 10;
    const qint64 position = numberAt(pdf, number, &end);
    if (position < 0)
        return false;
    // The table lies after the edited stream, so its own position always moves by delta.
    pdf.replace(number, end - number, QByteArray::number(position + delta));
    return true;
}

}  // namespace

void SupplementaryText::add(const QString& text)
{
    // Only surrogate pairs inside each run count, so BMP characters and unpaired surrogates are
    // passed over.
    for (const FaceRun& run : fallback_runs(text)) {
        for (qsizetype i = run.start; i < run.start + run.length; ++i) {
            if (!text[i].isHighSurrogate() || i + 1 >= run.start + run.length || !text[i + 1].isLowSurrogate())
                continue;
            const char32_t c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
            // The face entry is made on first use; the raw font at pixel size 64, the same size
            // drawOffPage uses, resolves glyph indexes for that family.
            Face& face = faces_[run.family];
            QFont font(run.family);
            font.setPixelSize(64);
            const QRawFont raw = QRawFont::fromFont(font);
            // Spaces become underscores so that the name can be searched for after /BaseFont; an
            // empty name keeps the face out of withCharacterMaps.
            if (face.postscriptName.isEmpty())
                face.postscriptName = postscriptName(raw).replace(' ', '_');
            const QList<quint32> glyphs = raw.glyphIndexesForString(QString::fromUcs4(&c, 1));
            // Glyph 0 means the face lacks the character, and a repeated glyph is noted only once,
            // so each glyph keeps its first position.
            if (glyphs.size() != 1 || glyphs[0] == 0 || face.glyphs.contains(glyphs[0]))
                continue;
            face.glyphs.append(glyphs[0]);
            face.characters.append(c);
        }
    }
}

void SupplementaryText::drawOffPage(QPainter& painter) const
{
    // Clipping is turned off so that the far-off text still reaches the writer; save and restore
    // give the caller back its pen, font and clip.
    painter.save();
    painter.setClipping(false);
    painter.setPen(Qt::black);
    // withCharacterMaps numbers each face's glyphs on their own, so only the order within a face
    // matters, not the key order of the map.
    for (auto face = faces_.cbegin(); face != faces_.cend(); ++face) {
        QFont font(face.key());
        font.setPixelSize(64);
        painter.setFont(font);
        // One at a time, so that the glyphs are met in this order.
        for (char32_t c : face->characters)
            painter.drawText(QPointF(-100000, -100000), QString::fromUcs4(&c, 1));
    }
    painter.restore();
}

QByteArray SupplementaryText::withCharacterMaps(const QByteArray& original) const
{
    // Edits go to a copy; any failure returns the untouched original, even after earlier faces
    // were already patched.
    QByteArray pdf = original;
    for (const Face& face : faces_) {
        if (face.postscriptName.isEmpty() || face.characters.isEmpty())
            continue;
        // The composite font of the face names its character map.
        const QByteArray font = "/Subtype /Type0\n/BaseFont /" + face.postscriptName + "\n";
        // Only the first Type0 font with this exact BaseFont line, and the first /ToUnicode after
        // it, are used.
        const qsizetype fontAt = pdf.indexOf(font);
        const qsizetype mapRef = fontAt < 0 ? -1 : pdf.indexOf("/ToUnicode ", fontAt);
        if (mapRef < 0)
            return original;
        qsizetype end = 0;
        // The referenced object number follows "/ToUnicode "; 0 or no number gives up.
        const qint64 object = numberAt(pdf, mapRef + 11, &end);
        if (object <= 0)
            return original;
        // The object is found by its header line, with generation 0 assumed.
        const qsizetype objectAt = pdf.indexOf("\n" + QByteArray::number(object) + " 0 obj\n");
        const qsizetype lengthAt = objectAt < 0 ? -1 : pdf.indexOf("/Length ", objectAt);
        if (lengthAt < 0)
            return original;
        const qint64 length = numberAt(pdf, lengthAt + 8, &end);
        // The stream must begin within 8 bytes of the end of the /Length number, so an indirect
        // length or a distant stream is refused.
        const qsizetype dataAt = pdf.indexOf("stream\n", end);
        if (length < 0 || dataAt < 0 || dataAt - end > 8)
            return original;
        // Data starts right after "stream\n" (7 bytes) and is taken as exactly length bytes.
        const qsizetype data = dataAt + 7;
        const QByteArray map = pdf.mid(data, length);
        const qsizetype close = map.lastIndexOf("endcmap");
        if (close < 0)
            return original;

        // Glyph n stands for the n-th character, written in UTF-16.
        QByteArray entries;
        // Entries go in blocks of at most 100, the most one bfchar block may hold; 250 characters
        // give blocks of 100, 100 and 50.
        for (qsizetype i = 0; i < face.characters.size(); i += 100) {
            const qsizetype n = qMin<qsizetype>(100, face.characters.size() - i);
            entries += QByteArray::number(n) + " beginbfchar\n";
            for (qsizetype k = i; k < i + n; ++k) {
                const char32_t c = face.characters[k];
                // Each character is written as a UTF-16 surrogate pair: U+20000 minus 0x10000 is
                // 0x10000, giving high 0xD800+0x40 = D840 and low DC00, so glyph 1 maps as <0001>
                // <D840DC00>.
                const uint high = 0xD800 + ((c - 0x10000) >> 10);
                const uint low = 0xDC00 + ((c - 0x10000) & 0x3FF);
                entries += '<' + hex4(uint(k + 1)) + "> <" + hex4(high) + hex4(low) + ">\n";
            }
            entries += "endbfchar\n";
        }
        // The new entries go just before the last endcmap, inside the map's definition.
        const QByteArray newMap = map.left(close) + entries + map.mid(close);
        const QByteArray oldHead = pdf.mid(lengthAt, data - lengthAt);
        QByteArray newHead = oldHead;
        // Only the digits after "/Length " change; the rest of the dictionary head stays as it
        // was.
        newHead.replace(8, QByteArray::number(length).size(), QByteArray::number(newMap.size()));
        // The head and the old data are replaced together, and the shift is the change in their
        // combined size: a map grown by 40 bytes whose Length goes from 99 to 139 adds 41.
        pdf.replace(lengthAt, data - lengthAt + length, newHead + newMap);
        if (!shiftCrossReferences(pdf, lengthAt, newHead.size() + newMap.size() - oldHead.size() - length))
            return original;
    }
    return pdf;
}

}  // namespace report
