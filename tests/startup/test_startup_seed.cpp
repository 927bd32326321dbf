// The random generator of start-up, in two separate processes: each is a
// fresh start of the program's seeding step with the desktop's own clock and
// generator, and the first numbers they draw must differ.  A seed that is the
// same on every start repeats the random part of every new case number.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

#include "globals.h"
#include "startup.h"
#include "ui/services.h"

namespace {

const char* const kChildVariable = "QM_TEST_SEED_CHILD";

// The child: start-up's folders-and-components step in the run directory the
// environment names, then the first three draws of a case number's random
// part, on standard output.
int runChild()
{
    const QString runDir = qEnvironmentVariable(kChildVariable);
    set_library_probe([](const QString&) { return true; });
    globals::init_globals();
    globals::state().run_directory = runDir;
    init_folders_and_components();
    for (int i = 0; i < 3; ++i)
        std::printf("%d\n", ui::services().randomBetween(1000, 99999));
    std::fflush(stdout);
    return 0;
}

}  // namespace

class TestStartupSeed : public QObject {
    Q_OBJECT

    QByteArray drawsOfAStart(const QString& runDir)
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildVariable), runDir);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QCoreApplication::applicationFilePath(), {});
        if (!child.waitForFinished(60000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
            return {};
        return child.readAllStandardOutput();
    }

private slots:
    void twoStartsDrawDifferentNumbers()
    {
        QTemporaryDir run;
        QVERIFY(run.isValid());
        QFile report(run.path() + QStringLiteral("/Vellorin.so"));
        QVERIFY(report.open(QIODevice::WriteOnly));
        report.close();

        const QByteArray first = drawsOfAStart(run.path());
        const QByteArray second = drawsOfAStart(run.path());
        QCOMPARE(first.count('\n'), 3);
        QCOMPARE(second.count('\n'), 3);
        QVERIFY2(first != second, first.constData());
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(kChildVariable))
        return runChild();
    TestStartupSeed test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_startup_seed.moc"
