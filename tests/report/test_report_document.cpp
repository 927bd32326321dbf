// The report as a DOCX package: its parts, and the document's structure
// element by element, read back from the file the build writes.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "report_document.h"
#include "report_printer.h"
#include "report_test_support.h"

using namespace report;
using namespace report_test;

namespace {

// The WordprocessingML main namespace. The document root and the footer root must both be read
// back in it, so a part written under another namespace fails even when its element names match.
const QString kW = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");

// The text of a paragraph's one run.
QString runText(const Element& p)
{
    // The test reads back the t element of the paragraph's r element. Table cells use this too,
    // since their paragraphs hold a single run as well.
    return p.one(QStringLiteral("r")).one(QStringLiteral("t")).text;
}

// One build's output in parsed form. Each test reads what it needs from here instead of reopening
// the package.
struct Built {
    // Paths returned by CreateWordDocument. Tests check built() before using any other field,
    // because build() leaves the other fields default when the build fails.
    ReportFiles files;
    // Every entry of the .docx archive. These are used to look up parts by name and to check each
    // entry's header fields.
    QList<ZipEntry> entries;
    // Root element of word/document.xml.
    Element document;
    // The body element of the document. Its direct children, in order, are the report's
    // paragraphs, its table and the closing sectPr.
    Element body;
};

}  // namespace

class TestReportDocument : public QObject {
    Q_OBJECT

private:
    // Holds everything a build writes during the run. Its path becomes TMPDIR, so the tests can
    // find, check and delete the report files.
    QTemporaryDir temp_;
    // The TMPDIR value found at start-up, put back in cleanupTestCase.
    QByteArray savedTmpDir_;

    // Builds the report from texts and unpacks word/document.xml. On a failed build it returns at
    // once with an empty archive and empty elements, so callers must check files.built() first.
    Built build(const ReportTexts& texts)
    {
        Built b;
        b.files = ReportPrinter::CreateWordDocument(texts);
        if (!b.files.built())
            return b;
        b.entries = read_zip(b.files.docxPath);
        b.document = parse_xml(zip_entry(b.entries, QStringLiteral("word/document.xml")));
        b.body = b.document.one(QStringLiteral("body"));
        return b;
    }

    // The case paragraphs: those between "患者病例信息:" and the LF paragraph.
    static QList<Element> caseParagraphs(const Element& body)
    {
        // Collects paragraphs only after the case heading and stops at the separator. Text before
        // the heading, such as the title, is never collected.
        QList<Element> found;
        bool inside = false;
        for (const Element& child : body.children) {
            if (child.name != QLatin1String("p"))
                continue;
            // Only p children are read here, so the tbl and the sectPr are skipped above.
            const QString text = runText(child);
            if (text == QStringLiteral("患者病例信息:")) {
                // The heading itself is not collected. Only the paragraphs after it are.
                inside = true;
            } else if (inside && text == QLatin1String("\n")
                       && child.one(QStringLiteral("pPr")).one(QStringLiteral("pStyle")).attr(QStringLiteral("w:val"))
                              == QLatin1String("Heading2")) {
                // The separator is identified by its text and its Heading2 style together. With an
                // empty case text it comes right after the heading, and the result is an empty
                // list.
                break;
            } else if (inside) {
                // Every paragraph between the two markers is a case line, including empty ones
                // produced by a trailing or doubled line end.
                found.append(child);
            }
        }
        return found;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(temp_.isValid());
        // Each build's files land here, where the test can see all of them.
        savedTmpDir_ = qgetenv("TMPDIR");
        // From here on, CreateWordDocument places its output under the test's temporary folder.
        // failedBuildGivesNoPathsAndLeavesNothing briefly changes this value and then sets it back
        // to this path.
        qputenv("TMPDIR", QFile::encodeName(temp_.path()));
    }

    void cleanupTestCase()
    {
        // Restores the outer environment's TMPDIR once every test has run.
        qputenv("TMPDIR", savedTmpDir_);
    }

    void cleanup()
    {
        // Runs after each test function and row, so every test starts with no report files
        // present. failedBuildGivesNoPathsAndLeavesNothing depends on this when it expects to find
        // none.
        for (const QString& path : report_files_under(temp_.path()))
            QFile::remove(path);
    }

