// How the report library lives inside its host, tried on real host
// processes: an open report does not keep the host running, a host that
// quits during a build ends cleanly and leaves no file, and the files of a
// host that was killed are removed at the next report.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>
#include <vector>

#include <sched.h>
#include <signal.h>

#include "fake_services.h"
#include "printer_export.h"
#include "report_test_support.h"
#include "seams.h"
#include "ui/x11window.h"

using namespace report;
using namespace report_test;
using testing_support::FakeServices;

namespace {

QWidget* printWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("PrintForm") && widget->isVisible())
            return widget;
    return nullptr;
}

// The process's top-level window that the X server shows, or 0.
x11::WindowId shownWindowOf(qint64 pid)
{
    const x11::Session session;
    for (x11::WindowId window : x11::topLevelWindows())
        if (x11::windowProcessId(window) == pid && x11::isVisible(window))
            return window;
    return 0;
}

// Hosts run many times over, several at once, each kept to one processor
// of its own (a machine with a single processor, where the host's threads
// take turns): a host ends while the library works at many different
// moments, and an ending that depends on which thread gets there first
// shows within one run of the test.
class ManyHosts {
public:
    struct Host {
        QProcess process;
        QString folder;  // its temporary folder
        QByteArray said;
        bool stuck = false;  // killed after waiting long for its end
    };
    // Starts host i: its program and what it is given; the folder and the
    // processor are set already.
    using Start = std::function<void(int i, Host& host)>;

    ManyHosts(const QString& under, QString lastWord) : under_(under), lastWord_(std::move(lastWord)) {}

    // Runs count hosts, atOnce at a time, each to its end; false when they
    // did not all end.
    bool run(int count, int atOnce, const Start& start)
    {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        sched_getaffinity(0, sizeof allowed, &allowed);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &allowed))
                processors_.push_back(cpu);
        hosts_.resize(count);
        int next = 0, running = 0, done = 0;
        std::function<void()> startMore = [&] {
            while (running < atOnce && next < count) {
                const int i = next++;
                ++running;
                hosts_[i] = std::make_unique<Host>();
                Host& host = *hosts_[i];
                host.folder = under_ + QStringLiteral("/host-%1").arg(i);
                QDir().mkpath(host.folder);
                QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
                environment.insert(QStringLiteral("TMPDIR"), host.folder);
                host.process.setProcessEnvironment(environment);
                const int cpu = processors_.empty() ? -1 : processors_[size_t(i) % processors_.size()];
                host.process.setChildProcessModifier([cpu] {
                    if (cpu < 0)
                        return;
                    cpu_set_t one;
                    CPU_ZERO(&one);
                    CPU_SET(cpu, &one);
                    sched_setaffinity(0, sizeof one, &one);
                });
                QObject::connect(&host.process, &QProcess::finished, [&, i] {
                    ended(i);
                    --running;
                    ++done;
                    QMetaObject::invokeMethod(qApp, startMore, Qt::QueuedConnection);
                });
                QObject::connect(&host.process, &QProcess::errorOccurred, [&, i](QProcess::ProcessError error) {
                    if (error != QProcess::FailedToStart)
                        return;
                    failures.append(QStringLiteral("host %1 did not start").arg(i));
                    --running;
                    ++done;
                    QMetaObject::invokeMethod(qApp, startMore, Qt::QueuedConnection);
                });
                start(i, host);
                // A host that does not end by itself is a failure too.
                QTimer::singleShot(kHostLimitMs, &host.process, [&host] {
                    host.stuck = true;
                    host.process.kill();
                });
            }
        };
        startMore();
        const bool all = QTest::qWaitFor([&] { return done == count; }, 240000);
        for (const auto& host : hosts_)
            if (host && host->process.state() != QProcess::NotRunning) {
                host->process.kill();
                host->process.waitForFinished();
            }
        return all;
    }

    // What went wrong, one line a host.
    QStringList failures;

