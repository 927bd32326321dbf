// The single-instance guard between real processes: copies of instance_probe
// started together or one after another, with the name released when the
// first copy ends.  With an X display (no window manager) a second copy is
// also seen to bring the first one's window back and to the front.
#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

#include <csignal>
#include <sys/types.h>

#include "fake_services.h"
#include "utility.h"
#include "x11_fixture.h"

namespace {

constexpr int kWaitMs = 30000;

// One running copy of the probe and what it has printed.
class ProbeCopy {
public:
    // Starts the probe at once. Its stderr is forwarded to this test's stderr, so the process
    // output read below is only stdout, where the probe prints its "waiting", "child" and "first"
    // lines.
    explicit ProbeCopy(const QStringList& arguments)
    {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(INSTANCE_PROBE), arguments);
    }
    // Kills a copy that still runs when its unique_ptr goes out of scope, so a QVERIFY that fails
    // and returns early leaves no probe behind to hold the name.
    ~ProbeCopy() { kill(); }
    ProbeCopy(const ProbeCopy&) = delete;
    ProbeCopy& operator=(const ProbeCopy&) = delete;

    // Each of these predicates reads any stdout that has arrived since the last call, so they are
    // meant to be polled, for example inside QTest::qWaitFor.
    bool waiting() { return hasLine("waiting"); }
    bool first() { return hasLine("first"); }
    bool ended() { return process_.state() == QProcess::NotRunning; }
    bool running() { return process_.state() == QProcess::Running; }
    // A copy is settled once it has either passed the guard and printed "first" or has exited; a
    // copy still polling its gate or still inside the guard is neither.
    bool settled() { return first() || ended(); }
    // A second copy must leave through the guard with exit code 0; a crash or a non-zero code
    // fails this check even though ended() is true.
    bool endedWithoutError() { return ended() && process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0; }
    // Parses the number after "first"; it stays 0 until that line has arrived.
    quint32 window() { return quint32(value("first")); }
    qint64 child() { return value("child"); }

    // waitForFinished returns false when the process had already finished before the call, so
    // ended() accepts a copy that exited earlier.
    bool waitForEnd() { return process_.waitForFinished(kWaitMs) || ended(); }
    // Does nothing for a copy that has stopped; otherwise it sends the kill and waits, so the
    // process has gone before the caller starts the next copy.
    void kill()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.kill();
        process_.waitForFinished(kWaitMs);
    }

private:
    // Adds whatever stdout arrived since the last call to output_ and splits the whole
    // accumulation; a line still being written appears as the last, unfinished element.
    QList<QByteArray> lines()
    {
        output_ += process_.readAllStandardOutput();
        return output_.split('\n');
    }
    // A line matches when it is exactly the word or the word followed by a space, so "first 4711"
    // matches "first" but "firstly" does not.
    bool hasLine(const QByteArray& word)
    {
        const QList<QByteArray> all = lines();
        return std::any_of(all.cbegin(), all.cend(), [&](const QByteArray& line) {
            return line == word || line.startsWith(word + ' ');
        });
    }
    // Returns the number on the first line that starts with "word ", for example "child 4711"
    // gives 4711; the result is 0 when no such line has arrived yet or when toLongLong cannot
    // parse the text.
    qint64 value(const QByteArray& word)
    {
        for (const QByteArray& line : lines()) {
            if (line.startsWith(word + ' '))
                return line.mid(word.size() + 1).toLongLong();
        }
        return 0;
    }

    QProcess process_;
    // Keeps all stdout read so far, because readAllStandardOutput hands each byte out only once.
    QByteArray output_;
};

// Ends a process that a probe started (by its id) when the test is done.
class ChildProcess {
public:
    explicit ChildProcess(qint64 pid) : pid_(pid) {}
    // SIGKILLs the program a probe started, whatever the test's outcome; killing the probe does
    // not end it, as the test below checks.
    ~ChildProcess()
    {
        if (pid_ > 0)
            ::kill(pid_t(pid_), SIGKILL);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

private:
    qint64 pid_;
};

std::unique_ptr<ProbeCopy> startCopy(const QStringList& arguments)
{
    return std::make_unique<ProbeCopy>(arguments);
}

}  // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void copiesStartedTogetherLeaveExactlyOne();
    void laterCopyEndsWhileTheFirstRuns();
    void programsStartedByTheFirstDoNotKeepTheName();
    void differentEventNamesDoNotMeet();
    void secondCopyInThisProcessEndsThroughTheExitCommand();
    void secondCopyBringsTheFirstBackAndForward();

