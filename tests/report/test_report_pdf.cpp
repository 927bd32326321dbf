// The report as a PDF: the same texts as the document, paginated, each page
// numbered n/m, with an embedded font and a text layer that gives the
// Chinese back.
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QPainterPath>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QRawFont>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include "report_printer.h"
#include "text/gbk.h"
#include "report_test_support.h"

using namespace report;
using namespace report_test;

namespace {

// Whether some installed face draws the character with ink.
bool installedFontsDraw(QChar c)
{
    // Built once on first call and kept for the process: each installed family is opened at 64
    // pixels, and a raw font is kept only when its family name is the one asked for, so a family
    // the font database answers with another face adds no second copy of that face.
    static QList<QRawFont> fonts = [] {
        QList<QRawFont> found;
        for (const QString& family : QFontDatabase::families()) {
            QFont font(family);
            font.setPixelSize(64);
            const QRawFont raw = QRawFont::fromFont(font);
            if (raw.isValid() && raw.familyName() == family)
                found.append(raw);
        }
        return found;
    }();
    // A character counts as drawn only when some face claims it, maps it to exactly one glyph, the
    // glyph index is not 0 (the missing-glyph box in TrueType and OpenType fonts) and the glyph's
    // outline is not empty, which rules out glyphs that draw nothing.
    for (const QRawFont& raw : fonts) {
        const QList<quint32> glyphs = raw.glyphIndexesForString(QString(c));
        if (raw.supportsCharacter(c) && glyphs.size() == 1 && glyphs[0] != 0 && !raw.pathForGlyph(glyphs[0]).isEmpty())
            return true;
    }
    // No installed face qualified, so drawableSymbols leaves the character out.
    return false;
}

// The symbols of GBK rows A1 to A9 that the installed fonts can draw, and
// those that case texts carry most: ℃ ℉, Roman numerals, tone letters, ∼.
QString drawableSymbols()
{
    QString symbols;
    // Blanks and private-use characters are skipped, and so is a character already taken; the
    // extra list below names some letters twice, and the contains check keeps one copy.
    const auto add = [&symbols](QChar c) {
        if (!c.isSpace() && c.category() != QChar::Other_PrivateUse && !symbols.contains(c) && installedFontsDraw(c))
            symbols += c;
    };
    // Every two-byte pair in rows 0xA1 to 0xA9 is tried: 9 rows of 190 trail bytes, 1710 pairs in
    // all.
    for (int row = 0xA1; row <= 0xA9; ++row) {
        for (int column = 0x40; column <= 0xFE; ++column) {
            // 0x7F lies inside the 0x40 to 0xFE range but is not a GBK trail byte.
            if (column == 0x7F)
                continue;
            const char bytes[] = {char(row), char(column)};
            const QString decoded = gbk::decode(QByteArray(bytes, 2));
            // A pair that decodes to anything but a single character is dropped.
            if (decoded.size() == 1)
                add(decoded[0]);
        }
    }
    // U+2160 to U+216B, the twelve uppercase Roman numerals; add skips any already found in the
    // GBK rows.
    for (char16_t c = 0x2160; c <= 0x216B; ++c)
        add(QChar(c));
    for (QChar c : QStringLiteral("℃℉∼ǎǐǒǔǘǚǜāáàēéèīíìōóòūúùǖǘǚǜü"))
        add(c);
    return symbols;
}

// Case lines of the symbols, each between blanks so that its box on the
// page holds nothing else, and each after a Chinese character, as in a case
// text: a word processor draws it with the Chinese text's face then.
QString symbolLines(const QString& symbols)
{
    QString text;
    // Ten symbols to a case line, so 705 symbols give 71 lines, the last holding 5; each item is
    // the ideograph, a blank and the symbol, items are joined by two blanks and each line ends
    // with CR LF.
    for (qsizetype i = 0; i < symbols.size(); i += 10) {
        QStringList line;
        for (QChar c : symbols.mid(i, 10))
            line.append(QStringLiteral("诊 ") + c);
        text += line.join(QStringLiteral("  ")) + QStringLiteral("\r\n");
    }
    return text;
}

// The symbols that a rendered page of the PDF shows without ink in their
// boxes; found collects those its text layer has.
QString blankSymbols(const QString& pdf, const QString& symbols, QString* found)
{
    QPdfDocument document;
    // A PDF that cannot be loaded counts every symbol as blank, so the caller fails and lists them
    // all.
    if (document.load(pdf) != QPdfDocument::Error::None)
        return symbols;
    // Four pixels per point: a page 100 by 200 points is rendered at 400 by 800 pixels, and a
    // selection box in points is scaled by the same factor.
    constexpr double kPixelsPerPoint = 4;
    QString blank;
    for (int page = 0; page < document.pageCount(); ++page) {
        const QSizeF points = document.pagePointSize(page);
        // Grey levels make a single threshold enough to tell ink from paper.
        const QImage image =
            document.render(page, (points * kPixelsPerPoint).toSize()).convertToFormat(QImage::Format_Grayscale8);
        const QString text = document.getAllText(page).text();
        // The position of a character in the page text is also passed to the selection call as its
        // index.
        for (int index = 0; index < text.size(); ++index) {
            const QChar c = text[index];
            if (!symbols.contains(c))
                continue;
            *found += c;
            QRectF box;
            // A character's selection can be several polygons; their union is the box searched for
            // ink.
            for (const QPolygonF& polygon : document.getSelectionAtIndex(page, index, 1).bounds())
                box |= polygon.boundingRect();
            // toAlignedRect rounds outward, one more pixel on each side catches anti-aliased
            // edges, and the box is clipped to the rendered image.
            const QRect pixels = QRectF(box.topLeft() * kPixelsPerPoint, box.size() * kPixelsPerPoint)
                                     .toAlignedRect()
                                     .adjusted(-1, -1, 1, 1)
                                     .intersected(image.rect());
            bool ink = false;
            // The search ends at the first pixel darker than mid grey (128).
            for (int y = pixels.top(); y <= pixels.bottom() && !ink; ++y)
                for (int x = pixels.left(); x <= pixels.right() && !ink; ++x)
                    ink = qGray(image.pixel(x, y)) < 128;
            // Added once per blank occurrence, so a symbol blank in two places is listed twice.
            if (!ink)
                blank += c;
        }
    }
    return blank;
}

// Rare ideographs of names, one from each block outside the Basic
// Multilingual Plane: CJK Extensions B, C, D, E and F.
const QStringList kOutsideBmp = {QStringLiteral("𠀀"), QStringLiteral("𪜀"), QStringLiteral("𫝀"),
                                 QStringLiteral("𫠠"), QStringLiteral("𬺰")};

// Shared by checkOutsideBmpOnPaper and longTableValueIsWholeOnPaper; blankSymbols keeps a local
// constant of the same value.
constexpr double kPixelsPerPoint = 4;

// How far apart two small grey squares are, as the mean difference of their
// grey levels (0 to 255).
double shapeDistance(const QImage& a, const QImage& b)
{
    // Walks a's pixels and reads b at the same places, summing the absolute difference of the grey
    // levels.
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            sum += qAbs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
    // Mean over a's pixels: squares that differ by 255 on a quarter of their pixels and agree
    // elsewhere are 63.75 apart.
    return sum / (a.width() * a.height());
}

// Each of the ideographs is a word of the PDF's text layer, drawn with ink,
// and no two of them look alike (a face without them would draw one empty
// box for each).  Empty when all is well, else what is wrong.
QString checkOutsideBmpOnPaper(const QString& pdf)
{
    const QList<PdfWord> words = pdf_words(pdf);
    QList<QImage> shapes;
    for (const QString& ideograph : kOutsideBmp) {
        // Exactly one word must equal the ideograph: none means it was lost or merged with a
        // neighbour, two means it came out twice.
        QList<PdfWord> found;
        for (const PdfWord& word : words)
            if (word.text == ideograph)
                found.append(word);
        if (found.size() != 1)
            return QStringLiteral("%1 is %2 times in the text layer").arg(ideograph).arg(found.size());
        // The page is rendered at the shared scale so the word's box in points maps onto its
        // pixels.
        const QImage page = render_pdf_page(pdf, found[0].page, kPixelsPerPoint);
        if (!has_ink(page, kPixelsPerPoint, found[0].box))
            return ideograph + QStringLiteral(" has no ink");
        // Each ideograph's inked square is kept for the pairwise comparison below.
        shapes.append(ink_shape(page, kPixelsPerPoint, found[0].box));
    }
    // All pairs are compared: five ideographs give ten comparisons, and a distance under 12 grey
    // levels counts as the same drawing.
    for (qsizetype i = 0; i < shapes.size(); ++i)
        for (qsizetype j = i + 1; j < shapes.size(); ++j)
            if (shapeDistance(shapes[i], shapes[j]) < 12)
                return QStringLiteral("%1 and %2 look alike (%3)")
                    .arg(kOutsideBmp[i], kOutsideBmp[j])
                    .arg(shapeDistance(shapes[i], shapes[j]));
    // An empty string means every check passed.
    return {};
}

// The PDF LibreOffice makes of the DOCX, in the folder; empty if it made none.
QString libreOfficePdf(const QString& docxSource, const QTemporaryDir& work, QByteArray* errors)
{
    const QString docx = work.filePath(QStringLiteral("report.docx"));
    // An earlier copy is removed first because QFile::copy does not overwrite an existing file.
    QFile::remove(docx);
    if (!QFile::copy(docxSource, docx))
        return {};
    QProcess office;
    // A private profile under the work folder, given as a file URL, keeps this conversion apart
    // from any other LibreOffice profile.
    office.start(QStandardPaths::findExecutable(QStringLiteral("soffice")),
                 {QStringLiteral("-env:UserInstallation=")
                      + QUrl::fromLocalFile(work.filePath(QStringLiteral("profile"))).toString(),
                  QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("pdf"),
                  QStringLiteral("--outdir"), work.path(), docx});
    // After five minutes the conversion is abandoned, with no errors collected.
    if (!office.waitForFinished(300000))
        return {};
    *errors = office.readAllStandardError();
    // LibreOffice names its output after the input file, so the PDF of report.docx is report.pdf
    // in the output folder.
    const QString pdf = work.filePath(QStringLiteral("report.pdf"));
    return QFile::exists(pdf) ? pdf : QString();
}

}  // namespace