private:
    void ended(int i)
    {
        Host& host = *hosts_[size_t(i)];
        host.said += host.process.readAllStandardOutput() + host.process.readAllStandardError();
        QString what;
        if (host.stuck)
            what = QStringLiteral("did not end");
        else if (host.process.exitStatus() != QProcess::NormalExit)
            what = QStringLiteral("crashed");
        else if (host.process.exitCode() != 0)
            what = QStringLiteral("ended with code %1").arg(host.process.exitCode());
        else if (!host.said.contains(lastWord_.toUtf8()))
            what = QStringLiteral("did not say \"%1\"").arg(lastWord_);
        else if (!report_test::report_files_under(host.folder).isEmpty())
            what = QStringLiteral("left its report files behind");
        else if (!QDir(report_test::library_temp_folder(host.folder))
                      .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                      .isEmpty())
            what = QStringLiteral("left its temporary folder behind");
        if (!what.isEmpty())
            failures.append(QStringLiteral("host %1 %2: %3").arg(i).arg(what, QString::fromUtf8(host.said.right(300))));
    }

    static constexpr int kHostLimitMs = 60000;

    QString under_;
    QString lastWord_;
    std::vector<int> processors_;
    std::vector<std::unique_ptr<Host>> hosts_;
};

}  // namespace

class TestReportLifetime : public QObject {
    Q_OBJECT

private:
    QTemporaryDir temp_;
    QByteArray savedTmpDir_;