private:
    // Each name mixes non-ASCII text, this test process's pid and the purpose, so each test has
    // its own name and separate runs of the suite do not meet.
    QString eventName(const char* purpose) const
    {
        return QStringLiteral("单实例测试-青禾-%1-%2").arg(QCoreApplication::applicationPid()).arg(QLatin1String(purpose));
    }
    // Holds the gate files of the race test and is removed together with the test object.
    QTemporaryDir temp_;
};

void SingleInstanceTest::initTestCase()
{
    QVERIFY(temp_.isValid());
    QVERIFY2(QFileInfo(QStringLiteral(INSTANCE_PROBE)).isExecutable(), INSTANCE_PROBE);
    // The exit-command test runs the guard inside this process, so the helper module is set up
    // here as well.
    utility::init_utility_module();
}

void SingleInstanceTest::copiesStartedTogetherLeaveExactlyOne()
{
    const QString event = eventName("together");
    // Twenty rounds, because a single round could turn out right by timing alone.
    for (int round = 0; round < 20; ++round) {
        const QString gate = temp_.filePath(QStringLiteral("gate-%1").arg(round));
        auto a = startCopy({event, QStringLiteral("--gate"), gate});
        auto b = startCopy({event, QStringLiteral("--gate"), gate});
        // Both copies must print "waiting" before the gate appears, so both are already polling
        // it; creating the file then releases them within one 200-microsecond poll of each other.
        QVERIFY2(QTest::qWaitFor([&] { return a->waiting() && b->waiting(); }, kWaitMs),
                 "the copies did not reach the guard");
        QFile gateFile(gate);
        QVERIFY(gateFile.open(QIODevice::WriteOnly));
        gateFile.close();

        QVERIFY2(QTest::qWaitFor([&] { return a->settled() && b->settled(); }, kWaitMs),
                 qPrintable(QStringLiteral("round %1: a copy neither ran nor ended").arg(round)));
        // Exactly one copy may print "first". The message counts the copies that run: 2 when both
        // printed it, 0 when neither did.
        QVERIFY2(a->first() != b->first(), qPrintable(QStringLiteral("round %1: %2 copies run").arg(round).arg(
                                                 a->first() ? 2 : 0)));
        ProbeCopy& running = a->first() ? *a : *b;
        ProbeCopy& second = a->first() ? *b : *a;
        QVERIFY(second.endedWithoutError());
        QVERIFY(running.running());
        // Killing the winner, which waits for it to end, lets the next round, which uses the same
        // name, start clean.
        running.kill();
    }
}

void SingleInstanceTest::laterCopyEndsWhileTheFirstRuns()
{
    const QString event = eventName("later");
    auto first = startCopy({event});
    QVERIFY(QTest::qWaitFor([&] { return first->settled(); }, kWaitMs));
    QVERIFY(first->first());

    auto second = startCopy({event});
    // Started without a gate, this copy runs the guard at once and must end in it, while the first
    // copy keeps running.
    QVERIFY(second->waitForEnd());
    QVERIFY(second->endedWithoutError());
    QVERIFY(!second->first());
    QVERIFY(first->running());

    // Once the first copy has ended, the next start is a first copy again.
    first->kill();
    // The kill above has already waited for the first copy to end, so this start meets no holder.
    auto third = startCopy({event});
    QVERIFY(QTest::qWaitFor([&] { return third->settled(); }, kWaitMs));
    QVERIFY(third->first());
}

void SingleInstanceTest::programsStartedByTheFirstDoNotKeepTheName()
{
    const QString event = eventName("child");
    auto first = startCopy({event, QStringLiteral("--spawn-child")});
    QVERIFY(QTest::qWaitFor([&] { return first->settled(); }, kWaitMs));
    QVERIFY(first->first());
    const qint64 childPid = first->child();
    QVERIFY(childPid > 0);
    // The detached child lives on after its probe; this object kills it when the test ends.
    ChildProcess child(childPid);

    first->kill();
    // Signal 0 only checks that the process exists.
    QCOMPARE(::kill(pid_t(childPid), 0), 0);  // the program it started lives on
    auto next = startCopy({event});
    QVERIFY(QTest::qWaitFor([&] { return next->settled(); }, kWaitMs));
    // The name goes with the first copy, even though a program it started is still alive.
    QVERIFY(next->first());
}