    void caseLinesSplit_data()
    {
        // The rows below split only on LF. One CR directly before an LF is dropped along with it,
        // and any other CR stays in the text.
        QTest::addColumn<QString>("caseText");
        QTest::addColumn<QStringList>("lines");
        // Empty input gives no lines at all, not a single empty line.
        QTest::newRow("empty") << QString() << QStringList();
        QTest::newRow("one line without an end") << QStringLiteral("主诉") << QStringList{QStringLiteral("主诉")};
        // A trailing CR LF ends the second line and opens a third, empty one. That is why the case
        // section can end in an empty paragraph.
        QTest::newRow("two lines ending in CR LF give a last empty line")
            << QStringLiteral("主诉：头痛\r\n诊断：偏头痛\r\n")
            << QStringList{QStringLiteral("主诉：头痛"), QStringLiteral("诊断：偏头痛"), QString()};
        QTest::newRow("two LF keep an empty line between")
            << QStringLiteral("甲\n\n乙") << QStringList{QStringLiteral("甲"), QString(), QStringLiteral("乙")};
        QTest::newRow("a lone CR stays inside its line")
            << QStringLiteral("甲\r乙\r\n丙") << QStringList{QStringLiteral("甲\r乙"), QStringLiteral("丙")};
        // Only one CR is removed before the LF. For "甲\r\r\n乙" the first line is "甲\r".
        QTest::newRow("CR before CR LF") << QStringLiteral("甲\r\r\n乙")
                                         << QStringList{QStringLiteral("甲\r"), QStringLiteral("乙")};
        // A line end on its own gives two empty lines: the one it ends and the one after it.
        QTest::newRow("only a line end") << QStringLiteral("\r\n") << QStringList{QString(), QString()};
    }

    void caseLinesSplit()
    {
        QFETCH(QString, caseText);
        QFETCH(QStringList, lines);
        QCOMPARE(ReportPrinter::GetParagraphsForMedicalHistory(caseText), lines);
    }

    void hexColours()
    {
        // Each component is written as two uppercase hex digits.
        QCOMPARE(ReportPrinter::GetHexColor(kDarkBlue), QStringLiteral("00008B"));
        QCOMPARE(ReportPrinter::GetHexColor(kBlack), QStringLiteral("000000"));
        // 0x0C becomes "0C", not "C", so every result has exactly six characters.
        QCOMPARE(ReportPrinter::GetHexColor(QColor(0xAB, 0x0C, 0xF0)), QStringLiteral("AB0CF0"));
    }

