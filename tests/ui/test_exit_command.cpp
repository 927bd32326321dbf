// The desktop's exit command, as the programs use it from deep inside a
// modal window's event loop: the process ends at once with the code, the
// registered exit routine runs, and nothing after the call does.
#include <QDialog>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cstdlib>

#include "ui/app_setup.h"
#include "ui/services.h"

namespace {

const char* const kChildVariable = "QM_TEST_EXIT_CHILD";
QString g_marker_folder;

void exitRoutine()
{
    QFile f(g_marker_folder + QStringLiteral("/exit-routine-ran"));
    f.open(QIODevice::WriteOnly);
}

[[noreturn]] void runChild(int argc, char** argv)
{
    QApplication app(argc, argv);
    ui::setup_application(app);
    g_marker_folder = qEnvironmentVariable(kChildVariable);
    std::atexit(exitRoutine);
    QDialog dialog;
    QTimer::singleShot(0, &dialog, [] {
        ui::desktopServices().exitProgram(7);
    });
    dialog.exec();
    QFile f(g_marker_folder + QStringLiteral("/went-on"));
    f.open(QIODevice::WriteOnly);
    std::_Exit(3);
}

}  // namespace

class TestExitCommand : public QObject {
    Q_OBJECT

private slots:
    void endsTheProcessFromAModalWindow()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildVariable), folder.path());
        // On a real display when the tests have one, as the programs run.
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        else
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 7);
        QVERIFY(QFileInfo::exists(folder.path() + QStringLiteral("/exit-routine-ran")));
        QVERIFY(!QFileInfo::exists(folder.path() + QStringLiteral("/went-on")));
    }
};

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(kChildVariable))
        runChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestExitCommand test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_exit_command.moc"