void SingleInstanceTest::differentEventNamesDoNotMeet()
{
    auto mainProgram = startCopy({eventName("main program")});
    QVERIFY(QTest::qWaitFor([&] { return mainProgram->settled(); }, kWaitMs));
    auto phraseManager = startCopy({eventName("phrase manager")});
    QVERIFY(QTest::qWaitFor([&] { return phraseManager->settled(); }, kWaitMs));
    QVERIFY(mainProgram->first());
    QVERIFY(phraseManager->first());
}

void SingleInstanceTest::secondCopyInThisProcessEndsThroughTheExitCommand()
{
    const QString event = eventName("exit command");
    auto first = startCopy({event});
    QVERIFY(QTest::qWaitFor([&] { return first->settled(); }, kWaitMs));
    QVERIFY(first->first());
    // While the probe holds the name, this process cannot claim it.
    QVERIFY(!utility::claim_instance_name(event));

    // While fake lives, the guard's exit comes back as a ProgramExit exception and is recorded in
    // fake.exits, so this test process keeps running.
    testing_support::FakeServices fake;
    bool ended = false;
    try {
        utility::ensure_single_instance(event);
    } catch (const testing_support::ProgramExit& exit) {
        ended = true;
        QCOMPARE(exit.code, 0);
    }
    QVERIFY(ended);
    // Exactly one exit, with code 0, and no message on the way.
    QCOMPARE(fake.exits, QList<int>{0});
    QVERIFY(fake.messages.isEmpty());
    QVERIFY(first->running());

    // A name of its own lets this process go on.
    utility::ensure_single_instance(eventName("exit command, other"));
    // The second call, with a fresh name, adds no exit to the one already recorded.
    QCOMPARE(fake.exits, QList<int>{0});
}

void SingleInstanceTest::secondCopyBringsTheFirstBackAndForward()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("no X display: $DISPLAY is unset (the project's test script starts Xvfb and exports DISPLAY)");
    x11_fixture::Display display;
    QVERIFY(display.ok());
    // What minimising and restoring involve depends on whether a window manager runs, so both
    // paths are kept below.
    const bool windowManager = display.windowManagerRunning();

    const QString event = eventName("forward");
    auto first = startCopy({event});
    QVERIFY(QTest::qWaitFor([&] { return first->settled(); }, kWaitMs));
    QVERIFY(first->first());
    const quint32 window = first->window();
    QCOMPARE(display.mapState(window), int(XCB_MAP_STATE_VIEWABLE));

    // The user minimises the first copy and works elsewhere.  A window
    // manager does the minimising itself; without one the test plays its part.
    if (windowManager) {
        display.requestIconic(window);
        QTRY_VERIFY(utility::is_window_minimized(window));
    } else {
        display.iconify(window);
    }
    // Focus moves to the pointer root, so the later check that the window is focused shows that
    // the second copy gave it focus.
    display.setFocus(XCB_INPUT_FOCUS_POINTER_ROOT);
    QVERIFY(utility::is_window_minimized(window));

    auto second = startCopy({event});
    QVERIFY(second->waitForEnd());
    QVERIFY(second->endedWithoutError());
    QVERIFY(!second->first());

    // A window manager carries the requests out once the second copy has
    // sent them; without one they have taken effect already.
    QTRY_COMPARE(display.mapState(window), int(XCB_MAP_STATE_VIEWABLE));
    QTRY_VERIFY(!utility::is_window_minimized(window));
    QTRY_COMPARE(display.focus(), window);
    // The last entry of the stacking list is the topmost window; value() gives 0 on an empty list
    // instead of failing.
    QTRY_COMPARE(display.stacking().value(display.stacking().size() - 1), window);
    QVERIFY(first->running());
}

int main(int argc, char** argv)
{
    // Without a display the copies run headless and the window test skips.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SingleInstanceTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_single_instance.moc"
