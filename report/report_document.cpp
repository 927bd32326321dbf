/*
 * Turns the thirteen report texts into a body of paragraphs and one table, then writes that body,
 * its footer and the package's fixed parts as WordprocessingML. BuildBody strips characters XML
 * cannot hold from every text, then lays out the title, headings, the patient table, one paragraph
 * per case line and the date and signature lines. document_xml checks the body again and walks its
 * blocks in order through writeParagraph or writeTable; each run is split by facePieces so that
 * characters another face must draw name that face for every script. The section's footer
 * reference and document_relationships_xml share kFooterRelationshipId, and content_types_xml
 * names the two parts that the relationships target.
 */
#include "report_document.h"

#include <QXmlStreamWriter>

#include "font_faces.h"

namespace report {
namespace {

// The WordprocessingML main namespace, bound to prefix w; every element and attribute written
// below lives in it.
const QString kW = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");
// The relationships namespace, bound to prefix r and used only for the footer reference's id.
const QString kR = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");

// The one-attribute property form that most properties here take: ("jc", "center") writes an empty
// w:jc element with w:val="center".
void valueElement(QXmlStreamWriter& xml, const QString& name, const QString& value)
{
    xml.writeEmptyElement(kW, name);
    xml.writeAttribute(kW, QStringLiteral("val"), value);
}

// A text element.  A CR is written as a character reference, since a reader
// would otherwise turn it into LF when it parses the part.
void textElement(QXmlStreamWriter& xml, const QString& text)
{
    xml.writeStartElement(kW, QStringLiteral("t"));
    // "a\rb" splits into "a" and "b" with one reference between them; a lone "\r" gives two empty
    // segments and so only the reference; an empty text gives an empty w:t.
    const QStringList segments = text.split(QLatin1Char('\r'));
    for (qsizetype i = 0; i < segments.size(); ++i) {
        if (i > 0)
            xml.writeEntityReference(QStringLiteral("#13"));
        if (!segments[i].isEmpty())
            xml.writeCharacters(segments[i]);
    }
    xml.writeEndElement();
}

// A run's text split where another face must draw it: each piece with the
// face that draws it, empty for the run's own.
QList<std::pair<QString, QString>> facePieces(const QString& text)
{
    QList<std::pair<QString, QString>> pieces;
    qsizetype at = 0;
    // The gaps between runs are measured from the end of the previous run, so the runs must come
    // ordered by start and must not overlap; e.g. a five-character text with one run at 2 of
    // length 1 and face F gives ("ab", own), ("c", F), ("de", own).
    for (const FaceRun& run : fallback_runs(text)) {
        if (run.start > at)
            pieces.append({text.mid(at, run.start - at), QString()});
        pieces.append({text.mid(run.start, run.length), run.family});
        at = run.start + run.length;
    }
    // An empty text with no runs still gets one empty piece, so its paragraph or cell keeps a run.
    if (at < text.size() || pieces.isEmpty())
        pieces.append({text.mid(at), QString()});
    return pieces;
}

// Names the face for every script, so that a reader draws the characters
// from it whatever script it takes them for.
void allScriptsFont(QXmlStreamWriter& xml, const QString& family)
{
    // Four slots, ascii, hAnsi, eastAsia and cs, all set to the same family.
    xml.writeEmptyElement(kW, QStringLiteral("rFonts"));
    for (const char* slot : {"ascii", "hAnsi", "eastAsia", "cs"})
        xml.writeAttribute(kW, QString::fromLatin1(slot), family);
}

void writeParagraph(QXmlStreamWriter& xml, const Paragraph& p)
{
    // The pPr element is always written, even when empty: a left paragraph with no style gets an
    // empty pPr.
    xml.writeStartElement(kW, QStringLiteral("p"));
    xml.writeStartElement(kW, QStringLiteral("pPr"));
    if (!p.styleId.isEmpty())
        valueElement(xml, QStringLiteral("pStyle"), p.styleId);
    if (p.justification != QLatin1String("left"))
        valueElement(xml, QStringLiteral("jc"), p.justification);
    xml.writeEndElement();  // pPr

    for (const auto& [text, face] : facePieces(p.text)) {
        xml.writeStartElement(kW, QStringLiteral("r"));
        xml.writeStartElement(kW, QStringLiteral("rPr"));
        if (face.isEmpty()) {
            // A piece in the run's own face names Arial for ascii and an East Asian face for
            // eastAsia only; hAnsi and cs stay unset.
            xml.writeEmptyElement(kW, QStringLiteral("rFonts"));
            xml.writeAttribute(kW, QStringLiteral("ascii"), QStringLiteral("Arial"));
            xml.writeAttribute(kW, QStringLiteral("eastAsia"), QStringLiteral("微软雅黑"));
        } else {
            allScriptsFont(xml, face);
        }
        valueElement(xml, QStringLiteral("color"), ReportPrinter::GetHexColor(p.colour));
        // sz counts half-points, so a 15-point heading writes 30; without applySize the run takes
        // its size from the paragraph style.
        if (p.applySize)
            valueElement(xml, QStringLiteral("sz"), QString::number(p.pointSize * 2));
        xml.writeEndElement();  // rPr
        textElement(xml, text);
        xml.writeEndElement();  // r
    }
    xml.writeEndElement();  // p
}

// Each cell holds exactly one paragraph, centred vertically; unlike paragraphs, pieces in the
// cell's own face write no rFonts, and the size is always written, 24 half-points being 12 points.
void writeCell(QXmlStreamWriter& xml, const TableCell& cell)
{
    xml.writeStartElement(kW, QStringLiteral("tc"));
    xml.writeStartElement(kW, QStringLiteral("tcPr"));
    // A span of 1 is the default, so only wider cells write gridSpan.
    if (cell.gridSpan > 1)
        valueElement(xml, QStringLiteral("gridSpan"), QString::number(cell.gridSpan));
    valueElement(xml, QStringLiteral("vAlign"), QStringLiteral("center"));
    xml.writeEndElement();  // tcPr
    xml.writeStartElement(kW, QStringLiteral("p"));
    for (const auto& [text, face] : facePieces(cell.text)) {
        xml.writeStartElement(kW, QStringLiteral("r"));
        xml.writeStartElement(kW, QStringLiteral("rPr"));
        if (!face.isEmpty())
            allScriptsFont(xml, face);
        valueElement(xml, QStringLiteral("color"), ReportPrinter::GetHexColor(cell.colour));
        valueElement(xml, QStringLiteral("sz"), QString::number(cell.halfPoints));
        xml.writeEndElement();  // rPr
        textElement(xml, text);
        xml.writeEndElement();  // r
    }
    xml.writeEndElement();  // p
    xml.writeEndElement();  // tc
}

void writeTable(QXmlStreamWriter& xml, const Table& table)
{
    // The properties, then the grid, then the rows: the schema's sequence for a table.
    xml.writeStartElement(kW, QStringLiteral("tbl"));
    xml.writeStartElement(kW, QStringLiteral("tblPr"));
    xml.writeEmptyElement(kW, QStringLiteral("tblW"));
    // Fiftieths of a percent with type pct, so 5000 is the full text width.
    xml.writeAttribute(kW, QStringLiteral("w"), QString::number(table.widthFiftiethsPercent));
    xml.writeAttribute(kW, QStringLiteral("type"), QStringLiteral("pct"));
    valueElement(xml, QStringLiteral("jc"), table.justification);
    xml.writeStartElement(kW, QStringLiteral("tblBorders"));
    for (const TableBorder& border : table.borders) {
        // One element per border, named for its side; sz counts eighths of a point, so 14 draws a
        // 1.75-point line.
        xml.writeEmptyElement(kW, border.side);
        xml.writeAttribute(kW, QStringLiteral("val"), border.style);
        xml.writeAttribute(kW, QStringLiteral("sz"), QString::number(border.eighthPoints));
        xml.writeAttribute(kW, QStringLiteral("color"), border.colour);
    }
    xml.writeEndElement();  // tblBorders
    xml.writeEmptyElement(kW, QStringLiteral("tblLayout"));
    xml.writeAttribute(kW, QStringLiteral("type"), table.layout);
    xml.writeEndElement();  // tblPr

    xml.writeStartElement(kW, QStringLiteral("tblGrid"));
    // One gridCol per column, width in twips; each row's spans must add up to this count.
    for (int width : table.gridTwips) {
        xml.writeEmptyElement(kW, QStringLiteral("gridCol"));
        xml.writeAttribute(kW, QStringLiteral("w"), QString::number(width));
    }
    xml.writeEndElement();  // tblGrid

    for (const TableRow& row : table.rows) {
        xml.writeStartElement(kW, QStringLiteral("tr"));
        xml.writeStartElement(kW, QStringLiteral("trPr"));
        xml.writeEmptyElement(kW, QStringLiteral("trHeight"));
        // Twips, so the 600 that GetRowProperties sets is a least height of 600/1440, about 0.42
        // inch.
        xml.writeAttribute(kW, QStringLiteral("val"), QString::number(row.heightTwips));
        // The height is the least: a long value makes its row taller
        // instead of being cut off on paper.
        xml.writeAttribute(kW, QStringLiteral("hRule"), QStringLiteral("atLeast"));
        xml.writeEndElement();  // trPr
        for (const TableCell& cell : row.cells)
            writeCell(xml, cell);
        xml.writeEndElement();  // tr
    }
    xml.writeEndElement();  // tbl
}

// The first character that an XML 1.0 document cannot hold, or -1.
qsizetype firstUnwritable(const QString& text)
{
    // Checks UTF-16 units against XML 1.0's characters: below 0x20 only tab, LF and CR pass, and
    // U+FFFE and U+FFFF never do; the index returned is that of the offending unit.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if ((c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c == 0xFFFE || c == 0xFFFF)
            return i;
        if (text[i].isHighSurrogate()) {
            // A surrogate pair stands for one supplementary character and is stepped over as two
            // units; a high surrogate at the end or before anything but a low one is unwritable.
            if (i + 1 >= text.size() || !text[i + 1].isLowSurrogate())
                return i;
            ++i;
        } else if (text[i].isLowSurrogate()) {
            return i;
        }
    }
    return -1;
}

bool checkText(const QString& text, QString* error)
{
    const qsizetype at = firstUnwritable(text);
    if (at < 0)
        return true;
    // The error is only filled when a pointer is given; the code is four upper-case hex digits,
    // e.g. a bell character gives U+0007.
    if (error)
        *error = QStringLiteral("文本中含有无法写入文档的字符 U+%1")
                     .arg(uint(text[at].unicode()), 4, 16, QLatin1Char('0')).toUpper();
    return false;
}

bool checkBody(const Body& body, QString* error)
{
    // Stops at the first unwritable text, so the error names only that one; table cells are
    // checked row by row, left to right.
    for (const Block& block : body.blocks) {
        if (const auto* p = std::get_if<Paragraph>(&block)) {
            if (!checkText(p->text, error))
                return false;
        } else {
            for (const TableRow& row : std::get<Table>(block).rows)
                for (const TableCell& cell : row.cells)
                    if (!checkText(cell.text, error))
                        return false;
        }
    }
    return true;
}

// The text without the characters that an XML document cannot hold: a
// control character pasted from another program must not cost the report.
QString writable(const QString& text)
{
    // A text with nothing to remove is returned as it is, without building a new string.
    if (firstUnwritable(text) < 0)
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate()) {
            // A high surrogate is kept only with the low one that follows it, and the loop steps
            // past both; an unpaired high one is dropped.
            if (i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
                out += c;
                out += text[++i];
            }
            continue;
        }
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || u == 0xFFFE || u == 0xFFFF || c.isLowSurrogate())
            continue;
        out += c;
    }
    return out;
}

}  // namespace

