/*
 * Reads back what the report library wrote, for tests to inspect. A minizip walk returns each ZIP
 * entry's bytes and header fields, and a QXmlStreamReader pass turns an XML part into a tree of
 * Element values. The pdftotext command gives page text and word boxes, and QPdfDocument gives
 * page counts and grey page images. The PDF helpers share one convention: boxes are in points from
 * the page's top left and are multiplied by pixelsPerPoint to address a render_pdf_page image, so
 * has_ink and ink_shape need the scale that image was rendered at. Most failures come back as
 * empty or null values, and pdf_page_count returns -1.
 */
#include "report_test_support.h"

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QPainter>
#include <QPdfDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <minizip/unzip.h>

#include <unistd.h>

#include "print_form.h"

namespace report_test {

QList<ZipEntry> read_zip(const QString& path)
{
    QList<ZipEntry> entries;
    // unzOpen64 takes a path in the local 8-bit encoding, hence encodeName; a null handle means
    // the file could not be opened as an archive.
    unzFile zip = unzOpen64(QFile::encodeName(path).constData());
    if (!zip)
        return entries;
    // The walk ends when unzGoToNextFile reports the end of the central directory or any error.
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        // The buffer starts zeroed and at most 1023 bytes are written into it, so the name is
        // always terminated; longer names are cut short.
        char name[1024] = {};
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name - 1, nullptr, 0, nullptr, 0) != UNZ_OK)
            break;
        ZipEntry entry;
        entry.name = QString::fromUtf8(name);
        // Bit 11 of the general-purpose flag is the ZIP language-encoding flag, set when the
        // entry's name is stored as UTF-8.
        entry.utf8Name = (info.flag & (1 << 11)) != 0;
        entry.versionMadeBy = info.version;
        // The raw external attributes; for entries made on Unix the file mode sits in the upper 16
        // bits.
        entry.externalAttributes = info.external_fa;
        if (unzOpenCurrentFile(zip) != UNZ_OK)
            break;
        // The whole entry is read in one call into a buffer sized from the header's uncompressed
        // size, so a header that states a wrong size shows up as a short read below.
        entry.content.resize(qsizetype(info.uncompressed_size));
        const int read = unzReadCurrentFile(zip, entry.content.data(), unsigned(entry.content.size()));
        unzCloseCurrentFile(zip);
        // A short read or a negative error code stops the walk, and the entries read so far are
        // still returned, so a damaged archive gives a partial list rather than an empty one.
        if (read != int(entry.content.size()))
            break;
        entries.append(entry);
    }
    unzClose(zip);
    return entries;
}

// Returns the content of the first entry whose name matches exactly; a missing entry and an empty
// one both give an empty array.
QByteArray zip_entry(const QList<ZipEntry>& entries, const QString& name)
{
    for (const ZipEntry& entry : entries)
        if (entry.name == name)
            return entry.content;
    return {};
}

QList<Element> Element::all(const QString& localName) const
{
    QList<Element> found;
    for (const Element& child : children)
        if (child.name == localName)
            found.append(child);
    return found;
}

// Zero matches and two or more matches both give a default Element, whose empty name makes isNull
// true.
Element Element::one(const QString& localName) const
{
    const QList<Element> found = all(localName);
    return found.size() == 1 ? found.first() : Element{};
}

QStringList Element::childNames() const
{
    QStringList names;
    for (const Element& child : children)
        names.append(child.name);
    return names;
}

// Builds the tree with a stack of open elements: each start tag pushes a new element, and each end
// tag pops it and attaches it to the element below it, or makes it the root when the stack
// empties.
Element parse_xml(const QByteArray& xml)
{
    QXmlStreamReader reader(xml);
    QList<Element> stack;
    Element root;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            Element e;
            e.ns = reader.namespaceUri().toString();
            e.name = reader.name().toString();
            for (const QXmlStreamAttribute& a : reader.attributes())
                e.attributes.insert(a.qualifiedName().toString(), a.value().toString());
            stack.append(e);
        } else if (reader.isCharacters() && !stack.isEmpty()) {
            // All character data is appended to the innermost open element, including whitespace
            // between child tags, so text holds every run directly inside, concatenated.
            stack.last().text += reader.text().toString();
        } else if (reader.isEndElement()) {
            Element done = stack.takeLast();
            if (stack.isEmpty())
                root = done;
            else
                stack.last().children.append(done);
        }
    }
    // A parse error anywhere discards the partial tree and returns a null element.
    return reader.hasError() ? Element{} : root;
}