    void packageHoldsTheTwoPartsAndTheirRelationships()
    {
        const Built b = build(sample_texts());
        QVERIFY(b.files.built());
        QVERIFY(b.files.docxPath.endsWith(QLatin1String(".docx")));
        QVERIFY(b.files.pdfPath.endsWith(QLatin1String(".pdf")));
        // In a folder of this process inside the library's own, both closed
        // to other users.
        const QString own = library_temp_folder(QFileInfo(temp_.path()).absoluteFilePath());
        // The docx sits in a per-build folder, and the parent of that folder is the library's own
        // folder. Going up two levels from the file must therefore reach own.
        QCOMPARE(QFileInfo(QFileInfo(b.files.docxPath).absolutePath()).absolutePath(), own);
        // The PDF is written into the same per-build folder as the docx.
        QCOMPARE(QFileInfo(b.files.pdfPath).absolutePath(), QFileInfo(b.files.docxPath).absolutePath());
        for (const QString& folder : {own, QFileInfo(b.files.docxPath).absolutePath()}) {
            const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
                                                    | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                                    | QFileDevice::WriteOther | QFileDevice::ExeOther;
            // Both folders must have every group and other permission bit cleared. The folder's
            // path is printed when the check fails.
            QVERIFY2(!(QFileInfo(folder).permissions() & others), qPrintable(folder));
        }

        QStringList names;
        for (const ZipEntry& entry : b.entries) {
            // Names are collected here and sorted below, so the order of entries in the archive
            // does not matter, but the exact set of five parts does.
            names.append(entry.name);
            // Every entry must carry the flag that marks its name as UTF-8.
            QVERIFY2(entry.utf8Name, qPrintable(entry.name));
            // The high byte is 3 and the low byte is 20, giving (3 << 8) | 20 = 788.
            QCOMPARE(entry.versionMadeBy, (3ul << 8) | 20);
            // The upper 16 bits carry the Unix mode 0100644, a regular file with rw-r--r--
            // permissions. The lower 16 bits stay zero.
            QCOMPARE(entry.externalAttributes, 0100644ul << 16);
        }
        names.sort();
        QCOMPARE(names, (QStringList{QStringLiteral("[Content_Types].xml"), QStringLiteral("_rels/.rels"),
                                     QStringLiteral("word/_rels/document.xml.rels"), QStringLiteral("word/document.xml"),
                                     QStringLiteral("word/footer1.xml")}));

        // Content types: the main document and the footer, nothing else.
        const Element types = parse_xml(zip_entry(b.entries, QStringLiteral("[Content_Types].xml")));
        // Override entries keyed by part name. Default entries in the file are not counted here.
        QMap<QString, QString> overrides;
        for (const Element& o : types.all(QStringLiteral("Override")))
            overrides.insert(o.attr(QStringLiteral("PartName")), o.attr(QStringLiteral("ContentType")));
        // Exactly two overrides are expected. Any extra part type declared by the writer makes
        // this fail.
        QCOMPARE(overrides.size(), 2);
        QCOMPARE(overrides.value(QStringLiteral("/word/document.xml")),
                 QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"));
        QCOMPARE(overrides.value(QStringLiteral("/word/footer1.xml")),
                 QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml"));

        // The package relates the main document; the main document the footer
        // under the id its section names.
        const Element rels = parse_xml(zip_entry(b.entries, QStringLiteral("_rels/.rels")));
        // The package has exactly one relationship, and its target is the main document.
        QCOMPARE(rels.all(QStringLiteral("Relationship")).size(), 1);
        QCOMPARE(rels.one(QStringLiteral("Relationship")).attr(QStringLiteral("Target")), QStringLiteral("word/document.xml"));
        QVERIFY(rels.one(QStringLiteral("Relationship")).attr(QStringLiteral("Type")).endsWith(QLatin1String("/officeDocument")));
        const Element docRels = parse_xml(zip_entry(b.entries, QStringLiteral("word/_rels/document.xml.rels")));
        // The main document has exactly one relationship, which points to the footer.
        QCOMPARE(docRels.all(QStringLiteral("Relationship")).size(), 1);
        const Element footerRel = docRels.one(QStringLiteral("Relationship"));
        QVERIFY(footerRel.attr(QStringLiteral("Type")).endsWith(QLatin1String("/footer")));
        QCOMPARE(footerRel.attr(QStringLiteral("Target")), QStringLiteral("footer1.xml"));

        // The section properties must be the last child of the body, after the signature
        // paragraph.
        const Element sectPr = b.body.children.last();
        QCOMPARE(sectPr.name, QStringLiteral("sectPr"));
        // A footer reference is the only section property written, so no page size or margins are
        // set.
        QCOMPARE(sectPr.childNames(), QStringList{QStringLiteral("footerReference")});
        const Element reference = sectPr.one(QStringLiteral("footerReference"));
        QCOMPARE(reference.attr(QStringLiteral("w:type")), QStringLiteral("default"));
        // This ties the three parts together. The section names the footer by the same Id that
        // word/_rels/document.xml.rels gives it.
        QCOMPARE(reference.attr(QStringLiteral("r:id")), footerRel.attr(QStringLiteral("Id")));
        QCOMPARE(b.document.ns, kW);
    }

    void bodyInReportOrder()
    {
        const ReportTexts texts = sample_texts();
        const Built b = build(texts);
        QVERIFY(b.files.built());
        QStringList seen;
        // A paragraph is recorded by its run's text. Any other child is recorded as its element
        // name in angle brackets.
        for (const Element& child : b.body.children)
            seen.append(child.name == QLatin1String("p") ? runText(child) : QStringLiteral("<%1>").arg(child.name));
        // Sample case text gives three lines and a final empty one, because it ends in a line end.
        // After those comes the LF separator paragraph, and the sectPr closes the list.
        QCOMPARE(seen, (QStringList{texts.title, QStringLiteral("患者基本信息:"), QStringLiteral("<tbl>"),
                                    QStringLiteral("患者病例信息:"), QStringLiteral("诊疗号：A-17"),
                                    QStringLiteral("主诉：头痛三天"), QStringLiteral("诊断：偏头痛"), QString(),
                                    QStringLiteral("\n"), QStringLiteral("报告打印日期: 2024年3月5日"),
                                    QStringLiteral("大 夫 签 字: 李四"), QStringLiteral("<sectPr>")}));
    }

    void paragraphFormats()
    {
        const Built b = build(sample_texts());
        QVERIFY(b.files.built());
        // Table cells keep their paragraphs inside tbl. Ten paragraphs are expected here, while
        // the table's cells hold one paragraph each.
        const QList<Element> paragraphs = b.body.all(QStringLiteral("p"));
        struct Expected {
            QString style, jc, colour, size;
        };
        // Title, two headings, four case lines, LF, print date, signature.
        const Expected title{QStringLiteral("Title"), QStringLiteral("center"), QStringLiteral("00008B"), QStringLiteral("40")};
        const Expected heading2{QStringLiteral("Heading2"), QString(), QStringLiteral("00008B"), QStringLiteral("30")};
        const Expected heading3{QStringLiteral("Heading3"), QString(), QStringLiteral("00008B"), QStringLiteral("30")};
        const Expected normal{QStringLiteral("Normal"), QString(), QStringLiteral("000000"), QString()};
        // Order: title, two Heading2 headings, four case lines (the last one empty), the LF
        // separator in Heading2, then the print date and the signature in Heading3.
        const QList<Expected> expected = {title,  heading2, heading2, normal,   normal,
                                          normal, normal,   heading2, heading3, heading3};
        QCOMPARE(paragraphs.size(), expected.size());
        for (qsizetype i = 0; i < paragraphs.size(); ++i) {
            const Element& p = paragraphs[i];
            const Expected& e = expected[i];
            const QString row = QStringLiteral("paragraph %1").arg(i);
            // Each paragraph has properties and exactly one run, so the whole text of a line is in
            // a single t element.
            QCOMPARE(p.childNames(), (QStringList{QStringLiteral("pPr"), QStringLiteral("r")}));
            const Element pPr = p.one(QStringLiteral("pPr"));
            QCOMPARE(pPr.one(QStringLiteral("pStyle")).attr(QStringLiteral("w:val")), e.style);
            // "left" writes no justification element at all.
            QCOMPARE(pPr.all(QStringLiteral("jc")).size(), e.jc.isEmpty() ? 0 : 1);
            if (!e.jc.isEmpty())
                QCOMPARE(pPr.one(QStringLiteral("jc")).attr(QStringLiteral("w:val")), e.jc);

            const Element r = p.one(QStringLiteral("r"));
            QCOMPARE(r.childNames(), (QStringList{QStringLiteral("rPr"), QStringLiteral("t")}));
            const Element rPr = r.one(QStringLiteral("rPr"));
            // The run properties must appear in this exact order: fonts, then colour, then size
            // when there is one.
            QStringList order = {QStringLiteral("rFonts"), QStringLiteral("color")};
            if (!e.size.isEmpty())
                order.append(QStringLiteral("sz"));
            // On a mismatch, the message names the paragraph index and the child names actually
            // found.
            QVERIFY2(rPr.childNames() == order, qPrintable(row + QLatin1Char(' ') + rPr.childNames().join(u',')));
            const Element fonts = rPr.one(QStringLiteral("rFonts"));
            QCOMPARE(fonts.attr(QStringLiteral("w:ascii")), QStringLiteral("Arial"));
            QCOMPARE(fonts.attr(QStringLiteral("w:eastAsia")), QStringLiteral("微软雅黑"));
            QCOMPARE(rPr.one(QStringLiteral("color")).attr(QStringLiteral("w:val")), e.colour);
            if (!e.size.isEmpty())
                QCOMPARE(rPr.one(QStringLiteral("sz")).attr(QStringLiteral("w:val")), e.size);
        }
        // No element anywhere in the document may carry xml:space.
        QVERIFY(!has_attribute_anywhere(b.document, QStringLiteral("xml:space")));
    }

    void addParagraphRules_data()
    {
        // Each row calls AddParagraph directly on an empty Body and lists which property children
        // it should produce.
        QTest::addColumn<QString>("style");
        QTest::addColumn<QString>("justification");
        QTest::addColumn<bool>("applySize");
        QTest::addColumn<QStringList>("pPr");
        QTest::addColumn<QStringList>("rPr");
        // "left" writes no jc element, and with applySize false no sz element is written.
        QTest::newRow("left, no size") << QStringLiteral("Normal") << QStringLiteral("left") << false
                                       << QStringList{QStringLiteral("pStyle")}
                                       << QStringList{QStringLiteral("rFonts"), QStringLiteral("color")};
        QTest::newRow("center, size") << QStringLiteral("Title") << QStringLiteral("center") << true
                                      << QStringList{QStringLiteral("pStyle"), QStringLiteral("jc")}
                                      << QStringList{QStringLiteral("rFonts"), QStringLiteral("color"), QStringLiteral("sz")};
        // An empty style id leaves out pStyle. With justification also "left", pPr ends up with no
        // children.
        QTest::newRow("no style id") << QString() << QStringLiteral("left") << true << QStringList{}
                                     << QStringList{QStringLiteral("rFonts"), QStringLiteral("color"), QStringLiteral("sz")};
        // A justification other than "left" writes jc even when there is no style id.
        QTest::newRow("right") << QString() << QStringLiteral("right") << false << QStringList{QStringLiteral("jc")}
                               << QStringList{QStringLiteral("rFonts"), QStringLiteral("color")};
    }

    void addParagraphRules()
    {
        QFETCH(QString, style);
        QFETCH(QString, justification);
        QFETCH(bool, applySize);
        QFETCH(QStringList, pPr);
        QFETCH(QStringList, rPr);
        Body body;
        // The size passed is 17. It is written doubled, as half-points.
        ReportPrinter::AddParagraph(body, QStringLiteral("文字"), style, kBlack, justification, 17, applySize);
        QString error;
        // document_xml wraps the lone Body in a full document, so the paragraph can be found under
        // body as in a real build.
        const Element doc = parse_xml(document_xml(body, &error));
        const Element p = doc.one(QStringLiteral("body")).one(QStringLiteral("p"));
        QCOMPARE(p.one(QStringLiteral("pPr")).childNames(), pPr);
        const Element runProperties = p.one(QStringLiteral("r")).one(QStringLiteral("rPr"));
        QCOMPARE(runProperties.childNames(), rPr);
        if (applySize)
            QCOMPARE(runProperties.one(QStringLiteral("sz")).attr(QStringLiteral("w:val")), QStringLiteral("34"));
    }

    void patientTable()
    {
        const ReportTexts t = sample_texts();
        const Built b = build(t);
        QVERIFY(b.files.built());
        const Element table = b.body.one(QStringLiteral("tbl"));
        QVERIFY(!table.isNull());
        // Table properties, then the grid, then five rows, one per pair of patient facts.
        QCOMPARE(table.childNames(), (QStringList{QStringLiteral("tblPr"), QStringLiteral("tblGrid"), QStringLiteral("tr"),
                                                  QStringLiteral("tr"), QStringLiteral("tr"), QStringLiteral("tr"),
                                                  QStringLiteral("tr")}));

        const Element tblPr = table.one(QStringLiteral("tblPr"));
        QCOMPARE(tblPr.childNames(), (QStringList{QStringLiteral("tblW"), QStringLiteral("jc"), QStringLiteral("tblBorders"),
                                                  QStringLiteral("tblLayout")}));
        QCOMPARE(tblPr.one(QStringLiteral("tblW")).attr(QStringLiteral("w:type")), QStringLiteral("pct"));
        // A pct width of 5000 is in fiftieths of a percent, so the table spans 100% of the text
        // width.
        QCOMPARE(tblPr.one(QStringLiteral("tblW")).attr(QStringLiteral("w:w")), QStringLiteral("5000"));
        QCOMPARE(tblPr.one(QStringLiteral("jc")).attr(QStringLiteral("w:val")), QStringLiteral("center"));
        const Element borders = tblPr.one(QStringLiteral("tblBorders"));
        QCOMPARE(borders.childNames(), (QStringList{QStringLiteral("top"), QStringLiteral("left"), QStringLiteral("bottom"),
                                                    QStringLiteral("right"), QStringLiteral("insideH"),
                                                    QStringLiteral("insideV")}));
        for (const Element& border : borders.children) {
            QCOMPARE(border.attr(QStringLiteral("w:val")), QStringLiteral("single"));
            // Border sz is in eighths of a point, so 14 is 1.75 pt, and all six edges are the
            // same.
            QCOMPARE(border.attr(QStringLiteral("w:sz")), QStringLiteral("14"));
            QCOMPARE(border.attr(QStringLiteral("w:color")), QStringLiteral("auto"));
        }
        QCOMPARE(tblPr.one(QStringLiteral("tblLayout")).attr(QStringLiteral("w:type")), QStringLiteral("fixed"));

        QStringList grid;
        for (const Element& column : table.one(QStringLiteral("tblGrid")).all(QStringLiteral("gridCol")))
            grid.append(column.attr(QStringLiteral("w:w")));
        // Four columns: label, value, label, value. The wide second column is also where the
        // address row's merged value cell starts.
        QCOMPARE(grid, (QStringList{QStringLiteral("150"), QStringLiteral("600"), QStringLiteral("150"), QStringLiteral("150")}));

        // The address row holds only a label and a value. The value cell covers the grid's last
        // three columns.
        const QList<QStringList> expected = {
            {QStringLiteral("姓名:"), t.patientName, QStringLiteral("性别:"), t.sex},
            {QStringLiteral("手机号:"), t.mobilePhone, QStringLiteral("年龄:"), t.age},
            {QStringLiteral("身份证号:"), t.identityNumber, QStringLiteral("民族:"), t.ethnicGroup},
            {QStringLiteral("家庭住址:"), t.homeAddress},
            {QStringLiteral("职业:"), t.occupation, QStringLiteral("婚姻状况:"), t.maritalStatus},
        };
        const QList<Element> rows = table.all(QStringLiteral("tr"));
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const Element& row = rows[i];
            // Row properties first, then the cells.
            QCOMPARE(row.children.first().name, QStringLiteral("trPr"));
            QCOMPARE(row.all(QStringLiteral("tc")).size(), expected[i].size());
            // Row children count as the cells plus one. This means trPr is the only non-cell
            // child.
            QCOMPARE(row.children.size(), expected[i].size() + 1);
            const Element height = row.one(QStringLiteral("trPr")).one(QStringLiteral("trHeight"));
            // The height is in twips, so 600 is 30 points.
            QCOMPARE(height.attr(QStringLiteral("w:val")), QStringLiteral("600"));
            // The least height: a long value makes its row grow.
            QCOMPARE(height.attr(QStringLiteral("w:hRule")), QStringLiteral("atLeast"));

            const QList<Element> cells = row.all(QStringLiteral("tc"));
            for (qsizetype c = 0; c < cells.size(); ++c) {
                const Element tcPr = cells[c].one(QStringLiteral("tcPr"));
                // Only row 3 (the address) at cell 1 spans columns. It covers 600 + 150 + 150 =
                // 900 of the 1050 grid units.
                const bool spans = (i == 3 && c == 1);
                const QStringList properties = spans ? QStringList{QStringLiteral("gridSpan"), QStringLiteral("vAlign")}
                                                     : QStringList{QStringLiteral("vAlign")};
                QCOMPARE(tcPr.childNames(), properties);
                if (spans)
                    QCOMPARE(tcPr.one(QStringLiteral("gridSpan")).attr(QStringLiteral("w:val")), QStringLiteral("3"));
                QCOMPARE(tcPr.one(QStringLiteral("vAlign")).attr(QStringLiteral("w:val")), QStringLiteral("center"));

                const Element p = cells[c].one(QStringLiteral("p"));
                QCOMPARE(p.childNames(), QStringList{QStringLiteral("r")});  // no paragraph properties
                const Element rPr = p.one(QStringLiteral("r")).one(QStringLiteral("rPr"));
                // Cell runs have colour and size but no rFonts element, unlike the body
                // paragraphs.
                QCOMPARE(rPr.childNames(), (QStringList{QStringLiteral("color"), QStringLiteral("sz")}));
                QCOMPARE(rPr.one(QStringLiteral("color")).attr(QStringLiteral("w:val")), QStringLiteral("000000"));
                // 24 half-points is 12 pt. This applies to every cell, labels included.
                QCOMPARE(rPr.one(QStringLiteral("sz")).attr(QStringLiteral("w:val")), QStringLiteral("24"));
                QCOMPARE(runText(p), expected[i][c]);
            }
        }
    }

    void footerWithPageFields()
    {
        const Built b = build(sample_texts());
        QVERIFY(b.files.built());
        const Element footer = parse_xml(zip_entry(b.entries, QStringLiteral("word/footer1.xml")));
        QCOMPARE(footer.name, QStringLiteral("ftr"));
        QCOMPARE(footer.ns, kW);
        const Element p = footer.one(QStringLiteral("p"));
        // The layout is centred: a page-number field, a "/" run, and a page-count field.
        QCOMPARE(p.childNames(), (QStringList{QStringLiteral("pPr"), QStringLiteral("r"), QStringLiteral("r"), QStringLiteral("r")}));
        QCOMPARE(p.one(QStringLiteral("pPr")).one(QStringLiteral("jc")).attr(QStringLiteral("w:val")), QStringLiteral("center"));
        const QList<Element> runs = p.all(QStringLiteral("r"));
        // Each field lives in a single run: begin, instruction, separate, cached result, end.
        const QStringList fieldRun = {QStringLiteral("fldChar"), QStringLiteral("instrText"), QStringLiteral("fldChar"),
                                      QStringLiteral("t"), QStringLiteral("fldChar")};
        // Index 1 stays empty so the list lines up with run indices. The loop reads only indices 0
        // and 2.
        const QStringList instructions = {QStringLiteral(" PAGE "), QString(), QStringLiteral(" NUMPAGES ")};
        for (int i : {0, 2}) {
            const Element& run = runs[i];
            QCOMPARE(run.childNames(), fieldRun);  // no run properties either
            QCOMPARE(run.children[0].attr(QStringLiteral("w:fldCharType")), QStringLiteral("begin"));
            QCOMPARE(run.children[1].text, instructions[i]);
            QCOMPARE(run.children[2].attr(QStringLiteral("w:fldCharType")), QStringLiteral("separate"));
            // The cached field result is "1" for both fields.
            QCOMPARE(run.children[3].text, QStringLiteral("1"));
            QCOMPARE(run.children[4].attr(QStringLiteral("w:fldCharType")), QStringLiteral("end"));
        }
        // The separator run holds only text, with no run properties.
        QCOMPARE(runs[1].childNames(), QStringList{QStringLiteral("t")});
        QCOMPARE(runs[1].one(QStringLiteral("t")).text, QStringLiteral("/"));
        QVERIFY(!has_attribute_anywhere(footer, QStringLiteral("xml:space")));
    }

    void caseParagraphsOfEdgeTexts_data()
    {
        QTest::addColumn<QString>("caseText");
        QTest::addColumn<QStringList>("paragraphs");
        // With no case text, no paragraphs are collected between the case heading and the
        // separator.
        QTest::newRow("empty: the LF paragraph follows the heading") << QString() << QStringList();
        QTest::newRow("trailing CR LF gives an empty paragraph")
            << QStringLiteral("一\r\n二\r\n") << QStringList{QStringLiteral("一"), QStringLiteral("二"), QString()};
        QTest::newRow("double LF") << QStringLiteral("一\n\n二")
                                   << QStringList{QStringLiteral("一"), QString(), QStringLiteral("二")};
        // The CR must survive the XML reader's line-end handling too.
        QTest::newRow("lone CR") << QStringLiteral("一\r二") << QStringList{QStringLiteral("一\r二")};
        // Markup characters must be escaped by the writer and come back unchanged after parsing.
        QTest::newRow("XML specials") << QStringLiteral("a<b & c>\"d\"") << QStringList{QStringLiteral("a<b & c>\"d\"")};
    }

    void caseParagraphsOfEdgeTexts()
    {
        QFETCH(QString, caseText);
        QFETCH(QStringList, paragraphs);
        ReportTexts texts = sample_texts();
        // Only the case text differs from the sample, so the rest of the body keeps its usual
        // layout.
        texts.caseText = caseText;
        const Built b = build(texts);
        QVERIFY(b.files.built());
        QStringList found;
        for (const Element& p : caseParagraphs(b.body))
            found.append(runText(p));
        QCOMPARE(found, paragraphs);
    }

    void emptyTextsLeaveTheirPlacesEmpty()
    {
        // Every text field is empty, yet the build must still succeed and keep every paragraph and
        // cell in place.
        const Built b = build(ReportTexts{});
        QVERIFY(b.files.built());
        const QList<Element> paragraphs = b.body.all(QStringLiteral("p"));
        // The title paragraph is still present, with an empty run.
        QCOMPARE(runText(paragraphs.first()), QString());
        // Without a print date or physician the labels stand alone.
        QCOMPARE(runText(paragraphs[paragraphs.size() - 2]), QStringLiteral("报告打印日期: "));
        QCOMPARE(runText(paragraphs.last()), QStringLiteral("大 夫 签 字: "));
        QCOMPARE(caseParagraphs(b.body).size(), 0);
        const QList<Element> rows = b.body.one(QStringLiteral("tbl")).all(QStringLiteral("tr"));
        // The address value cell (row 3, cell 1) is still written, with empty text.
        QCOMPARE(runText(rows[3].all(QStringLiteral("tc"))[1].one(QStringLiteral("p"))), QString());
    }

    void charactersXmlCannotHoldAreDropped_data()
    {
        QTest::addColumn<QString>("caseText");
        QTest::addColumn<QString>("patientName");
        QTest::addColumn<QStringList>("paragraphs");
        QTest::addColumn<QString>("name");
        // A vertical tab is removed without replacement, so "主诉\v头痛" becomes "主诉头痛". The CR LF
        // still splits the two lines.
        QTest::newRow("vertical tab pasted into the case")
            << QStringLiteral("主诉\v头痛\r\n诊断") << QStringLiteral("张三")
            << QStringList{QStringLiteral("主诉头痛"), QStringLiteral("诊断")} << QStringLiteral("张三");
        // Control characters in a table value are dropped as well: "张\x01三\x1F" reads back as
        // "张三".
        QTest::newRow("control characters in a name")
            << QStringLiteral("主诉") << QStringLiteral("张\x01三\x1F")
            << QStringList{QStringLiteral("主诉")} << QStringLiteral("张三");
        // U+FFFE, U+FFFF and an unpaired high surrogate are not allowed in XML 1.0. Removing all
        // three leaves "ab".
        QTest::newRow("non-characters and a lone surrogate")
            << QStringLiteral("a") + QChar(0xFFFE) + QChar(0xD800) + QStringLiteral("b") + QChar(0xFFFF)
            << QStringLiteral("张三") << QStringList{QStringLiteral("ab")} << QStringLiteral("张三");
    }

    void charactersXmlCannotHoldAreDropped()
    {
        QFETCH(QString, caseText);
        QFETCH(QString, patientName);
        QFETCH(QStringList, paragraphs);
        QFETCH(QString, name);
        ReportTexts texts = sample_texts();
        texts.caseText = caseText;
        texts.patientName = patientName;
        const Built b = build(texts);
        QVERIFY(b.files.built());
        // A document that still contained one of these characters would not parse, and this check
        // would fail.
        QVERIFY(!b.document.isNull());
        QStringList found;
        for (const Element& p : caseParagraphs(b.body))
            found.append(runText(p));
        QCOMPARE(found, paragraphs);
        const QList<Element> rows = b.body.one(QStringLiteral("tbl")).all(QStringLiteral("tr"));
        // Row 0, cell 1 is the patient-name value.
        QCOMPARE(runText(rows[0].all(QStringLiteral("tc"))[1].one(QStringLiteral("p"))), name);
        // The PDF shows the same texts.
        const QString pdf = squeezed(pdf_text(b.files.pdfPath));
        // Each expected line must appear in the PDF's text, which is compared after squeezed. The
        // whole extracted text is printed on failure.
        for (const QString& paragraph : paragraphs)
            QVERIFY2(pdf.contains(paragraph), qPrintable(pdf));
    }

    void blankGlyphsGetAFaceWithInk()
    {
        // The report's face has empty glyphs for these: each goes into a run
        // of its own whose face is named for every script.
        ReportTexts texts = sample_texts();
        // Only ℃, ℉, Ⅴ and ǜ are expected to be split out. The digits, full-width brackets and
        // commas remain in ordinary runs.
        texts.caseText = QStringLiteral("体温38.5℃（华氏101.3℉），肌力Ⅴ级，lǜ");
        texts.sex = QStringLiteral("Ⅹ");
        const Built b = build(texts);
        QVERIFY(b.files.built());
        const QList<Element> lines = caseParagraphs(b.body);
        QCOMPARE(lines.size(), 1);
        QString whole;
        QStringList symbolRuns;
        for (const Element& r : lines[0].all(QStringLiteral("r"))) {
            // Every run's text is joined, so the split can be checked for lost or reordered
            // characters.
            const QString text = r.one(QStringLiteral("t")).text;
            whole += text;
            const Element fonts = r.one(QStringLiteral("rPr")).one(QStringLiteral("rFonts"));
            QCOMPARE(r.one(QStringLiteral("rPr")).one(QStringLiteral("color")).attr(QStringLiteral("w:val")),
                     QStringLiteral("000000"));
            // Ordinary runs keep the usual Arial / 微软雅黑 pair. Any other run counts as a symbol
            // run.
            if (fonts.attr(QStringLiteral("w:eastAsia")) == QStringLiteral("微软雅黑")) {
                QCOMPARE(fonts.attr(QStringLiteral("w:ascii")), QStringLiteral("Arial"));
                continue;
            }
            symbolRuns.append(text);
            const QString face = fonts.attr(QStringLiteral("w:ascii"));
            QVERIFY2(!face.isEmpty(), qPrintable(text));
            // A symbol run names a single face in all four font slots, whatever script the
            // character is classed under.
            for (const char* slot : {"w:hAnsi", "w:eastAsia", "w:cs"})
                QCOMPARE(fonts.attr(QString::fromLatin1(slot)), face);
        }
        // The runs together must give back the input character for character.
        QCOMPARE(whole, texts.caseText);
        QCOMPARE(symbolRuns, (QStringList{QStringLiteral("℃"), QStringLiteral("℉"), QStringLiteral("Ⅴ"),
                                          QStringLiteral("ǜ")}));

        // A table cell too, with the cell's own size.
        const Element cell = b.body.one(QStringLiteral("tbl")).all(QStringLiteral("tr"))[0].all(QStringLiteral("tc"))[3];
        const Element r = cell.one(QStringLiteral("p")).one(QStringLiteral("r"));
        QCOMPARE(r.one(QStringLiteral("t")).text, QStringLiteral("Ⅹ"));
        QVERIFY(!r.one(QStringLiteral("rPr")).one(QStringLiteral("rFonts")).attr(QStringLiteral("w:ascii")).isEmpty());
        // The symbol run keeps the cell's 24 half-point size rather than taking on a size of its
        // own.
        QCOMPARE(r.one(QStringLiteral("rPr")).one(QStringLiteral("sz")).attr(QStringLiteral("w:val")), QStringLiteral("24"));
    }

    void buildsGetFreshFiles()
    {
        // CreateWordDocument is called directly, not through build(). The per-test cleanup still
        // removes the files afterwards.
        const ReportFiles first = ReportPrinter::CreateWordDocument(sample_texts());
        const ReportFiles second = ReportPrinter::CreateWordDocument(sample_texts());
        QVERIFY(first.built() && second.built());
        const QStringList paths = {first.docxPath, first.pdfPath, second.docxPath, second.pdfPath};
        // Four distinct paths show that a second build never reuses or overwrites the first
        // build's files.
        QCOMPARE(QSet<QString>(paths.begin(), paths.end()).size(), 4);
        for (const QString& path : paths)
            QVERIFY2(QFileInfo(path).size() > 0, qPrintable(path));
    }

    void failedBuildGivesNoPathsAndLeavesNothing_data()
    {
        QTest::addColumn<bool>("unusableFolder");
        QTest::addColumn<QString>("caseText");
        QTest::newRow("temporary folder missing") << true << QStringLiteral("主诉");
    }

    void failedBuildGivesNoPathsAndLeavesNothing()
    {
        QFETCH(bool, unusableFolder);
        QFETCH(QString, caseText);
        // The path points to a folder that does not exist under the test folder.
        if (unusableFolder)
            qputenv("TMPDIR", QFile::encodeName(temp_.filePath(QStringLiteral("missing/folder"))));
        ReportTexts texts = sample_texts();
        texts.caseText = caseText;
        const ReportFiles files = ReportPrinter::CreateWordDocument(texts);
        // TMPDIR is restored before any check. A failing QVERIFY returns at once, and later tests
        // would otherwise build into the missing folder.
        qputenv("TMPDIR", QFile::encodeName(temp_.path()));
        QVERIFY(files.docxPath.isEmpty());
        QVERIFY(files.pdfPath.isEmpty());
        QVERIFY(!files.built());
        // A failed build must leave no report files behind under the test folder.
        QCOMPARE(report_files_under(temp_.path()), QStringList());
    }
};

// Creates the application object that the test needs and runs every private slot in declaration
// order.
QTEST_MAIN(TestReportDocument)
#include "test_report_document.moc"
