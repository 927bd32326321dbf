// The export: texts copied and decoded, an immediate return, the window
// built on its own and opened on the interface thread, several reports at
// once, a failed build; and the shared library that carries it.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>

#include <dlfcn.h>

#include <cstring>

#include "access_events.h"
#include "fake_services.h"
#include "ui/screen_reader.h"
#include "print_form.h"
#include "print_report.h"
#include "printer_export.h"
#include "report_test_support.h"
#include "seams.h"

using namespace report;
using testing_support::FakeServices;

namespace {

using Arguments = std::array<const char*, ReportTexts::kCount>;

// Collects the visible top-level widgets whose object name is "PrintForm", so the tests count open
// print windows without keeping pointers to them; a form that is hidden or closed drops out of the
// list.
QList<QWidget*> printWindows()
{
    QList<QWidget*> found;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("PrintForm") && widget->isVisible())
            found.append(widget);
    return found;
}

// Walks from the body's table to the text of one cell: row and cell are zero-based indices into
// all rows of the table and all cells of that row, then one() picks the paragraph, run and text
// element. For example, cellText(body, 3, 1) reads the second cell of the fourth row.
QString cellText(const report_test::Element& body, int row, int cell)
{
    return body.one(QStringLiteral("tbl"))
        .all(QStringLiteral("tr"))[row]
        .all(QStringLiteral("tc"))[cell]
        .one(QStringLiteral("p"))
        .one(QStringLiteral("r"))
        .one(QStringLiteral("t"))
        .text;
}

}  // namespace

class TestPrintReport : public QObject {
    Q_OBJECT

private:
    // TMPDIR points at this folder for the whole case, so the report files the code writes land
    // here rather than in the system's temporary folder.
    QTemporaryDir temp_;
    // TMPDIR as it was before initTestCase, put back by cleanupTestCase.
    QByteArray savedTmpDir_;
    // Made anew by init for every test function and dropped by cleanup; the tests read its
    // messages list to see what the code told the user.
    std::unique_ptr<FakeServices> fake_;

private slots:
    void initTestCase()
    {
        QVERIFY(temp_.isValid());
        savedTmpDir_ = qgetenv("TMPDIR");
        // Set before any test runs; failedBuildShowsItsMessageOnce points TMPDIR at a missing
        // folder for a moment and then sets this path again.
        qputenv("TMPDIR", QFile::encodeName(temp_.path()));
    }

    void cleanupTestCase()
    {
        qputenv("TMPDIR", savedTmpDir_);
    }

    void init()
    {
        fake_ = std::make_unique<FakeServices>();
        // A fixed printer list naming only "Office", so the print windows of these tests do not
        // depend on the printers of the machine; cleanup clears the source again.
        seams::set_printer_source([] { return seams::PrinterList{{QStringLiteral("Office")}, QStringLiteral("Office")}; });
    }

    void cleanup()
    {
        // Closes every print window a test left open and waits with QTRY until none is visible.
        // This keeps a window from a failed test out of the next test's printWindows() count, and
        // gets it off screen before the seams and fake services below are reset.
        for (QWidget* window : printWindows())
            window->close();
        QTRY_VERIFY(printWindows().isEmpty());
        // Runs pending deleteLater calls now rather than at some later pass of the event loop, so
        // the closed windows are gone before the seams and fake services they may use are reset.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        seams::set_printer_source({});
        seams::set_build_hook({});
        // Dropped last, after the windows that could still report to it are gone.
        fake_.reset();
    }

