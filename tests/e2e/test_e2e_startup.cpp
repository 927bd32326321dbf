// The main program as a real process: its single-instance guard, and that it
// finds its run directory whatever working directory it was started from.
#include <QDeadlineTimer>
#include <QProcess>
#include <QtTest>

#include "run_directory.h"
#include "startup.h"
#include "utility.h"

namespace {

// Waits, without a fixed sleep, until the condition holds or the deadline passes.
template <typename Condition>
bool waitFor(Condition condition, int milliseconds = 20000)
{
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(20);
    }
    return true;
}

}  // namespace

class TestE2eStartup : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X display: scripts/test.sh starts Xvfb and sets DISPLAY");
        // A copy of the program that the same user runs elsewhere holds the
        // program's own guard name all through these tests: this test takes
        // it, unless such a copy (or another test) has it already.
        utility::claim_instance_name(instance_event_name());
    }

    void secondCopyEndsWithZeroWhileTheFirstRuns()
    {
        e2e::RunDirectory run;
        QVERIFY(run.ok());
        const QString program = run.at(QStringLiteral("qm病例管理系统"));

        QProcess first;
        first.setProcessEnvironment(e2e::RunDirectory::environment());
        first.setWorkingDirectory(QDir::tempPath());  // not the run directory
        first.start(program, {});
        QVERIFY(first.waitForStarted());
        // A first start in an empty run directory: it gets as far as asking for
        // a physician, with the databases and the settings file made.
        QVERIFY(waitFor([&] { return QFileInfo::exists(run.at(QStringLiteral("资源数据/qm_setting.ini"))); }));
        QVERIFY(QFileInfo(run.at(QStringLiteral("病例数据/个人信息.edb"))).isFile());
        QVERIFY(QFileInfo(run.at(QStringLiteral("快捷短语/处方.edb"))).isFile());

        QProcess second;
        second.setProcessEnvironment(e2e::RunDirectory::environment());
        second.setWorkingDirectory(run.path());
        second.start(program, {});
        QVERIFY(second.waitForStarted());
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running);

        first.kill();
        QVERIFY(first.waitForFinished(10000));

        // With the first copy gone, the next start is a first copy again: it
        // gets past the guard and writes the missing settings file anew.
        QVERIFY(QFile::remove(run.at(QStringLiteral("资源数据/qm_setting.ini"))));
        QProcess third;
        third.setProcessEnvironment(e2e::RunDirectory::environment());
        third.start(program, {});
        QVERIFY(third.waitForStarted());
        QVERIFY(waitFor([&] { return QFileInfo::exists(run.at(QStringLiteral("资源数据/qm_setting.ini"))); }));
        QCOMPARE(third.state(), QProcess::Running);
        third.kill();
        QVERIFY(third.waitForFinished(10000));
    }

    void twoCopiesStartedTogetherNeverBothRun()
    {
        e2e::RunDirectory run;
        QVERIFY(run.ok());
        const QString program = run.at(QStringLiteral("qm病例管理系统"));
        QProcess a, b;
        for (QProcess* p : {&a, &b}) {
            p->setProcessEnvironment(e2e::RunDirectory::environment());
            p->start(program, {});
        }
        QVERIFY(a.waitForStarted());
        QVERIFY(b.waitForStarted());
        // One of them ends with 0; the other keeps running.
        QVERIFY(waitFor([&] { return a.state() == QProcess::NotRunning || b.state() == QProcess::NotRunning; }));
        QProcess& ended = a.state() == QProcess::NotRunning ? a : b;
        QProcess& running = &ended == &a ? b : a;
        QCOMPARE(ended.exitCode(), 0);
        QCOMPARE(running.state(), QProcess::Running);
        running.kill();
        QVERIFY(running.waitForFinished(10000));
    }
};

QTEST_MAIN(TestE2eStartup)
#include "test_e2e_startup.moc"