QStringList ReportPrinter::GetParagraphsForMedicalHistory(const QString& caseText)
{
    if (caseText.isEmpty())
        return {};
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < caseText.size(); ++i) {
        // CR LF is tested first so that it ends one line, not two: "a\r\nb\n" gives "a", "b" and
        // an empty last line.
        if (caseText[i] == QLatin1Char('\r') && i + 1 < caseText.size() && caseText[i + 1] == QLatin1Char('\n')) {
            lines.append(caseText.mid(start, i - start));
            start = i + 2;
            ++i;
        } else if (caseText[i] == QLatin1Char('\n')) {
            lines.append(caseText.mid(start, i - start));
            start = i + 1;
        }
    }
    // The text after the last break is always appended, empty or not.
    lines.append(caseText.mid(start));
    return lines;
}

void ReportPrinter::AddParagraph(Body& body, const QString& text, const QString& styleId, const QColor& colour,
                                 const QString& justification, int pointSize, bool applySize)
{
    body.blocks.append(Paragraph{text, styleId, colour, justification, pointSize, applySize});
}

QString ReportPrinter::GetHexColor(const QColor& colour)
{
    // Two zero-padded hex digits per channel, alpha ignored: kDarkBlue (0, 0, 0x8B) gives
    // "00008B".
    return QStringLiteral("%1%2%3")
        .arg(colour.red(), 2, 16, QLatin1Char('0'))
        .arg(colour.green(), 2, 16, QLatin1Char('0'))
        .arg(colour.blue(), 2, 16, QLatin1Char('0'))
        .toUpper();
}