    // First of all, so that the library's presentation comes after the
    // host's own, as in the main program: the host's notice is still heard
    // as a notice once a print window has been open, and the library still
    // presents its own window.
    void printWindowLeavesTheHostsPresentationAlone()
    {
        testing_support::AccessEventRecorder recorder;
        QVERIFY(recorder.active());
        QWidget host;
        host.setWindowTitle(QStringLiteral("host"));
        host.resize(300, 100);
        host.show();
        // The host speaks before the library is loaded, so the library's presentation comes after
        // the host's own.
        ui::say(&host, QStringLiteral("已添加：头痛"));

        // RTLD_LOCAL keeps the library's symbols out of the global scope; the handle is not closed
        // here, so later dlopen calls find the library already loaded.
        void* library = dlopen(VELLORIN_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        QVERIFY2(library, dlerror());
        auto entry = reinterpret_cast<PrintReportFunction>(dlsym(library, "PrintReport"));
        QVERIFY(entry);
        // The thirteen arguments go in ReportTexts order: the second is the patient name and the
        // eleventh the case text, and the others are null.
        entry(nullptr, "王五", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "主诉：咳嗽\r\n",
              nullptr, nullptr);
        // Thirty seconds rather than the default QTRY timeout, since the window comes from the
        // library's own build.
        QTRY_COMPARE_WITH_TIMEOUT(printWindows().size(), 1, 30000);
        QWidget* window = printWindows().first();
        auto* printers = window->findChild<QWidget*>(QStringLiteral("printerComboBox"));
        QVERIFY(printers);
        QAccessibleInterface* printersAccess = QAccessible::queryAccessibleInterface(printers);
        QVERIFY(printersAccess);
        QCOMPARE(printersAccess->text(QAccessible::Name), QStringLiteral("打印机"));
        window->close();
        QTRY_VERIFY(printWindows().isEmpty());

        // The picker of another window tells the next phrase added.
        QWidget picker;
        picker.resize(300, 100);
        picker.show();
        // Drops the events from the host and the print window, so only the second phrase is looked
        // at.
        recorder.clear();
        ui::say(&picker, QStringLiteral("已添加：咳嗽"));
        // Gathers each matching event's type and role, in hex, only for the failure message; at
        // least one such event must exist, and each one must carry the Notification role.
        QStringList told;
        for (const testing_support::AccessEvent& e : recorder.events)
            if (e.name == QStringLiteral("已添加：咳嗽"))
                told << QStringLiteral("%1/%2").arg(int(e.type), 0, 16).arg(int(e.role), 0, 16);
        QVERIFY(!told.isEmpty());
        for (const testing_support::AccessEvent& e : recorder.events)
            if (e.name == QStringLiteral("已添加：咳嗽"))
                QVERIFY2(e.role == QAccessible::Notification, qPrintable(told.join(u' ')));
    }

    // Each row gives the bytes passed for all thirteen arguments at once and the text every field
    // must decode to; with null set, null pointers are passed instead of the data.
    void decoding_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("null");
        QTest::addColumn<QString>("text");
        // A null pointer and an empty string both must give an empty text.
        QTest::newRow("null") << QByteArray() << true << QString();
        QTest::newRow("empty") << QByteArray("") << false << QString();
        QTest::newRow("Chinese") << QByteArray("张三") << false << QStringLiteral("张三");
        // The literal is split so that 'b' is its own character and not a hex digit of the \xff
        // escape; the invalid byte becomes one U+FFFD between a and b.
        QTest::newRow("invalid bytes") << QByteArray("a\xff" "b") << false << QStringLiteral("a\uFFFDb");
        QTest::newRow("cut character") << QByteArray("\xe5\xbc") << false << QStringLiteral("\uFFFD");
        QTest::newRow("cut character before text") << QByteArray("\xe5\xbc" "x\xe5\xbc\xa0") << false
                                                   << QStringLiteral("\uFFFDx张");
        // The expectations give one U+FFFD per byte for an overlong form, an encoded surrogate and
        // a code point past U+10FFFF, while a sequence cut short gives a single U+FFFD.
        QTest::newRow("overlong") << QByteArray("\xc0\xaf") << false << QStringLiteral("\uFFFD\uFFFD");
        QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << false << QStringLiteral("\uFFFD\uFFFD\uFFFD");
        QTest::newRow("beyond U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << false
                                         << QStringLiteral("\uFFFD\uFFFD\uFFFD\uFFFD");
        // A valid four-byte sequence decodes to one code point outside the Basic Multilingual
        // Plane, which QString holds as a surrogate pair.
        QTest::newRow("four bytes") << QByteArray("\xf0\x9f\x98\x80") << false << QStringLiteral("\U0001F600");
    }

    void decoding()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, null);
        QFETCH(QString, text);
        // Starts as all nulls; then every slot gets the same pointer, or stays null for the null
        // row.
        Arguments arguments{};
        for (const char*& a : arguments)
            a = null ? nullptr : bytes.constData();
        const ReportTexts t = decode_report_texts(arguments);
        for (const QString* field : {&t.title, &t.patientName, &t.sex, &t.mobilePhone, &t.age, &t.identityNumber,
                                     &t.ethnicGroup, &t.homeAddress, &t.occupation, &t.maritalStatus, &t.caseText,
                                     &t.printDate, &t.physicianName})
            QCOMPARE(*field, text);
    }

    void argumentsKeepTheirPlaces()
    {
        // Distinct values show that argument i lands in field i: t1 in title, t11 in caseText, t13
        // in physicianName.
        const char* values[] = {"t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8", "t9", "t10", "t11", "t12", "t13"};
        Arguments arguments;
        std::copy(std::begin(values), std::end(values), arguments.begin());
        const ReportTexts t = decode_report_texts(arguments);
        QCOMPARE((QStringList{t.title, t.patientName, t.sex, t.mobilePhone, t.age, t.identityNumber, t.ethnicGroup,
                              t.homeAddress, t.occupation, t.maritalStatus, t.caseText, t.printDate, t.physicianName}),
                 (QStringList{"t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8", "t9", "t10", "t11", "t12", "t13"}));
    }

    void returnsBeforeTheWindowAndKeepsItsOwnCopies()
    {
        // A build held back as long as the test likes.
        QSemaphore building, proceed;
        // The hook runs inside the build: it signals building, then blocks until proceed is
        // released. The test thread waits on building while the hook blocks, so PrintReport must
        // have returned and the hook must run off the test thread, or the test would hang.
        seams::set_build_hook([&] {
            building.release();
            proceed.acquire();
        });
        char name[] = "张三";
        char address[] = "北京市东城区和平里街道";
        Arguments arguments{};
        // Index 1 is the patient name and index 7 the home address, in decode order.
        arguments[1] = name;
        arguments[7] = address;
        PrinterExport::PrintReport(arguments);

        // Returned while the build has not even started its work.
        QVERIFY(building.tryAcquire(1, 10000));
        QVERIFY(printWindows().isEmpty());
        // The caller's buffers are its own again.
        std::memset(name, 'x', sizeof name - 1);
        std::memset(address, 'y', sizeof address - 1);
        // Lets events run while the build is still held; no window may appear until proceed is
        // released.
        QCoreApplication::processEvents();
        QVERIFY(printWindows().isEmpty());

        proceed.release();
        QTRY_COMPARE(printWindows().size(), 1);
        QWidget* window = printWindows().first();
        QVERIFY(window->property("defaultFileName").toString().startsWith(QStringLiteral("张三_")));
        QVERIFY2(QFile::exists(window->property("docxTempPath").toString()), qPrintable(window->property("docxTempPath").toString()));
        const auto entries = report_test::read_zip(window->property("docxTempPath").toString());
        const auto body = report_test::parse_xml(report_test::zip_entry(entries, QStringLiteral("word/document.xml")))
                              .one(QStringLiteral("body"));
        // Row 0, cell 1 holds the name value and row 3, cell 1 the address, as in the table of the
        // test with every argument.
        QCOMPARE(cellText(body, 0, 1), QStringLiteral("张三"));
        QCOMPARE(cellText(body, 3, 1), QStringLiteral("北京市东城区和平里街道"));
    }

    void allNullArgumentsGiveAnEmptyReport()
    {
        PrinterExport::PrintReport(Arguments{});
        QTRY_COMPARE(printWindows().size(), 1);
        QWidget* window = printWindows().first();
        // With no name, nothing comes before the underscore in the default file name.
        QCOMPARE(window->property("defaultFileName").toString(), QStringLiteral("_2026-03-05-09-07-00"));
        QVERIFY2(QFile::exists(window->property("docxTempPath").toString()), qPrintable(window->property("docxTempPath").toString()));
        const auto entries = report_test::read_zip(window->property("docxTempPath").toString());
        const auto body = report_test::parse_xml(report_test::zip_entry(entries, QStringLiteral("word/document.xml")))
                              .one(QStringLiteral("body"));
        // Each of the five table rows has an empty value cell.
        for (int row = 0; row < 5; ++row)
            QCOMPARE(cellText(body, row, 1), QString());
        // An empty report is no failure: no message is shown.
        QVERIFY(fake_->messages.isEmpty());
        QVERIFY(QFile::exists(window->property("pdfTempPath").toString()));
    }

    void twoCallsGiveTwoWindowsWithTheirOwnFiles()
    {
        // The array members not written are null, so only title and name are given.
        const char* first[13] = {"报告", "张三"};
        const char* second[13] = {"报告", "李四"};
        Arguments a{}, b{};
        std::copy(std::begin(first), std::end(first), a.begin());
        std::copy(std::begin(second), std::end(second), b.begin());
        PrinterExport::PrintReport(a);
        PrinterExport::PrintReport(b);
        QTRY_COMPARE(printWindows().size(), 2);

        QStringList files, names;
        for (QWidget* window : printWindows()) {
            files << window->property("docxTempPath").toString() << window->property("pdfTempPath").toString();
            // The part before the first underscore of the default file name is the patient name.
            names << window->property("defaultFileName").toString().section(u'_', 0, 0);
        }
        // Four distinct paths: each window has a docx and a pdf of its own.
        QCOMPARE(QSet<QString>(files.begin(), files.end()).size(), 4);
        for (const QString& file : files)
            QVERIFY2(QFile::exists(file), qPrintable(file));
        names.sort();
        QCOMPARE(names, (QStringList{QStringLiteral("张三"), QStringLiteral("李四")}));

        // Closing one leaves the other's files alone.
        QWidget* firstWindow = printWindows().first();
        // Read before closing, while the window still exists.
        const QString firstDocx = firstWindow->property("docxTempPath").toString();
        firstWindow->close();
        QTRY_COMPARE(printWindows().size(), 1);
        int remaining = 0;
        for (const QString& file : files)
            remaining += QFile::exists(file) ? 1 : 0;
        // Exactly two of the four files are left, and the closed window's docx is not among them.
        QCOMPARE(remaining, 2);
        QVERIFY(!QFile::exists(firstDocx));

        printWindows().first()->close();
        QTRY_VERIFY(printWindows().isEmpty());
        for (const QString& file : files)
            QVERIFY2(!QFile::exists(file), qPrintable(file));
    }

    void failedBuildShowsItsMessageOnce()
    {
        // A TMPDIR under a folder that does not exist makes the build fail; it is set back right
        // after the message arrives.
        qputenv("TMPDIR", QFile::encodeName(temp_.filePath(QStringLiteral("gone"))));
        PrinterExport::PrintReport(Arguments{});
        QTRY_COMPARE(fake_->messages.size(), 1);
        qputenv("TMPDIR", QFile::encodeName(temp_.path()));
        QCOMPARE(fake_->messages[0].text, QStringLiteral("创建打印错误"));
        QCOMPARE(fake_->messages[0].title, QStringLiteral("错误"));
        // The message carries the Information icon, even though its title is the word for an
        // error.
        QCOMPARE(fake_->messages[0].icon, ui::Icon::Information);
        // Lets posted events run so that a second message or a late window would show up before
        // the last checks.
        QCoreApplication::processEvents();
        QVERIFY(printWindows().isEmpty());
        QCOMPARE(fake_->messages.size(), 1);
    }

    void sharedLibraryExportsPrintReportOnly()
    {
        void* library = dlopen(VELLORIN_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        QVERIFY2(library, dlerror());
        auto entry = reinterpret_cast<PrintReportFunction>(dlsym(library, "PrintReport"));
        QVERIFY(entry);
        // The library's own helpers stay inside it.
        QVERIFY(!dlsym(library, "_ZN2ui8servicesEv"));

        // The real entry, with the host's texts gone right after the call.
        QByteArray name("王五");
        entry(nullptr, name.data(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
              "主诉：咳嗽\r\n", nullptr, nullptr);
        // Fills the host's buffer right after the entry returns; the file name still begins with
        // the original name.
        name.fill('z');
        QTRY_COMPARE_WITH_TIMEOUT(printWindows().size(), 1, 30000);
        QWidget* window = printWindows().first();
        QVERIFY(window->property("defaultFileName").toString().startsWith(QStringLiteral("王五_")));
        const QString docx = window->property("docxTempPath").toString();
        const QString pdf = window->property("pdfTempPath").toString();
        QVERIFY(QFile::exists(docx) && QFile::exists(pdf));
        window->close();
        QTRY_VERIFY(printWindows().isEmpty());
        // Closing the window deletes both of its temporary files.
        QVERIFY(!QFile::exists(docx));
        QVERIFY(!QFile::exists(pdf));
        // The library stays loaded, as the host keeps it.
    }

    void everyArgumentOfTheEntryReachesItsPlace()
    {
        void* library = dlopen(VELLORIN_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        QVERIFY2(library, dlerror());
        auto entry = reinterpret_cast<PrintReportFunction>(dlsym(library, "PrintReport"));
        QVERIFY(entry);
        // Thirteen different texts, in the caller's order.
        entry("标题1", "姓名2", "性别3", "手机4", "年龄5", "身份证6", "民族7", "住址8", "职业9", "婚姻10",
              "病例11甲\r\n病例11乙", "日期12", "医师13");
        QTRY_COMPARE_WITH_TIMEOUT(printWindows().size(), 1, 30000);
        QWidget* window = printWindows().first();
        QVERIFY(window->property("defaultFileName").toString().startsWith(QStringLiteral("姓名2_")));

        QVERIFY2(QFile::exists(window->property("docxTempPath").toString()), qPrintable(window->property("docxTempPath").toString()));
        const auto entries = report_test::read_zip(window->property("docxTempPath").toString());
        const auto body = report_test::parse_xml(report_test::zip_entry(entries, QStringLiteral("word/document.xml")))
                              .one(QStringLiteral("body"));
        // The first run text of each paragraph, in order. The expected list shows the case text
        // split at the \r\n into two paragraphs, then a paragraph holding a newline, before the
        // date and signature lines.
        QStringList paragraphs;
        for (const report_test::Element& p : body.all(QStringLiteral("p")))
            paragraphs.append(p.one(QStringLiteral("r")).one(QStringLiteral("t")).text);
        QCOMPARE(paragraphs, (QStringList{QStringLiteral("标题1"), QStringLiteral("患者基本信息:"),
                                          QStringLiteral("患者病例信息:"), QStringLiteral("病例11甲"),
                                          QStringLiteral("病例11乙"), QStringLiteral("\n"),
                                          QStringLiteral("报告打印日期: 日期12"), QStringLiteral("大 夫 签 字: 医师13")}));
        // The address row lists only label and value, so only its first two cells are compared.
        const QList<QStringList> table = {
            {QStringLiteral("姓名:"), QStringLiteral("姓名2"), QStringLiteral("性别:"), QStringLiteral("性别3")},
            {QStringLiteral("手机号:"), QStringLiteral("手机4"), QStringLiteral("年龄:"), QStringLiteral("年龄5")},
            {QStringLiteral("身份证号:"), QStringLiteral("身份证6"), QStringLiteral("民族:"), QStringLiteral("民族7")},
            {QStringLiteral("家庭住址:"), QStringLiteral("住址8")},
            {QStringLiteral("职业:"), QStringLiteral("职业9"), QStringLiteral("婚姻状况:"), QStringLiteral("婚姻10")},
        };
        for (int row = 0; row < table.size(); ++row)
            for (int cell = 0; cell < table[row].size(); ++cell)
                QCOMPARE(cellText(body, row, cell), table[row][cell]);
        window->close();
        QTRY_VERIFY(printWindows().isEmpty());
    }
};

QTEST_MAIN(TestPrintReport)
#include "test_print_report.moc"