    void startHost(QProcess& host, const QString& mode, const QStringList& more = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), temp_.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        host.setProcessEnvironment(environment);
        host.setProcessChannelMode(QProcess::SeparateChannels);
        host.start(QStringLiteral(REPORT_HOST_PATH), QStringList{mode} + more);
    }

    // Runs a host to its end; false when it did not end by itself.
    bool runHost(const QString& mode, QString* output, const QStringList& more = {})
    {
        QProcess host;
        startHost(host, mode, more);
        const bool ended = host.waitForFinished(120000);
        *output = QString::fromUtf8(host.readAllStandardOutput()) + QString::fromUtf8(host.readAllStandardError());
        if (!ended) {
            host.kill();
            host.waitForFinished();
            output->prepend(QStringLiteral("the host did not end\n"));
            return false;
        }
        if (host.exitStatus() != QProcess::NormalExit || host.exitCode() != 0) {
            output->prepend(QStringLiteral("the host ended with status %1, code %2\n")
                                .arg(int(host.exitStatus()))
                                .arg(host.exitCode()));
            return false;
        }
        return output->contains(QLatin1String("ended"));
    }

    // Starts a host that opens a report and waits; its report files.
    QStringList openReportInHost(QProcess& host)
    {
        const QStringList before = report_files_under(temp_.path());
        startHost(host, QStringLiteral("wait"));
        while (host.state() != QProcess::NotRunning && !host.canReadLine())
            host.waitForReadyRead(120000);
        if (host.readLine().trimmed() != "ready")
            return {};
        QStringList files = report_files_under(temp_.path());
        for (const QString& old : before)
            files.removeAll(old);
        return files;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(temp_.isValid());
        savedTmpDir_ = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(temp_.path()));
    }

    void cleanupTestCase()
    {
        qputenv("TMPDIR", savedTmpDir_);
    }

    void openReportDoesNotKeepTheHostRunning()
    {
        QString output;
        QVERIFY2(runHost(QStringLiteral("close-main"), &output), qPrintable(output));
        // The report still open at the end took its files with it.
        QCOMPARE(report_files_under(temp_.path()), QStringList());
    }

    // A host with a window interface of its own quits while a report is
    // being built: every host ends cleanly and takes the report's files
    // with it.  The build's thread ends in the moments the host tears the
    // toolkit down.
    void quitDuringABuildEndsCleanly()
    {
        constexpr int kHosts = 192;
        ManyHosts hosts(temp_.filePath(QStringLiteral("quitting")), QStringLiteral("ended"));
        const bool all = hosts.run(kHosts, 8, [](int, ManyHosts::Host& host) {
            QProcessEnvironment environment = host.process.processEnvironment();
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            host.process.setProcessEnvironment(environment);
            host.process.start(QStringLiteral(REPORT_HOST_PATH), {QStringLiteral("quit-building")});
        });
        QVERIFY2(all, "the hosts did not all end");
        QVERIFY2(hosts.failures.isEmpty(), qPrintable(QStringLiteral("%1 of %2 hosts:\n").arg(hosts.failures.size()).arg(kHosts)
                                                      + hosts.failures.join(u'\n')));
    }

    // A host without Qt ends (returns from main) while the library's own
    // application is coming up, building the report or showing its window:
    // each at another moment up to half a second after PrintReport
    // returned.  Every host ends with status 0 and leaves no file.
    void hostWithoutQtEndingWhileTheLibraryWorksEndsCleanly()
    {
        const bool display = !qEnvironmentVariableIsEmpty("DISPLAY");
        constexpr int kHosts = 64;
        ManyHosts hosts(temp_.filePath(QStringLiteral("c-hosts")), QStringLiteral("ending"));
        const bool all = hosts.run(kHosts, 8, [display](int i, ManyHosts::Host& host) {
            QProcessEnvironment environment = host.process.processEnvironment();
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), display ? QStringLiteral("xcb") : QStringLiteral("offscreen"));
            host.process.setProcessEnvironment(environment);
            // The moments are spread evenly over the half second: a source
            // of variety, not of order; the host must end cleanly at any.
            const int afterMs = i * 500 / (kHosts - 1);
            QProcess* process = &host.process;
            QByteArray* said = &host.said;
            QObject::connect(process, &QProcess::readyReadStandardOutput, process, [process, said, afterMs] {
                const bool first = !said->contains("called");
                *said += process->readAllStandardOutput();
                if (!first || !said->contains("called"))
                    return;
                QTimer::singleShot(afterMs, process, [process] {
                    process->write("end\n");
                    process->closeWriteChannel();
                });
            });
            host.process.start(QStringLiteral(C_REPORT_HOST_PATH), {QStringLiteral(VELLORIN_LIBRARY_PATH)});
        });
        QVERIFY2(all, "the hosts did not all end");
        QVERIFY2(hosts.failures.isEmpty(), qPrintable(QStringLiteral("%1 of %2 hosts:\n").arg(hosts.failures.size()).arg(kHosts)
                                                      + hosts.failures.join(u'\n')));
    }

    // A host with no window of its own (a small program that only asks for
    // the report) goes on after the doctor answers any box of the library
    // or closes the print window: none of them was the host's last window.
    void windowlessHostGoesOnAfterTheLibrarysWindows_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("message");
        QTest::newRow("build failed") << QStringLiteral("build-failed") << QStringLiteral("创建打印错误");
        QTest::newRow("copy saved") << QStringLiteral("saved") << QStringLiteral("保存成功");
        QTest::newRow("print failed") << QStringLiteral("print-failed") << QStringLiteral("打印失败：打印机缺纸");
        QTest::newRow("print window closed") << QStringLiteral("closed") << QString();
    }

    void windowlessHostGoesOnAfterTheLibrarysWindows()
    {
        QFETCH(QString, which);
        QFETCH(QString, message);
        const QString saved = temp_.filePath(QStringLiteral("copy-%1.pdf").arg(which));
        QString output;
        QVERIFY2(runHost(QStringLiteral("windowless"), &output, {which, saved}), qPrintable(output));
        const QStringList lines = output.split(u'\n', Qt::SkipEmptyParts);
        const QStringList messages = lines.filter(QRegularExpression(QStringLiteral("^message\t")));
        QCOMPARE(messages, message.isEmpty() ? QStringList() : QStringList{QStringLiteral("message\t") + message});
        // The host's loop went on, and ended only when the host asked.
        QVERIFY2(lines.indexOf(QStringLiteral("survived")) >= 0, qPrintable(output));
        QVERIFY2(lines.indexOf(QStringLiteral("survived")) < lines.indexOf(QStringLiteral("ended")), qPrintable(output));
        if (which == QLatin1String("saved")) {
            QFile copy(saved);
            QVERIFY(copy.open(QIODevice::ReadOnly));
            QVERIFY(copy.read(5) == "%PDF-");
        }
    }

    // A host without Qt at all (a C program) gets the library's own
    // window interface: the window shows, and the host ends as it would
    // without the library, whether the window was closed or is still open.
    void hostWithoutQtShowsTheWindowAndEndsNormally_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("window closed, then the host ends") << QStringLiteral("closed");
        QTest::newRow("host ends with the window open") << QStringLiteral("open");
        QTest::newRow("host unloads the library with the window open") << QStringLiteral("unload");
    }

    void hostWithoutQtShowsTheWindowAndEndsNormally()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs the X server of the test run");
        QFETCH(QString, how);
        const QStringList before = report_files_under(temp_.path());
        QProcess host;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), temp_.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        host.setProcessEnvironment(environment);
        QStringList arguments{QStringLiteral(VELLORIN_LIBRARY_PATH)};
        if (how == QLatin1String("unload")) {
            arguments << QStringLiteral("unload");
#if defined(__SANITIZE_ADDRESS__)
            // What the libraries unloaded with it set up when they were
            // loaded can no longer be named at the exit's leak check, nor
            // told apart from a leak; memory faults are still caught.
            environment.insert(QStringLiteral("ASAN_OPTIONS"),
                               environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
            host.setProcessEnvironment(environment);
#endif
        }
        host.start(QStringLiteral(C_REPORT_HOST_PATH), arguments);
        QVERIFY(host.waitForStarted());
        QString said;
        const auto output = [&host, &said]() -> const QString& {
            said += QString::fromUtf8(host.readAllStandardOutput() + host.readAllStandardError());
            return said;
        };

        // The window shows on the display, a window of the host's process.
        x11::WindowId window = 0;
        QTRY_VERIFY2_WITH_TIMEOUT((window = shownWindowOf(host.processId())) != 0
                                      || host.state() == QProcess::NotRunning,
                                  "no window", 60000);
        QVERIFY2(window != 0, qPrintable(output()));
        QStringList files = report_files_under(temp_.path());
        for (const QString& old : before)
            files.removeAll(old);
        QCOMPARE(files.size(), 2);

        if (how == QLatin1String("closed")) {
            // The doctor closes it with its access key.  A key that reaches
            // the window before it has taken the keyboard focus (a loaded
            // machine) is lost, as a person's would be: pressed again then.
            const bool closed = QTest::qWaitFor(
                [&] {
                    QProcess::execute(QStringLiteral("xdotool"),
                                      {QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                                       QString::number(window), QStringLiteral("key"), QStringLiteral("alt+c")});
                    return QTest::qWaitFor([&] { return shownWindowOf(host.processId()) == 0; }, 5000);
                },
                60000);
            QVERIFY2(closed, qPrintable(output()));
            for (const QString& file : files)
                QTRY_VERIFY2(!QFile::exists(file), qPrintable(file));
        }

        host.write("end\n");
        host.closeWriteChannel();
        const bool ended = host.waitForFinished(60000);
        output();
        if (!ended)
            host.kill();
        QVERIFY2(ended, qPrintable(said));
        QVERIFY2(host.exitStatus() == QProcess::NormalExit && host.exitCode() == 0,
                 qPrintable(QStringLiteral("status %1, code %2\n").arg(int(host.exitStatus())).arg(host.exitCode())
                            + said));
        QVERIFY2(said.contains(QLatin1String("called")) && said.contains(QLatin1String("ending")), qPrintable(said));
        // Nothing of the library's toolkit is left to the host's thread to stop.
        QVERIFY2(!said.contains(QLatin1String("another thread")), qPrintable(said));
        // No patient data outlives the host.
        for (const QString& file : files)
            QVERIFY2(!QFile::exists(file), qPrintable(file));
    }

    void filesOfAKilledHostGoAtTheNextReport()
    {
        QProcess killed, alive;
        const QStringList killedFiles = openReportInHost(killed);
        QCOMPARE(killedFiles.size(), 2);
        const QStringList aliveFiles = openReportInHost(alive);
        QCOMPARE(aliveFiles.size(), 2);

        // Each host's files lie in a folder of its own, closed to others.
        const QString library = library_temp_folder(temp_.path());
        const QString killedFolder = QFileInfo(killedFiles[0]).absolutePath();
        QCOMPARE(QFileInfo(killedFolder).absolutePath(), QFileInfo(library).absoluteFilePath());
        QVERIFY(QFileInfo(aliveFiles[0]).absolutePath() != killedFolder);
        QCOMPARE(QFileInfo(library).permissions() & 0x0077, QFileDevice::Permissions());

        ::kill(pid_t(killed.processId()), SIGKILL);
        QVERIFY(killed.waitForFinished(60000));
        for (const QString& file : killedFiles)
            QVERIFY(QFile::exists(file));  // nothing could run in the killed host

        // The next report, in another host, removes what the killed one left
        // and nothing of the host that still runs.
        FakeServices fake;
        seams::set_printer_source([] { return seams::PrinterList{{QStringLiteral("Office")}, {}}; });
        PrinterExport::PrintReport({"报告", "李四", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, "主诉", nullptr, nullptr});
        QTRY_VERIFY_WITH_TIMEOUT(printWindow(), 60000);
        QVERIFY2(fake.messages.isEmpty(), qPrintable(fake.messages.value(0).text));
        for (const QString& file : killedFiles)
            QVERIFY2(!QFile::exists(file), qPrintable(file));
        QVERIFY(!QFileInfo::exists(killedFolder));
        for (const QString& file : aliveFiles)
            QVERIFY2(QFile::exists(file), qPrintable(file));

        printWindow()->close();
        seams::set_printer_source({});
        alive.kill();
        alive.waitForFinished(60000);
    }
};

QTEST_MAIN(TestReportLifetime)
#include "test_report_lifetime.moc"