// Depth first: the root's own attributes are checked before each child's subtree, and the first
// hit ends the search.
bool has_attribute_anywhere(const Element& root, const QString& qualifiedName)
{
    if (root.attributes.contains(qualifiedName))
        return true;
    for (const Element& child : root.children)
        if (has_attribute_anywhere(child, qualifiedName))
            return true;
    return false;
}

// Page 0 or a negative page omits the -f/-l range, so pdftotext prints every page; "-" sends its
// output to standard output.
QString pdf_text(const QString& pdfPath, int page)
{
    QStringList arguments = {QStringLiteral("-enc"), QStringLiteral("UTF-8")};
    if (page > 0)
        arguments << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
    arguments << pdfPath << QStringLiteral("-");
    QProcess process;
    process.start(QStringLiteral("pdftotext"), arguments);
    // A failure to start, a run longer than 60 seconds or a non-zero exit status all give an empty
    // string.
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

int pdf_page_count(const QString& pdfPath)
{
    QPdfDocument document;
    if (document.load(pdfPath) != QPdfDocument::Error::None)
        return -1;
    return document.pageCount();
}

QList<PdfWord> pdf_words(const QString& pdfPath)
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"),
                  {QStringLiteral("-enc"), QStringLiteral("UTF-8"), QStringLiteral("-bbox"), pdfPath, QStringLiteral("-")});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    // Only the pages: pdftotext writes characters outside the Basic
    // Multilingual Plane of the document's title into its head as bytes that
    // are not UTF-8.
    const QByteArray out = process.readAllStandardOutput();
    // Only the document body is parsed; a missing "<doc>" or "</doc>", or one that comes before
    // the other, gives no words.
    const qsizetype begin = out.indexOf("<doc>");
    const qsizetype end = out.indexOf("</doc>");
    if (begin < 0 || end < begin)
        return {};
    QList<PdfWord> words;
    // pdftotext emits one page element per page, in order, so counting their start tags gives each
    // word its 1-based page.
    int page = 0;
    // The slice ends after the six characters of "</doc>", so the reader sees a whole, closed
    // element.
    QXmlStreamReader xml(out.mid(begin, end + 6 - begin));
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("page")) {
            ++page;
        } else if (xml.name() == QLatin1String("word")) {
            const QXmlStreamAttributes a = xml.attributes();
            const QPointF topLeft(a.value(QLatin1String("xMin")).toDouble(), a.value(QLatin1String("yMin")).toDouble());
            const QPointF bottomRight(a.value(QLatin1String("xMax")).toDouble(), a.value(QLatin1String("yMax")).toDouble());
            // readElementText consumes the word's text and its end tag, so the loop resumes at the
            // next element.
            words.append(PdfWord{page, QRectF(topLeft, bottomRight), xml.readElementText()});
        }
    }
    return words;
}

QImage render_pdf_page(const QString& pdfPath, int page, double pixelsPerPoint)
{
    QPdfDocument document;
    // page is 1-based here and 0-based in QPdfDocument, hence the range check against pageCount
    // and the page - 1 below.
    if (document.load(pdfPath) != QPdfDocument::Error::None || page < 1 || page > document.pageCount())
        return {};
    const QSizeF points = document.pagePointSize(page - 1);
    // The image size in pixels is the page size in points times the scale: an A4 page of 595 by
    // 842 points at 2.0 pixels per point renders at 1190 by 1684.
    QImage image = document.render(page - 1, (points * pixelsPerPoint).toSize());
    // Rendered with a transparent background: put it on white paper.
    QImage paper(image.size(), QImage::Format_RGB32);
    paper.fill(Qt::white);
    QPainter painter(&paper);
    painter.drawImage(0, 0, image);
    painter.end();
    // Grey levels make the ink tests below a single comparison per pixel.
    return paper.convertToFormat(QImage::Format_Grayscale8);
}