TableRow ReportPrinter::GetRowProperties()
{
    // A least height of 600 twips and no cells yet.
    return TableRow{600, {}};
}

TableCell ReportPrinter::CreateTableCell(const QString& text, const QColor& colour)
{
    // One grid column, 24 half-points.
    return TableCell{text, colour, 1, 24};
}

Table ReportPrinter::CreatePatientInfoTable(const QString& name, const QString& sex, const QString& mobilePhone,
                                            const QString& age, const QString& identityNumber,
                                            const QString& ethnicGroup, const QString& homeAddress,
                                            const QString& occupation, const QString& maritalStatus)
{
    Table table;
    table.widthFiftiethsPercent = 5000;
    table.justification = QStringLiteral("center");
    // All six borders alike: single, 14 eighth-points, colour auto.
    for (const char* side : {"top", "left", "bottom", "right", "insideH", "insideV"})
        table.borders.append(TableBorder{QString::fromLatin1(side), QStringLiteral("single"), 14, QStringLiteral("auto")});
    table.layout = QStringLiteral("fixed");
    table.gridTwips = {150, 600, 150, 150};

    // Label and value pairs; the home address row alone holds two cells.
    const QList<QStringList> cells = {
        {QStringLiteral("姓名:"), name, QStringLiteral("性别:"), sex},
        {QStringLiteral("手机号:"), mobilePhone, QStringLiteral("年龄:"), age},
        {QStringLiteral("身份证号:"), identityNumber, QStringLiteral("民族:"), ethnicGroup},
        {QStringLiteral("家庭住址:"), homeAddress},
        {QStringLiteral("职业:"), occupation, QStringLiteral("婚姻状况:"), maritalStatus},
    };
    for (const QStringList& texts : cells) {
        TableRow row = GetRowProperties();
        for (const QString& text : texts)
            row.cells.append(CreateTableCell(text, kBlack));
        // Only the address row has two cells; spanning its value over three columns makes 1 + 3
        // cover the same four grid columns as the other rows.
        if (row.cells.size() == 2)  // the home address spans the rest of the row
            row.cells[1].gridSpan = 3;
        table.rows.append(row);
    }
    return table;
}

