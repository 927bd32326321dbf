// The restart: the script's text, its quoting of the program's path, and a
// real restart from a run directory whose path holds characters the shell
// would otherwise act on.
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include "backup/restart.h"
#include "fake_services.h"
#include "globals.h"
#include "process/process.h"

using testing_support::FakeServices;

namespace {

// The terminate hook throws this instead of ending the process, so a test can see that
// restart_program got that far and still carry on.
struct Terminated {};
// Throws rather than returns, so control leaves restart_program through the exception.
[[noreturn]] void throwTerminated()
{
    throw Terminated{};
}

// Returns an empty array when the file can't be opened, so a log that doesn't exist yet counts as
// zero lines in the waits below.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Checks condition every 20 ms, with QTest::qWait processing events in between. Returns true once
// it holds, or false after the deadline, which is 30 s by default.
template <typename Condition>
bool waitFor(Condition condition, int milliseconds = 30000)
{
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(20);
    }
    return true;
}

// Searches recursively, including hidden entries and folders. Used to prove that no command
// substitution created a file called pwned.
QStringList filesNamed(const QString& folder, const QString& name)
{
    QStringList found;
    QDirIterator it(folder, {name}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

}  // namespace

class TestRestart : public QObject {
    Q_OBJECT

private slots:
    void quotingKeepsEveryCharacter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << "/opt/qm/qm病例管理系统";
        QTest::newRow("blank") << "/tmp/a b/qm病例管理系统";
        QTest::newRow("single quote") << "/tmp/it's/x";
        QTest::newRow("quotes in a row") << "/tmp/''\"\"/x";
        QTest::newRow("command substitution") << "/tmp/$(touch pwned)/`touch pwned`/x";
        QTest::newRow("variables and globs") << "/tmp/$HOME/${PATH}/*/?/x";
        QTest::newRow("separators") << "/tmp/a;b&c|d>e<f/x";
        QTest::newRow("backslashes") << "/tmp/a\\b\\'/x";
        QTest::newRow("line break") << "/tmp/a\nb/x";
    }

    // printf %s prints the quoted argument through /bin/sh in an empty folder. The output must
    // equal the input, and no pwned file may appear. For example, "/tmp/it's/x" must come back
    // with its apostrophe, and `touch pwned` must not run.
    void quotingKeepsEveryCharacter()
    {
        QFETCH(QString, text);
        QTemporaryDir dir;
        QProcess sh;
        sh.setWorkingDirectory(dir.path());
        sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QString::fromUtf8("printf %s " + backup::shell_quote(text.toUtf8()))});
        QVERIFY(sh.waitForFinished(10000));
        QCOMPARE(QString::fromUtf8(sh.readAllStandardOutput()), text);
        QVERIFY(filesNamed(dir.path(), QStringLiteral("pwned")).isEmpty());
    }

    void scriptWaitsForTheOldProcessThenStartsAndDeletesItself()
    {
        const QByteArray script = backup::restart_script_text(QStringLiteral("/run dir/qm病例管理系统"), 4242, 2);
        QVERIFY(script.startsWith("#!/bin/sh\n"));
        QVERIFY(script.contains("/proc/4242/status"));
        QVERIFY(script.contains("-lt 200 ]"));
        // The program path is single-quoted and started in the background with stdin, stdout and
        // stderr redirected to /dev/null.
        QVERIFY(script.contains(QString::fromUtf8("'/run dir/qm病例管理系统' </dev/null >/dev/null 2>&1 &\n").toUtf8()));
        QVERIFY(script.endsWith("rm -f -- \"$0\"\n"));
        // The wait comes before the start.
        QVERIFY(script.indexOf("/proc/4242") < script.indexOf("'/run dir/"));
    }

    // Without the program's own file in the run directory nothing is
    // written or started and the process goes on.
    void noProgramFileNoRestart()
    {
        // restart_program is called outside QVERIFY_THROWS_EXCEPTION, so the test depends on it
        // returning without reaching the terminate hook.
        QTemporaryDir dir;
        FakeServices fake;
        globals::state().run_directory = dir.path();
        backup::set_terminate_hook(throwTerminated);
        restart_program();
        // The hook is reset so that a later call can't throw Terminated unexpectedly.
        backup::set_terminate_hook(nullptr);
        QVERIFY(fake.started.isEmpty());
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("Restart.sh"))));
    }

    void writesAndStartsTheScriptThenEnds()
    {
        QTemporaryDir dir;
        FakeServices fake;
        globals::state().run_directory = dir.path();
        const QString program = dir.filePath(process::ownProgramFileName());
        QVERIFY(QFile(program).open(QIODevice::WriteOnly));
        const QString script = dir.filePath(QStringLiteral("Restart.sh"));
        // Restart.sh is made a symlink to a target that doesn't exist. The checks below require a
        // regular file in its place and no "elsewhere" created.
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("elsewhere")), script));  // replaced, not followed
        backup::set_terminate_hook(throwTerminated);
        // Passes only if Terminated escapes, that is, only if restart_program reached the
        // terminate hook.
        QVERIFY_THROWS_EXCEPTION(Terminated, restart_program());
        backup::set_terminate_hook(nullptr);
        QCOMPARE(fake.started, QStringList{script});
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("elsewhere"))));
        QVERIFY(!QFileInfo(script).isSymLink());
        // The expected text uses this test's own pid, since the script must wait for this process
        // to end.
        QCOMPARE(readFile(script), backup::restart_script_text(program, QCoreApplication::applicationPid(), 2));
        struct stat st{};
        QCOMPARE(::stat(QFile::encodeName(script).constData(), &st), 0);
        // Read, write and execute for the owner only.
        QCOMPARE(int(st.st_mode & 0777), 0700);
        QVERIFY(fake.exits.isEmpty());  // no exit routine: the end is immediate
    }

    // A real restart from a run directory whose path holds a quote, blanks,
    // $(...) and backquotes: the program starts again, only after the old
    // copy has ended, nothing else runs, and the script is gone.
    void realRestartFromAnAwkwardPath()
    {
        QTemporaryDir base;
        // The run folder's name holds a quote, double quotes, $(...), backquotes and a semicolon.
        // Any unquoted use of the path would break the script or create pwned.
        const QString run = base.filePath(QStringLiteral("诊所's \"run\" $(touch pwned) `touch pwned`; touch pwned"));
        QVERIFY(QDir().mkpath(run));
        const QString probe = run + QStringLiteral("/restart_probe");
        // QM_RESTART_PROBE expands to the path of a helper program. It is copied into the run
        // folder so the restart starts it from there.
        QVERIFY(QFile::copy(QStringLiteral(QM_RESTART_PROBE), probe));
        QVERIFY(QFile::setPermissions(probe, QFileDevice::ExeOwner | QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        // This marker exists before the run, and the final checks require it to be gone
        // afterwards.
        QVERIFY(QFile(run + QStringLiteral("/restart-once")).open(QIODevice::WriteOnly));

        QProcess first;
        first.setWorkingDirectory(base.path());
        first.start(probe, {});
        // The first copy must end by itself, normally and with exit code 0.
        QVERIFY(first.waitForFinished(20000));
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.exitCode(), 0);

        const QString log = run + QStringLiteral("/probe.log");
        // Waits for two log lines and then for the script to delete itself, because the second
        // copy and the script's removal come after the first copy ends.
        QVERIFY(waitFor([&] { return readFile(log).count('\n') >= 2; }));
        QVERIFY(waitFor([&] { return !QFileInfo::exists(run + QStringLiteral("/Restart.sh")); }));
        const QList<QByteArray> lines = readFile(log).trimmed().split('\n');
        QCOMPARE(lines.size(), 2);
        // "first" and then "after", with different first fields on the two lines, show two
        // separate runs in that order.
        QCOMPARE(lines[0].split(' ').value(1), QByteArray("first"));
        QCOMPARE(lines[1].split(' ').value(1), QByteArray("after"));
        QVERIFY(lines[0].split(' ').value(0) != lines[1].split(' ').value(0));
        QVERIFY(!QFileInfo::exists(run + QStringLiteral("/restart-once")));
        QCOMPARE(filesNamed(base.path(), QStringLiteral("pwned")), QStringList());
        // The test's current directory is searched too, in case a substituted command ran there.
        QCOMPARE(filesNamed(QDir::currentPath(), QStringLiteral("pwned")), QStringList());
    }
};

QTEST_MAIN(TestRestart)
#include "test_restart.moc"