namespace {

QRect pixelBox(const QImage& page, double pixelsPerPoint, const QRectF& box)
{
    // toAlignedRect grows the scaled box to whole pixels that cover it, and the intersection clips
    // it to the page, so a box off the page becomes empty. At 2.0, a box at (10, 20) of 5 by 5
    // points becomes pixels (20, 40) of 10 by 10.
    return QRectF(box.topLeft() * pixelsPerPoint, box.size() * pixelsPerPoint).toAlignedRect().intersected(page.rect());
}

}  // namespace

bool has_ink(const QImage& page, double pixelsPerPoint, const QRectF& box)
{
    const QRect pixels = pixelBox(page, pixelsPerPoint, box);
    // The bounds are inclusive, so both edges are tested; an empty box runs no iterations and
    // reports no ink.
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            if (qGray(page.pixel(x, y)) < 128)
                return true;
    return false;
}

QImage ink_shape(const QImage& page, double pixelsPerPoint, const QRectF& box)
{
    // The aspect ratio is dropped so that every box gives the same 12 by 12 grid, and two shapes
    // compare pixel by pixel whatever their size.
    return page.copy(pixelBox(page, pixelsPerPoint, box))
        .scaled(12, 12, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QString squeezed(const QString& text)
{
    QString out = text;
    out.remove(QRegularExpression(QStringLiteral("\\s")));
    return out;
}

QStringList report_files_under(const QString& folder)
{
    QStringList found;
    // Hidden files are included, and the folder's subfolders are searched too.
    QDirIterator it(folder, {QStringLiteral("*.docx"), QStringLiteral("*.pdf")}, QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(it.next());
    // Sorted so that the list does not depend on the order in which the file system yields
    // entries.
    found.sort();
    return found;
}

QString library_temp_folder(const QString& tempFolder)
{
    // The folder name ends in the numeric user id, so each user of the machine gets a separate
    // folder.
    return tempFolder + QStringLiteral("/vellorin-") + QString::number(getuid());
}

report::ReportTexts sample_texts()
{
    report::ReportTexts t;
    t.title = QStringLiteral("青禾诊所患者病例报告单");
    t.patientName = QStringLiteral("张三");
    t.sex = QStringLiteral("男");
    t.mobilePhone = QStringLiteral("13800138000");
    t.age = QStringLiteral("45");
    t.identityNumber = QStringLiteral("110101197901011234");
    t.ethnicGroup = QStringLiteral("汉族");
    t.homeAddress = QStringLiteral("北京市东城区和平里街道");
    t.occupation = QStringLiteral("教师");
    t.maritalStatus = QStringLiteral("已婚");
    // The case text uses CR LF line ends, like case_lines below.
    t.caseText = QStringLiteral("诊疗号：A-17\r\n主诉：头痛三天\r\n诊断：偏头痛\r\n");
    t.printDate = QStringLiteral("2024年3月5日");
    t.physicianName = QStringLiteral("李四");
    return t;
}

// Lines are numbered from 1; n of zero or less gives an empty string.
QString case_lines(int n)
{
    QString text;
    for (int i = 1; i <= n; ++i)
        text += QStringLiteral("第%1行：患者自述头痛反复发作，休息后缓解，夜间加重。\r\n").arg(i);
    return text;
}

QList<report::PrintForm*> open_forms()
{
    QList<report::PrintForm*> forms;
    // Only visible print windows are counted, so a window that has been closed but not yet deleted
    // no longer appears.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<report::PrintForm*>(widget); form && form->isVisible())
            forms.append(form);
    return forms;
}

}  // namespace report_test