Body ReportPrinter::BuildBody(const ReportTexts& texts)
{
    // A copy, so the caller's texts stay as given; every one of the thirteen texts is cleaned
    // before it reaches the body.
    ReportTexts t = texts;
    for (QString* text : {&t.title, &t.patientName, &t.sex, &t.mobilePhone, &t.age, &t.identityNumber, &t.ethnicGroup,
                          &t.homeAddress, &t.occupation, &t.maritalStatus, &t.caseText, &t.printDate,
                          &t.physicianName})
        *text = writable(*text);
    const QString left = QStringLiteral("left");
    Body body;
    AddParagraph(body, t.title, QStringLiteral("Title"), kDarkBlue, QStringLiteral("center"), 20, true);
    AddParagraph(body, QStringLiteral("患者基本信息:"), QStringLiteral("Heading2"), kDarkBlue, left, 15, true);
    body.blocks.append(CreatePatientInfoTable(t.patientName, t.sex, t.mobilePhone, t.age, t.identityNumber,
                                              t.ethnicGroup, t.homeAddress, t.occupation, t.maritalStatus));
    AddParagraph(body, QStringLiteral("患者病例信息:"), QStringLiteral("Heading2"), kDarkBlue, left, 15, true);
    // Each case line becomes a Normal paragraph with no size of its own; an empty case text adds
    // no paragraphs at all.
    for (const QString& line : GetParagraphsForMedicalHistory(t.caseText))
        AddParagraph(body, line, QStringLiteral("Normal"), kBlack, left, 0, false);
    // A spacer paragraph holding one LF between the case lines and the closing lines.
    AddParagraph(body, QStringLiteral("\n"), QStringLiteral("Heading2"), kDarkBlue, left, 15, true);
    AddParagraph(body, QStringLiteral("报告打印日期: ") + t.printDate, QStringLiteral("Heading3"), kDarkBlue, left, 15, true);
    AddParagraph(body, QStringLiteral("大 夫 签 字: ") + t.physicianName, QStringLiteral("Heading3"), kDarkBlue, left, 15,
                 true);
    return body;
}

