// The report library bound by file name at the first report: a library that
// is missing, or has no PrintReport, ends the program with a message naming
// both.  A library once loaded stays bound for the process, so the missing
// one is tried first.
#include <QTemporaryDir>
#include <QtTest>

#include "case_fixture.h"
#include "case_view/case_view_window.h"
#include "fake_services.h"

using case_fixture::Databases;
using case_fixture::Patient;
using case_fixture::Visit;
using testing_support::FakeServices;
using testing_support::ProgramExit;

class TestCaseReportBinding : public QObject {
    Q_OBJECT

private:
    void pressPrintIn(const QString& runDirectory)
    {
        Databases db;
        QVERIFY(db.ok());
        FakeServices fake;
        globals::state().selected_case_number = QStringLiteral("BL001");
        QVERIFY(Databases::add(Patient()));
        QVERIFY(Databases::add(Visit()));
        CaseViewWindow w;
        globals::state().run_directory = runDirectory;
        QVERIFY_THROWS_EXCEPTION(ProgramExit, w.print_case_report());
        QCOMPARE(fake.messages.size(), 1);
        QCOMPARE(fake.messages[0].text, QStringLiteral("无法找到指定DLL库文件“Vellorin.so”中的输出命令“PrintReport”"));
        QCOMPARE(fake.messages[0].title, QStringLiteral("错误"));
        QCOMPARE(fake.messages[0].icon, ui::Icon::Error);
    }

private slots:
    void libraryMissing()
    {
        QTemporaryDir empty;
        QVERIFY(empty.isValid());
        pressPrintIn(empty.path());
    }

    void libraryWithoutTheExport()
    {
        pressPrintIn(QStringLiteral(FAKE_RUN_DIR_WITHOUT_EXPORT));
    }
};

QTEST_MAIN(TestCaseReportBinding)
#include "test_case_report_binding.moc"
