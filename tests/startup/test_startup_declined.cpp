// A first start whose user closes the physician window without adding one
// and declines to go on: the program ends, and start-up goes no further.
// The exit command comes from inside the physician window's event loop, so
// the case runs in a child process (this program started again) whose exit
// command really ends it after writing down what it showed.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "build_settings.h"
#include "fake_services.h"
#include "globals.h"
#include "main_window.h"
#include "recorddb/recorddb.h"
#include "startup.h"

using testing_support::FakeServices;

namespace {

const char* const kChildVariable = "QM_TEST_DECLINED_CHILD";

// The child: a first start in the run directory given by the environment.
[[noreturn]] void runChild()
{
    const QString runDir = qEnvironmentVariable(kChildVariable);
    QDir::setCurrent(runDir);
    set_library_probe([](const QString&) { return true; });
    set_instance_event_name(QStringLiteral("test_startup_declined-%1").arg(QCoreApplication::applicationPid()));
    globals::init_globals();
    globals::state().run_directory = runDir;
    // However long start-up takes, no update tick may end the child before
    // the user's answer does.
    hold_update_timer_ticks(true);

    FakeServices fake;
    fake.exitReportFile = runDir + QStringLiteral("/report.txt");
    fake.onMessage = [](const testing_support::MessageRecord& m) {
        if (m.buttons == ui::Buttons::Ok && m.text.startsWith(QStringLiteral("系统检查到")))
            QTimer::singleShot(0, [] {
                if (QWidget* w = QApplication::activeModalWidget())
                    w->close();
            });
    };
    fake.answerNext(ui::Answer::Ok);  // the physician request
    fake.answerNext(ui::Answer::No);  // go on adding one?  No.
    MainWindow window;
    on_main_window_created(window);
    // Start-up went on although it should have ended.
    ::_exit(3);
}

}  // namespace

class TestStartupDeclined : public QObject {
    Q_OBJECT

private slots:
    void declinedPhysicianEndsTheProgram()
    {
        QTemporaryDir run;
        QVERIFY(run.isValid());
        for (const char* file : {"qm病例管理系统", "Vellorin.so"}) {
            QFile f(run.path() + QStringLiteral("/") + QString::fromUtf8(file));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildVariable), run.path());
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);

        QFile report(run.path() + QStringLiteral("/report.txt"));
        QVERIFY(report.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(report.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The request, the question, the end: no sound, nothing after.
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].startsWith(QStringLiteral("message\t提示\t系统检查到")));
        QVERIFY(lines[1].startsWith(QStringLiteral("message\t提示\t系统检查到")));
        QCOMPARE(lines[2], QStringLiteral("exit\t0"));

        // No physician was recorded.
        QVERIFY(recorddb::db_open(run.path() + QStringLiteral("/病例数据/医师信息.edb"), QStringLiteral("数据3"),
                                  build_settings::database_password()));
        QCOMPARE(recorddb::db_get_record_count(), 0);
        recorddb::db_close_all();
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(kChildVariable))
        runChild();
    TestStartupDeclined test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_startup_declined.moc"