QByteArray document_xml(const Body& body, QString* error)
{
    // An unwritable character gives an empty array and the reason, rather than a part that readers
    // reject.
    if (!checkBody(body, error))
        return {};
    QByteArray out;
    QXmlStreamWriter xml(&out);
    // Declares the document standalone, as the fixed parts below also do.
    xml.writeStartDocument(QStringLiteral("1.0"), true);
    // Both prefixes are declared up front, so every element below uses w and the footer reference
    // uses r.
    xml.writeNamespace(kW, QStringLiteral("w"));
    xml.writeNamespace(kR, QStringLiteral("r"));
    xml.writeStartElement(kW, QStringLiteral("document"));
    xml.writeStartElement(kW, QStringLiteral("body"));
    for (const Block& block : body.blocks) {
        if (const auto* p = std::get_if<Paragraph>(&block))
            writeParagraph(xml, *p);
        else
            writeTable(xml, std::get<Table>(block));
    }
    // The section properties close the body; they only bind the footer.
    xml.writeStartElement(kW, QStringLiteral("sectPr"));
    // The section properties must be the body's last child, after every paragraph and table.
    xml.writeEmptyElement(kW, QStringLiteral("footerReference"));
    xml.writeAttribute(kW, QStringLiteral("type"), QStringLiteral("default"));
    xml.writeAttribute(kR, QStringLiteral("id"), kFooterRelationshipId);
    xml.writeEndElement();  // sectPr
    xml.writeEndElement();  // body
    xml.writeEndElement();  // document
    xml.writeEndDocument();
    // Any writer error discards the output, with the same empty result as a failed check.
    if (xml.hasError()) {
        if (error)
            *error = QStringLiteral("文档内容无法写成XML");
        return {};
    }
    return out;
}

QByteArray footer_xml()
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.writeStartDocument(QStringLiteral("1.0"), true);
    xml.writeNamespace(kW, QStringLiteral("w"));
    xml.writeStartElement(kW, QStringLiteral("ftr"));
    // One centred paragraph reading page number, slash, page count, e.g. "2/3".
    xml.writeStartElement(kW, QStringLiteral("p"));
    xml.writeStartElement(kW, QStringLiteral("pPr"));
    valueElement(xml, QStringLiteral("jc"), QStringLiteral("center"));
    xml.writeEndElement();  // pPr

    // One run per field: begin, instruction, separate, stored result, end.
    const auto field = [&xml](const QString& instruction) {
        xml.writeStartElement(kW, QStringLiteral("r"));
        xml.writeEmptyElement(kW, QStringLiteral("fldChar"));
        xml.writeAttribute(kW, QStringLiteral("fldCharType"), QStringLiteral("begin"));
        xml.writeTextElement(kW, QStringLiteral("instrText"), instruction);
        xml.writeEmptyElement(kW, QStringLiteral("fldChar"));
        xml.writeAttribute(kW, QStringLiteral("fldCharType"), QStringLiteral("separate"));
        // The stored result: "1" is what shows until a reader updates the field.
        xml.writeTextElement(kW, QStringLiteral("t"), QStringLiteral("1"));
        xml.writeEmptyElement(kW, QStringLiteral("fldChar"));
        xml.writeAttribute(kW, QStringLiteral("fldCharType"), QStringLiteral("end"));
        xml.writeEndElement();  // r
    };
    // The current page, then a plain "/" run, then the total.
    field(QStringLiteral(" PAGE "));
    xml.writeStartElement(kW, QStringLiteral("r"));
    xml.writeTextElement(kW, QStringLiteral("t"), QStringLiteral("/"));
    xml.writeEndElement();  // r
    field(QStringLiteral(" NUMPAGES "));

    xml.writeEndElement();  // p
    xml.writeEndElement();  // ftr
    xml.writeEndDocument();
    return out;
}

QByteArray content_types_xml()
{
    // Defaults for .rels and .xml parts, overrides for the main document and the footer under the
    // part names the relationships resolve to.
    return QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/word/document.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
        "<Override PartName=\"/word/footer1.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml\"/>"
        "</Types>");
}

QByteArray package_relationships_xml()
{
    // The package's one relationship, pointing at the main document; ids are scoped to their
    // relationships part, so this rId1 does not clash with the document's own.
    return QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
        "Target=\"word/document.xml\"/>"
        "</Relationships>");
}

QByteArray document_relationships_xml()
{
    // The id comes from kFooterRelationshipId so that it matches the section's footerReference;
    // the target is relative to the word folder, resolving to /word/footer1.xml.
    return QByteArrayLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
               "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
               "<Relationship Id=\"")
        + kFooterRelationshipId.toLatin1()
        + QByteArrayLiteral(
               "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/footer\" "
               "Target=\"footer1.xml\"/>"
               "</Relationships>");
}

}  // namespace report
