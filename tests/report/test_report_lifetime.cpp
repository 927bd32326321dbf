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
#include <QtTest>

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

    void quitDuringABuildEndsCleanly()
    {
        QString output;
        QVERIFY2(runHost(QStringLiteral("quit-building"), &output), qPrintable(output));
        QCOMPARE(report_files_under(temp_.path()), QStringList());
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