// Builds reports through ReportPrinter and reads the PDFs back through poppler tools, QPdfDocument
// and the support helpers to check text, pages, fonts and ink.
class TestReportPdf : public QObject {
    Q_OBJECT

private:
    QTemporaryDir temp_;
    QByteArray savedTmpDir_;

    // Only a build that reports success yields a path; otherwise the empty string makes each
    // test's non-empty check fail.
    QString buildPdf(const ReportTexts& texts)
    {
        const ReportFiles files = ReportPrinter::CreateWordDocument(texts);
        return files.built() ? files.pdfPath : QString();
    }

private slots:
    // TMPDIR is pointed at the test's own temporary folder for the whole run and restored at the
    // end.
    void initTestCase()
    {
        QVERIFY(temp_.isValid());
        savedTmpDir_ = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(temp_.path()));
        // Missing pdftotext fails the whole case at once instead of every test one by one.
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty(),
                 "pdftotext (poppler-utils) is needed to read the text layer");
    }

    void cleanupTestCase()
    {
        qputenv("TMPDIR", savedTmpDir_);
    }

    void textLayerGivesTheReportBack()
    {
        const ReportTexts t = sample_texts();
        const QString pdf = buildPdf(t);
        QVERIFY(!pdf.isEmpty());
        QCOMPARE(pdf_page_count(pdf), 1);
        // Both the page text and each expected string pass through squeezed, so they are compared
        // in the same form.
        const QString text = squeezed(pdf_text(pdf));
        QVERIFY(!text.isEmpty());
        const QStringList expected = {
            t.title, QStringLiteral("患者基本信息:"), QStringLiteral("姓名:"), t.patientName, QStringLiteral("性别:"), t.sex,
            QStringLiteral("手机号:"), t.mobilePhone, QStringLiteral("年龄:"), t.age, QStringLiteral("身份证号:"),
            t.identityNumber, QStringLiteral("民族:"), t.ethnicGroup, QStringLiteral("家庭住址:"), t.homeAddress,
            QStringLiteral("职业:"), t.occupation, QStringLiteral("婚姻状况:"), t.maritalStatus,
            QStringLiteral("患者病例信息:"), QStringLiteral("诊疗号：A-17"), QStringLiteral("主诉：头痛三天"),
            QStringLiteral("诊断：偏头痛"), QStringLiteral("报告打印日期:") + t.printDate,
            QStringLiteral("大夫签字:") + t.physicianName, QStringLiteral("1/1")};
        for (const QString& expectedText : expected)
            QVERIFY2(text.contains(squeezed(expectedText)), qPrintable(expectedText + QStringLiteral(" not in: ") + text));
        // In report order: the title first, the signature after the case.
        QVERIFY(text.indexOf(t.title) < text.indexOf(QStringLiteral("患者病例信息:")));
        QVERIFY(text.indexOf(QStringLiteral("诊断：偏头痛")) < text.indexOf(QStringLiteral("大夫签字:")));
    }

    void fontsAreEmbedded()
    {
        const QString pdf = buildPdf(sample_texts());
        QVERIFY(!pdf.isEmpty());
        QProcess fonts;
        fonts.start(QStringLiteral("pdffonts"), {pdf});
        QVERIFY(fonts.waitForFinished(60000));
        const QStringList lines = QString::fromUtf8(fonts.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        // pdffonts prints a header line and a dashed line before the fonts, so at least three
        // lines means at least one font.
        QVERIFY2(lines.size() >= 3, "pdffonts lists no font");
        for (const QString& line : lines.mid(2)) {
            QVERIFY2(line.contains(QLatin1String("WenQuanYi")), qPrintable(line));
            // Columns: name type encoding emb sub uni object ID.
            const QStringList columns = line.split(u' ', Qt::SkipEmptyParts);
            QCOMPARE(columns.value(columns.size() - 5), QStringLiteral("yes"));
        }
    }

    void longCaseFlowsOntoMorePagesNumberedNofM()
    {
        int previousPages = 0;
        // Case texts of 5, 80 and 200 lines; each longer text must need strictly more pages than
        // the one before.
        for (int lines : {5, 80, 200}) {
            ReportTexts t = sample_texts();
            t.caseText = case_lines(lines);
            const QString pdf = buildPdf(t);
            QVERIFY(!pdf.isEmpty());
            const int pages = pdf_page_count(pdf);
            QVERIFY2(pages > previousPages, qPrintable(QStringLiteral("%1 lines: %2 pages").arg(lines).arg(pages)));
            previousPages = pages;

            QString all;
            for (int page = 1; page <= pages; ++page) {
                const QString pageText = pdf_text(pdf, page);
                // The footer must be a whole line of the page text, not just a substring of it.
                QVERIFY2(pageText.split(u'\n').contains(QStringLiteral("%1/%2").arg(page).arg(pages)),
                         qPrintable(QStringLiteral("page %1 of %2 lacks its number").arg(page).arg(pages)));
                all += pageText;
            }
            // Nothing is lost between the pages: every line, in order, once.
            const QString text = squeezed(all);
            qsizetype at = 0;
            for (int i = 1; i <= lines; ++i) {
                const QString line = QStringLiteral("第%1行：").arg(i);
                const qsizetype found = text.indexOf(line, at);
                QVERIFY2(found >= 0, qPrintable(line));
                at = found + line.size();
            }
            // The signature must come after the last case line.
            QVERIFY(text.indexOf(QStringLiteral("大夫签字:李四")) > at);
        }
        QVERIFY(previousPages >= 3);
    }

    void longLineWrapsInsideThePage()
    {
        ReportTexts t = sample_texts();
        const QString sentence = QStringLiteral("患者自述近三个月来头痛反复发作，以双侧颞部为主，呈搏动性，伴畏光畏声。");
        t.caseText = sentence.repeated(6);
        const QString pdf = buildPdf(t);
        QVERIFY(!pdf.isEmpty());
        const QString text = pdf_text(pdf);
        // More than one printed line, and every character of it is there.
        QVERIFY(squeezed(text).contains(sentence.repeated(6)));
        // The fragment on two or more printed lines means the sentence wrapped instead of running
        // off the page on one line.
        int linesWithPart = 0;
        for (const QString& line : text.split(u'\n'))
            if (line.contains(QStringLiteral("头痛反复发作")))
                ++linesWithPart;
        QVERIFY(linesWithPart >= 2);
    }

    void everySymbolGetsInkOnThePage()
    {
        // Drawn into the case text, each symbol between blanks so that its
        // box holds nothing else.
        const QString symbols = drawableSymbols();
        // A floor on the set's size stops the test from passing with a short list when fonts or
        // decoding yield little.
        QVERIFY2(symbols.size() > 700, qPrintable(QString::number(symbols.size())));
        QVERIFY(symbols.contains(QStringLiteral("℃")) && symbols.contains(QStringLiteral("Ⅴ"))
                && symbols.contains(QStringLiteral("ǚ")));
        ReportTexts t = sample_texts();
        t.caseText = symbolLines(symbols);
        // The sex cell gets a Roman numeral too, so a symbol in a table cell is checked as well as
        // the case text.
        t.sex = QStringLiteral("Ⅹ");
        const QString pdf = buildPdf(t);
        QVERIFY(!pdf.isEmpty());

        QString found;
        const QString blank = blankSymbols(pdf, symbols, &found);
        QVERIFY2(blank.isEmpty(), qPrintable(QStringLiteral("no ink for: ") + blank));
        // The text layer still gives every symbol back.
        QString missing;
        for (QChar c : symbols)
            if (!found.contains(c))
                missing += c;
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("not in the text layer: ") + missing));
    }

    void everySymbolGetsInkInTheDocxAsLibreOfficeShowsIt()
    {
        const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
        if (soffice.isEmpty())
            QSKIP("LibreOffice (soffice) is not installed");
        const QString symbols = drawableSymbols();
        ReportTexts t = sample_texts();
        t.caseText = symbolLines(symbols);
        t.sex = QStringLiteral("Ⅹ");
        // The DOCX from the same build is converted by LibreOffice and the result is put through
        // the same ink and text-layer checks.
        const ReportFiles files = ReportPrinter::CreateWordDocument(t);
        QVERIFY(files.built());
        QTemporaryDir work;
        const QString docx = work.filePath(QStringLiteral("report.docx"));
        QVERIFY(QFile::copy(files.docxPath, docx));
        QProcess office;
        office.start(soffice, {QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(work.filePath(QStringLiteral("profile"))).toString(),
                               QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("pdf"),
                               QStringLiteral("--outdir"), work.path(), docx});
        QVERIFY(office.waitForFinished(300000));
        const QString pdf = work.filePath(QStringLiteral("report.pdf"));
        QVERIFY2(QFile::exists(pdf), office.readAllStandardError().constData());
        QString found;
        const QString blank = blankSymbols(pdf, symbols, &found);
        QVERIFY2(blank.isEmpty(), qPrintable(QStringLiteral("no ink for: ") + blank));
        QString missing;
        for (QChar c : symbols)
            if (!found.contains(c))
                missing += c;
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("not in the text layer: ") + missing));
    }

    void outsideBmpIdeographsHaveInkAndComeBack_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("title") << QStringLiteral("title");
        QTest::newRow("case line") << QStringLiteral("case");
        QTest::newRow("name cell") << QStringLiteral("name");
        QTest::newRow("address cell") << QStringLiteral("address");
    }

    void outsideBmpIdeographsHaveInkAndComeBack()
    {
        QFETCH(QString, where);
        // Each between blanks, so that each is a word of its own.
        const QString ideographs = kOutsideBmp.join(u' ');
        ReportTexts t = sample_texts();
        if (where == QLatin1String("title"))
            t.title = QStringLiteral("病例 ") + ideographs + QStringLiteral(" 报告");
        else if (where == QLatin1String("case"))
            t.caseText = QStringLiteral("主诉：头痛\r\n家属 ") + ideographs + QStringLiteral(" 陪同\r\n");
        else if (where == QLatin1String("name"))
            t.patientName = QStringLiteral("张 ") + ideographs;
        else
            t.homeAddress = QStringLiteral("北京市 ") + ideographs + QStringLiteral(" 胡同");
        const QString pdf = buildPdf(t);
        QVERIFY(!pdf.isEmpty());
        QVERIFY2(squeezed(pdf_text(pdf)).contains(squeezed(ideographs)), qPrintable(pdf_text(pdf)));
        const QString wrong = checkOutsideBmpOnPaper(pdf);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    void outsideBmpIdeographsInTheDocxAsLibreOfficeShowsThem()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty())
            QSKIP("LibreOffice (soffice) is not installed");
        // Each on a case line of its own, so that each is a word of its own.
        ReportTexts t = sample_texts();
        // CR LF puts each ideograph on a case line of its own.
        t.caseText = kOutsideBmp.join(QStringLiteral("\r\n"));
        const ReportFiles files = ReportPrinter::CreateWordDocument(t);
        QVERIFY(files.built());
        QTemporaryDir work;
        QByteArray errors;
        const QString pdf = libreOfficePdf(files.docxPath, work, &errors);
        QVERIFY2(!pdf.isEmpty(), errors.constData());
        const QString wrong = checkOutsideBmpOnPaper(pdf);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    void longTableValueIsWholeOnPaper_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("pages");
        const QString address = QStringLiteral(
            "广东省深圳市南山区粤海街道科技园南区高新南七道数字技术园一号楼甲座十七层一七零三室转交住院部"
            "心内科护士站王医生收并请电话联系家属后再送达谢谢合作邮编五一八零五七号码一三八零零一三八零零");
        // Guards the length the first row's name gives.
        QCOMPARE(address.size(), 92);
        QTest::newRow("92 characters") << address << 1;
        // Forty copies, 3680 characters, in a single table cell must reach at least three pages.
        QTest::newRow("taller than a page") << address.repeated(40) << 3;
    }

    void longTableValueIsWholeOnPaper()
    {
        QFETCH(QString, address);
        QFETCH(int, pages);
        ReportTexts t = sample_texts();
        t.homeAddress = address;
        const QString pdf = buildPdf(t);
        QVERIFY(!pdf.isEmpty());
        QVERIFY(pdf_page_count(pdf) >= pages);

        // The text layer gives the whole address back, in order.
        QString all;
        // Each page's footer is removed before the pages are joined, so it cannot break the
        // address.
        for (int page = 1; page <= pdf_page_count(pdf); ++page) {
            QStringList lines = pdf_text(pdf, page).split(u'\n');
            lines.removeAll(QStringLiteral("%1/%2").arg(page).arg(pdf_page_count(pdf)));
            all += lines.join(u'\n');
        }
        QVERIFY2(squeezed(all).contains(address), qPrintable(all));

        // On paper: every line of it has ink, inside the page's margins, and
        // the next row starts below it.
        const QList<PdfWord> words = pdf_words(pdf);
        int addressLines = 0;
        PdfWord lastLine, nextRow;
        QMap<int, QImage> rendered;  // each page is drawn once
        for (const PdfWord& word : words) {
            // The label of the row after the address is kept, to check later that it starts below
            // the address.
            if (word.text == QStringLiteral("职业:"))
                nextRow = word;
            // Words shorter than four characters are skipped, so short pieces that could occur in
            // the address by chance are not taken for address lines.
            if (word.text.size() < 4 || !address.contains(word.text))
                continue;
            ++addressLines;
            // The map renders each page at most once, however many address words lie on it.
            if (!rendered.contains(word.page))
                rendered.insert(word.page, render_pdf_page(pdf, word.page, kPixelsPerPoint));
            const QImage& page = rendered[word.page];
            QVERIFY2(has_ink(page, kPixelsPerPoint, word.box), qPrintable(word.text + QStringLiteral(" has no ink")));
            // The word must end more than 60 points above the page bottom: a page rendered 3368
            // pixels tall is 842 points, so its bottom must lie above 782.
            QVERIFY2(word.box.bottom() < page.height() / kPixelsPerPoint - 60, qPrintable(word.text));
            lastLine = word;
        }
        QVERIFY2(addressLines >= 2, qPrintable(QString::number(addressLines)));
        QVERIFY(nextRow.page > 0);
        // The next row is right when it is on a later page or, on the same page, starts below the
        // address's last line.
        QVERIFY2(nextRow.page > lastLine.page || nextRow.box.top() > lastLine.box.bottom(),
                 qPrintable(QStringLiteral("%1 %2").arg(nextRow.box.top()).arg(lastLine.box.bottom())));
    }

    void loneCrBreaksItsLine()
    {
        // A word processor opening the DOCX breaks the line at a lone CR; the
        // PDF shows the same.
        ReportTexts t = sample_texts();
        // The first break is a lone CR and the second a CR LF; both must end a printed line.
        t.caseText = QStringLiteral("体温三十八度\r四肢肌力五级\r\n诊断：感冒");
        const QString pdf = buildPdf(t);
        QVERIFY(!pdf.isEmpty());
        const QStringList lines = pdf_text(pdf).split(u'\n');
        QVERIFY2(lines.contains(QStringLiteral("体温三十八度")), qPrintable(lines.join(u'|')));
        QVERIFY2(lines.contains(QStringLiteral("四肢肌力五级")), qPrintable(lines.join(u'|')));
    }

    void longUnbrokenTextKeepsEveryCharacterInOrder_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::newRow("Latin without a blank") << QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789");
        QTest::newRow("Chinese without punctuation") << QStringLiteral("患者自述头痛反复发作休息后缓解夜间加重");
        QTest::newRow("symbols from another face") << QStringLiteral("体温℃肌力Ⅴ级lǜ");
    }

    void longUnbrokenTextKeepsEveryCharacterInOrder()
    {
        // Laid out piece by piece, the text must still come out whole.
        QFETCH(QString, unit);
        ReportTexts t = sample_texts();
        QString text;
        // The unit is repeated with a rising counter until the text reaches 12000 characters, so
        // no two repeats are alike and a dropped or swapped piece shows.
        for (int i = 0; text.size() < 12000; ++i)
            text += unit + QString::number(i);
        t.caseText = text;
        const QString pdf = buildPdf(t);
        QVERIFY(!pdf.isEmpty());
        QVERIFY(pdf_page_count(pdf) > 1);
        // Every page's text without its footer "n/m".
        QString all;
        const int pages = pdf_page_count(pdf);
        for (int page = 1; page <= pages; ++page) {
            QStringList lines = pdf_text(pdf, page).split(u'\n');
            lines.removeAll(QStringLiteral("%1/%2").arg(page).arg(pages));
            all += lines.join(u'\n');
        }
        const QString squeezedAll = squeezed(all);
        qsizetype agree = 0;
        // The start is found by the text's first 20 characters; then characters are compared one
        // by one until the first disagreement.
        const qsizetype start = squeezedAll.indexOf(text.left(20));
        while (start >= 0 && agree < text.size() && start + agree < squeezedAll.size()
               && squeezedAll[start + agree] == text[agree])
            ++agree;
        // On failure the message gives how many characters agreed and 60 characters around the
        // point where they part.
        QVERIFY2(agree == text.size(), qPrintable(QStringLiteral("from %1: %2").arg(agree).arg(squeezedAll.mid(start + agree - 20, 60))));
    }

    void emptyReportIsOnePage()
    {
        // Even with every text empty the headings and a "1/1" footer make one page.
        const QString pdf = buildPdf(ReportTexts{});
        QVERIFY(!pdf.isEmpty());
        QCOMPARE(pdf_page_count(pdf), 1);
        const QString text = squeezed(pdf_text(pdf));
        QVERIFY(text.contains(QStringLiteral("患者基本信息:")));
        QVERIFY(text.contains(QStringLiteral("1/1")));
    }
};

// QTEST_MAIN creates the application object that the PDF rendering and font database need, then
// runs every private slot in order.
QTEST_MAIN(TestReportPdf)
#include "test_report_pdf.moc"
