// Printing through a real CUPS queue: a cups-pdf printer of the test's own,
// writing into a folder of the test's own, receives the report as vector
// pages, one sheet per page; a queue that refuses jobs gives the failure; a
// printer that does not answer is reported with the scheduler's reason and
// its job taken back, or left by the doctor at any time; a restart of the
// scheduler while a job waits is waited out.  The test runs a scheduler of
// its own (its own configuration, spool and socket), so that it can restart
// it and disturbs no other user of the machine; it is skipped where CUPS or
// cups-pdf is not installed or the test may not configure them.
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <clocale>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include "fake_services.h"
#include "print_form.h"
#include "report_printer.h"
#include "report_test_support.h"
#include "seams.h"

using namespace report;
using testing_support::FakeServices;

namespace {

// A queue of this run only, never the default one.
const QString kQueue = QStringLiteral("QmReportTest%1").arg(QCoreApplication::applicationPid());

QString queueConfiguration()
{
    return QStringLiteral("/etc/cups/cups-pdf-%1.conf").arg(kQueue);
}

QString run(const QString& program, const QStringList& arguments, int* exitCode = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
    }
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAll());
}

bool schedulerRunning()
{
    return run(QStringLiteral("lpstat"), {QStringLiteral("-r")}).contains(QLatin1String("scheduler is running"));
}

// A local port where nothing listens: a printer that is switched off.
quint16 closedPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        return 0;
    return probe.serverPort();
}

// What the scheduler says of the job on the queue: the printer's message
// while the job is printing, empty while it is not.
QString printingMessage(const QString& queue)
{
    const QStringList lines = run(QStringLiteral("lpstat"), {QStringLiteral("-l"), QStringLiteral("-p"), queue})
                                  .split(u'\n');
    if (lines.size() < 2 || !lines[0].contains(QLatin1String("now printing")))
        return {};
    return lines[1].trimmed();
}

bool queueEmpty(const QString& queue)
{
    return run(QStringLiteral("lpstat"), {QStringLiteral("-o"), queue}).trimmed().isEmpty();
}

QString findFile(const QString& folder, const QString& pattern)
{
    QDirIterator it(folder, {pattern}, QDir::Files, QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
}

// The PDFs of the folder with their modification times: cups-pdf may write a
// job under a name that an earlier job already used.
QHash<QString, QDateTime> pdfsIn(const QString& folder)
{
    QHash<QString, QDateTime> found;
    QDirIterator it(folder, {QStringLiteral("*.pdf")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        found.insert(path, QFileInfo(path).lastModified());
    }
    return found;
}

int pagesOf(const QString& pdf)
{
    const QString info = run(QStringLiteral("pdfinfo"), {pdf});
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"),
                                                             QRegularExpression::MultilineOption)
                                              .match(info);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

QString g_logFolder;

// What the scheduler says when a job does not come out as expected.
QString queueState(const QString& outputFolder)
{
    QString state = run(QStringLiteral("lpstat"), {QStringLiteral("-l"), QStringLiteral("-p"), kQueue})
                    + run(QStringLiteral("lpstat"), {QStringLiteral("-W"), QStringLiteral("all"), QStringLiteral("-o")});
    state += QStringLiteral("output folder %1: %2\n").arg(outputFolder, QStringList(pdfsIn(outputFolder).keys()).join(u' '));
    QFile log(g_logFolder + QStringLiteral("/error_log"));
    if (log.open(QIODevice::ReadOnly))
        state += QString::fromUtf8(log.readAll().right(3000));
    return state;
}

// A printer on a local port that takes every byte of a job.  A slow one then
// keeps the connection open, finishing the job, until the test lets it go;
// the print service waits for it meanwhile.  It serves on a thread of its
// own, so that it answers while the test's thread waits.
class RawPrinter {
public:
    explicit RawPrinter(bool slow) : slow_(slow) {}
    RawPrinter(const RawPrinter&) = delete;
    RawPrinter& operator=(const RawPrinter&) = delete;
    ~RawPrinter()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            ending_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable())
            thread_.join();
        if (listener_ >= 0)
            ::close(listener_);
    }

    // Listens on the port (any free one for 0).
    bool listen(quint16 port = 0)
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener_ < 0)
            return false;
        const int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(listener_, 4) != 0
            || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return false;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
        return true;
    }

    quint16 port() const { return port_; }

    // The jobs received whole, each as the bytes of one connection.
    QList<QByteArray> jobs() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return jobs_;
    }

    // The slow printer finishes the jobs it holds.
    void finish()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            finish_ = true;
        }
        changed_.notify_all();
    }

private:
    void serve()
    {
        for (;;) {
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                if (ending_)
                    return;
            }
            pollfd waiting{listener_, POLLIN, 0};
            if (::poll(&waiting, 1, 50) <= 0)
                continue;
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            QByteArray job;
            char buffer[65536];
            for (;;) {
                const ssize_t got = ::read(connection, buffer, sizeof buffer);
                if (got <= 0)
                    break;
                job.append(buffer, got);
            }
            std::unique_lock<std::mutex> lock(mutex_);
            jobs_.append(job);
            if (slow_)
                changed_.wait(lock, [this] { return finish_ || ending_; });
            lock.unlock();
            ::close(connection);
        }
    }

    const bool slow_;
    int listener_ = -1;
    quint16 port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    QList<QByteArray> jobs_;
    bool finish_ = false;
    bool ending_ = false;
};

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The tail of the message for a job that may still come out of its printer.
QRegularExpression unknownOutcome(const QString& queue)
{
    return QRegularExpression(QStringLiteral("。打印作业\\d+可能仍在打印机“%1”的队列中，稍后会打印出来；"
                                             "请先查看打印机，再决定是否重新打印。$")
                                  .arg(QRegularExpression::escape(queue)));
}

// A print on a thread of its own, as the window runs it, so that the test
// may change the scheduler and the printer while the print follows its job.
// A failed check must not leave the print waiting for its printer: going,
// it stops the print and waits for it.
class BackgroundPrint {
public:
    BackgroundPrint(const QString& pdfPath, const QString& queue)
        : printed_(outcome_.get_future()),
          thread_([this, pdfPath, queue] { outcome_.set_value(ReportPrinter::PrintReport(pdfPath, queue, stop_)); })
    {
    }
    BackgroundPrint(const BackgroundPrint&) = delete;
    BackgroundPrint& operator=(const BackgroundPrint&) = delete;
    ~BackgroundPrint()
    {
        stop_.request();
        thread_.join();
    }

    bool done() const { return printed_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
    // Once done, and only once.
    PrintResult result() { return printed_.get(); }

private:
    PrintStop stop_;
    std::promise<PrintResult> outcome_;
    std::future<PrintResult> printed_;
    std::thread thread_;
};

// The queue goes at the end of the test, also after a failed check.
auto removedAtTheEnd(const QString& queue)
{
    return qScopeGuard([queue] { run(QStringLiteral("lpadmin"), {QStringLiteral("-x"), queue}); });
}

void deleteReport(const ReportFiles& files)
{
    DeleteTmpFile(files.docxPath);
    DeleteTmpFile(files.pdfPath);
}

}  // namespace

class TestReportCups : public QObject {
    Q_OBJECT

public:
    ~TestReportCups() override { removeQueue(); }

private:
    bool queueMade_ = false;

    // The queue's configuration and the scheduler go, also after a failed
    // test.
    void removeQueue()
    {
        if (queueMade_) {
            QFile::remove(queueConfiguration());
            queueMade_ = false;
        }
        stopScheduler();
    }

    void stopScheduler()
    {
        if (scheduler_.state() != QProcess::NotRunning) {
            scheduler_.terminate();
            if (!scheduler_.waitForFinished(30000))
                scheduler_.kill();
            scheduler_.waitForFinished();
        }
    }

    bool startScheduler()
    {
        const QString root = service_.path();
        scheduler_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        scheduler_.start(cupsd_, {QStringLiteral("-f"), QStringLiteral("-c"), root + QStringLiteral("/conf/cupsd.conf"),
                                  QStringLiteral("-s"), root + QStringLiteral("/conf/cups-files.conf")});
        if (!scheduler_.waitForStarted())
            return false;
        return QTest::qWaitFor([this] { return scheduler_.state() == QProcess::NotRunning || schedulerRunning(); },
                               60000)
               && scheduler_.state() == QProcess::Running;
    }

    // The scheduler's own folders and configuration, under a folder the
    // filters (which run as another user) can pass through.  Its temporary
    // folder is the one it makes in its spool, open to the filters.
    bool prepareService()
    {
        const QString root = service_.path();
        if (!QFile::setPermissions(root, QFileDevice::Permissions(0x7755)))
            return false;
        for (const char* folder : {"conf", "spool", "cache", "state", "log"})
            if (!QDir(root).mkpath(QString::fromLatin1(folder)))
                return false;
        g_logFolder = root + QStringLiteral("/log");
        const QByteArray r = QFile::encodeName(root);
        const QByteArray service = "Listen " + r + "/cupsd.sock\n"
                                   "LogLevel debug\n"
                                   "AccessLogLevel all\n"
                                   "Browsing No\n"
                                   "WebInterface No\n"
                                   "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                   "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
        const QByteArray files = "ServerRoot " + r + "/conf\n"
                                 "RequestRoot " + r + "/spool\n"
                                 "CacheDir " + r + "/cache\n"
                                 "StateDir " + r + "/state\n"
                                 "AccessLog " + r + "/log/access_log\n"
                                 "ErrorLog " + r + "/log/error_log\n"
                                 "PageLog " + r + "/log/page_log\n"
                                 "SystemGroup root lpadmin\n"
                                 "PeerCred on\n"
                                 "FileDevice No\n";
        for (const auto& [name, text] : {std::pair{"cupsd.conf", service}, std::pair{"cups-files.conf", files}}) {
            QFile file(root + QStringLiteral("/conf/") + QString::fromLatin1(name));
            if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
                return false;
        }
        // Every CUPS client of this test, in this process and its children,
        // talks to this scheduler.
        qputenv("CUPS_SERVER", r + "/cupsd.sock");
        return true;
    }

    // A queue whose device is a printer on a local port.
    bool addSocketQueue(const QString& name, quint16 port)
    {
        int code = 0;
        const QString output = run(QStringLiteral("lpadmin"),
                                   {QStringLiteral("-p"), name, QStringLiteral("-E"), QStringLiteral("-v"),
                                    QStringLiteral("socket://127.0.0.1:%1").arg(port)},
                                   &code);
        if (code != 0)
            qWarning("lpadmin: %s", qPrintable(output));
        return code == 0;
    }

    QTemporaryDir temp_;
    QTemporaryDir service_;
    QString cupsd_;
    QByteArray savedTmpDir_;
    QByteArray savedServer_;
    QProcess scheduler_;
    QString outputFolder_;
    std::unique_ptr<FakeServices> fake_;

    // A queue whose printer, at the port set down, refuses every connection,
    // so that a job waits there, and a report of one page to print on it.
    // Nothing is given up while the test looks at the waiting job.
    struct WaitingPrint {
        explicit WaitingPrint(const QString& name) : queue(name) {}
        WaitingPrint(const WaitingPrint&) = delete;
        WaitingPrint& operator=(const WaitingPrint&) = delete;
        // The queue goes with the test, also after a failed check.
        ~WaitingPrint() { run(QStringLiteral("lpadmin"), {QStringLiteral("-x"), queue}); }

        const QString queue;
        quint16 port = 0;
        ReportFiles files;
    };

    void prepareWaitingPrint(WaitingPrint* print)
    {
        print->port = closedPort();
        QVERIFY(print->port != 0);
        QVERIFY(addSocketQueue(print->queue, print->port));
        ReportPrinter::set_stall_limit(std::chrono::hours(1));
        print->files = reportOfPages(1);
        QVERIFY(print->files.built());
    }

    // The files of a report of exactly the wanted number of pages.
    ReportFiles reportOfPages(int wanted)
    {
        for (int lines = 10; lines < 400; lines += 4) {
            ReportTexts texts = report_test::sample_texts();
            texts.caseText = report_test::case_lines(lines);
            const ReportFiles files = ReportPrinter::CreateWordDocument(texts);
            if (!files.built())
                return {};
            const int pages = report_test::pdf_page_count(files.pdfPath);
            if (pages == wanted)
                return files;
            deleteReport(files);
            if (pages > wanted)
                break;
        }
        return {};
    }

    // Whether a new cups-pdf output of the wanted pages is there, complete.
    bool newOutput(const QHash<QString, QDateTime>& before, int pages, QString* found) const
    {
        const QHash<QString, QDateTime> now = pdfsIn(outputFolder_);
        for (auto it = now.begin(); it != now.end(); ++it)
            if (before.value(it.key()) != it.value() && pagesOf(it.key()) == pages) {
                *found = it.key();
                return true;
            }
        return false;
    }

    // How many requests of the operation the scheduler has answered.
    static int requestsAnswered(const char* operation)
    {
        QFile log(g_logFolder + QStringLiteral("/access_log"));
        if (!log.open(QIODevice::ReadOnly))
            return 0;
        return int(log.readAll().count(QByteArray(operation) + ' '));
    }

    // A queue whose printer takes its jobs on a local port.
    bool addRawPrinterQueue(const QString& queue, RawPrinter& printer)
    {
        return printer.listen() && addSocketQueue(queue, printer.port());
    }

    // The window's printer list, once it has arrived.
    static bool chooseQueue(PrintForm* form, const QString& queue)
    {
        if (!QTest::qWaitFor([form] { return form->printerListReady(); }, 60000))
            return false;
        const int index = form->printerComboBox->findText(queue);
        form->printerComboBox->setCurrentIndex(index);
        return index >= 0;
    }

private slots:
    void initTestCase()
    {
        const QString cupsd = QStandardPaths::findExecutable(QStringLiteral("cupsd"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
        const QString lpadmin = QStandardPaths::findExecutable(QStringLiteral("lpadmin"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
        if (cupsd.isEmpty() || lpadmin.isEmpty() || !QFile::exists(QStringLiteral("/usr/lib/cups/backend/cups-pdf")))
            QSKIP("CUPS with cups-pdf is not installed (packages cups and printer-driver-cups-pdf)");
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty(), "pdfinfo (poppler-utils) is needed");
        if (getuid() != 0)
            QSKIP("only root may add a print queue with an output folder of its own");

        cupsd_ = cupsd;
        // The scheduler's and the tools' words are read in English: the
        // language a job asks for follows this process's messages locale.
        qputenv("LC_ALL", "C");
        setlocale(LC_MESSAGES, "C");
        savedServer_ = qgetenv("CUPS_SERVER");
        QVERIFY(service_.isValid());
        QVERIFY(prepareService());
        QVERIFY2(startScheduler(), qPrintable(queueState(QString())));

        // cups-pdf reads the configuration named for the queue: the jobs go
        // into this test's folder, never into a user's ~/PDF.
        QVERIFY(temp_.isValid());
        outputFolder_ = temp_.filePath(QStringLiteral("printed"));
        QVERIFY(QDir().mkpath(outputFolder_));
        QFile::setPermissions(outputFolder_, QFileDevice::Permissions(0x7777));
        QFile configuration(queueConfiguration());
        QVERIFY2(configuration.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(configuration.errorString()));
        configuration.write(("Out " + QFile::encodeName(outputFolder_) + "\nAnonDirName "
                             + QFile::encodeName(outputFolder_) + "\n"));
        configuration.close();
        queueMade_ = true;

        const QString ppd = findFile(QStringLiteral("/usr/share/ppd/cups-pdf"), QStringLiteral("CUPS-PDF_opt.ppd"));
        QStringList arguments = {QStringLiteral("-p"), kQueue, QStringLiteral("-E"), QStringLiteral("-v"), QStringLiteral("cups-pdf:/") + kQueue};
        if (!ppd.isEmpty())
            arguments << QStringLiteral("-P") << ppd;
        int code = 0;
        const QString output = run(lpadmin, arguments, &code);
        QVERIFY2(code == 0, qPrintable(QStringLiteral("lpadmin: ") + output));
        QTRY_VERIFY_WITH_TIMEOUT(run(QStringLiteral("lpstat"), {QStringLiteral("-p"), kQueue}).contains(QLatin1String("enabled")), 30000);

        savedTmpDir_ = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(temp_.path()));
    }

    void cleanupTestCase()
    {
        qputenv("TMPDIR", savedTmpDir_);
        removeQueue();
        if (savedServer_.isNull())
            qunsetenv("CUPS_SERVER");
        else
            qputenv("CUPS_SERVER", savedServer_);
    }

    void init()
    {
        fake_ = std::make_unique<FakeServices>();
    }

    void cleanup()
    {
        run(QStringLiteral("cupsaccept"), {kQueue});
        run(QStringLiteral("cupsenable"), {kQueue});
        seams::set_printer_source({});
        ReportPrinter::set_stall_limit(ReportPrinter::kStallLimit);
        fake_.reset();
    }

    void printWindowPrintsEveryPageOnTheChosenQueue()
    {
        const ReportFiles files = reportOfPages(3);
        QVERIFY2(files.built(), "no report of three pages");
        const QHash<QString, QDateTime> before = pdfsIn(outputFolder_);

        // The window lists the system's queues; the test's is chosen.
        const QPointer<PrintForm> form = show_print_window(report_test::sample_texts(), files);
        QVERIFY(form);
        QVERIFY2(chooseQueue(form, kQueue),
                 qPrintable(QStringLiteral("the new queue is not in the printer list\n") + queueState(outputFolder_)));
        QTest::mouseClick(form->printReportButton, Qt::LeftButton);
        QTRY_VERIFY2_WITH_TIMEOUT(!form, qPrintable(queueState(outputFolder_)), 60000);
        QVERIFY2(fake_->messages.isEmpty(), qPrintable(fake_->messages.value(0).text));
        QVERIFY(!QFile::exists(files.pdfPath));

        // The job was complete when the window closed.
        QString printed;
        QVERIFY2(newOutput(before, 3, &printed), qPrintable(queueState(outputFolder_)));
        // Vector pages: every page of the printout is text, not a picture of
        // it.  (cups-pdf's PostScript step turns the fonts into glyph
        // procedures, so the characters read back under other codes.)
        for (int page = 1; page <= 3; ++page)
            QVERIFY2(report_test::squeezed(report_test::pdf_text(printed, page)).size() > 20,
                     qPrintable(QStringLiteral("page %1 of the printout has no text").arg(page)));
        const QString images = run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), printed});
        QVERIFY2(images.split(u'\n', Qt::SkipEmptyParts).size() <= 2, qPrintable(images));
        QFile::remove(printed);
    }

    void refusedJobFailsAndKeepsTheReport_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("queue not accepting jobs") << QStringLiteral("cupsreject");
        QTest::newRow("queue stopped") << QStringLiteral("cupsdisable");
    }

    void refusedJobFailsAndKeepsTheReport()
    {
        QFETCH(QString, command);
        const ReportFiles files = reportOfPages(1);
        QVERIFY(files.built());
        int code = 0;
        const QString output = run(command, {kQueue}, &code);
        QVERIFY2(code == 0, qPrintable(output));
        const QHash<QString, QDateTime> before = pdfsIn(outputFolder_);

        const QPointer<PrintForm> form = show_print_window(report_test::sample_texts(), files);
        QVERIFY(form);
        QVERIFY(chooseQueue(form, kQueue));
        QTest::mouseClick(form->printReportButton, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(fake_->messages.size(), 1, 60000);
        QVERIFY2(fake_->messages[0].text.startsWith(QStringLiteral("打印失败：")), qPrintable(fake_->messages[0].text));
        QVERIFY2(fake_->messages[0].text.size() > QStringLiteral("打印失败：").size(), "the reason is missing");
        QCOMPARE(fake_->messages[0].icon, ui::Icon::Error);
        QVERIFY(form);
        QCOMPARE(form->windowTitle(), QStringLiteral("打印"));
        QVERIFY(form->isEnabled());
        QVERIFY(QFile::exists(files.docxPath));
        QVERIFY(QFile::exists(files.pdfPath));
        QCOMPARE(pdfsIn(outputFolder_), before);
        // Nothing of it is left waiting in the queue to come out later.
        QCOMPARE(run(QStringLiteral("lpstat"), {QStringLiteral("-o"), kQueue}).trimmed(), QString());
        form->close();
    }

    void emptyNameMeansTheDefaultPrinter()
    {
        // The user's default destination, as CUPS reads it for this process.
        qputenv("PRINTER", kQueue.toUtf8());
        const ReportFiles files = reportOfPages(1);
        QVERIFY(files.built());
        const QHash<QString, QDateTime> before = pdfsIn(outputFolder_);
        const PrintResult result = ReportPrinter::PrintReport(files.pdfPath, QString());
        qunsetenv("PRINTER");
        QVERIFY2(result.ok, qPrintable(result.message));
        QString printed;
        QVERIFY2(newOutput(before, 1, &printed), qPrintable(queueState(outputFolder_)));
        QFile::remove(printed);
        deleteReport(files);
    }

    // A printer that is switched off: the job waits in the queue while the
    // scheduler says why.  The doctor can leave at any time, which takes the
    // job back; a job without progress for the stall limit is reported with
    // the scheduler's own reason and taken back.
    void printerThatDoesNotAnswer_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("window closed") << QStringLiteral("close");
        QTest::newRow("Esc") << QStringLiteral("escape");
        QTest::newRow("no progress") << QStringLiteral("wait");
    }

    void printerThatDoesNotAnswer()
    {
        QFETCH(QString, how);
        const QString queue = kQueue + QStringLiteral("Off");
        WaitingPrint waiting(queue);
        prepareWaitingPrint(&waiting);
        if (QTest::currentTestFailed())
            return;
        const ReportFiles& files = waiting.files;

        const QPointer<PrintForm> form = show_print_window(report_test::sample_texts(), files);
        QVERIFY(form);
        QVERIFY(chooseQueue(form, queue));
        QCOMPARE(form->printerComboBox->currentText(), queue);
        QTest::mouseClick(form->printReportButton, Qt::LeftButton);
        // The scheduler's word for a device that refuses the connection,
        // once its backend has tried (it may say other things before).
        const QString reason = QStringLiteral("The printer may not exist or is unavailable at this time.");
        QTRY_VERIFY2_WITH_TIMEOUT(printingMessage(queue) == reason, qPrintable(queueState(QString())), 60000);
        QCOMPARE(form->windowTitle(), QStringLiteral("正在打印病例..."));

        if (how == QLatin1String("wait")) {
            ReportPrinter::set_stall_limit(std::chrono::seconds(1));
            QTRY_COMPARE_WITH_TIMEOUT(fake_->messages.size(), 1, 60000);
            // In Chinese, the scheduler's words after it.
            QCOMPARE(fake_->messages[0].text, QStringLiteral("打印失败：打印机不存在或暂时无法使用（%1）").arg(reason));
            QCOMPARE(fake_->messages[0].icon, ui::Icon::Error);
            QVERIFY(form);
            QCOMPARE(form->windowTitle(), QStringLiteral("打印"));
            QVERIFY(form->isEnabled());
            QVERIFY(queueEmpty(queue));
            form->close();
        } else {
            if (how == QLatin1String("escape"))
                QTest::keyClick(form, Qt::Key_Escape);
            else
                form->close();
            QTRY_VERIFY(!form);
            QVERIFY(!QFile::exists(files.pdfPath));
            QTRY_VERIFY_WITH_TIMEOUT(queueEmpty(queue), 60000);
            QVERIFY2(fake_->messages.isEmpty(), qPrintable(fake_->messages.value(0).text));
        }
    }

    // The scheduler restarts while a job waits for its printer: the print
    // goes on following the job, which comes out once, when the printer
    // answers.
    void schedulerRestartIsWaitedOut()
    {
        const QString queue = kQueue + QStringLiteral("Later");
        WaitingPrint waiting(queue);
        prepareWaitingPrint(&waiting);
        if (QTest::currentTestFailed())
            return;
        const ReportFiles& files = waiting.files;
        QFile pdf(files.pdfPath);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        const QByteArray report = pdf.readAll();

        BackgroundPrint printed(files.pdfPath, queue);
        QTRY_VERIFY2_WITH_TIMEOUT(!printingMessage(queue).isEmpty(), qPrintable(queueState(QString())), 60000);

        stopScheduler();
        QVERIFY2(startScheduler(), qPrintable(queueState(QString())));

        // The printer is switched on.
        QTcpServer printer;
        QVERIFY(printer.listen(QHostAddress::LocalHost, waiting.port));
        QList<QByteArray> received;
        QObject::connect(&printer, &QTcpServer::newConnection, [&] {
            while (QTcpSocket* connection = printer.nextPendingConnection()) {
                received.append(QByteArray());
                const qsizetype index = received.size() - 1;
                QObject::connect(connection, &QTcpSocket::readyRead, [&, connection, index] {
                    received[index] += connection->readAll();
                });
                QObject::connect(connection, &QTcpSocket::disconnected, connection, &QObject::deleteLater);
            }
        });
        QTRY_VERIFY2_WITH_TIMEOUT(printed.done(), qPrintable(queueState(QString())), 180000);
        const PrintResult result = printed.result();
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(received.size(), 1);
        QCOMPARE(received[0].size(), report.size());
        QVERIFY(received[0] == report);
        QVERIFY(queueEmpty(queue));
        deleteReport(files);
    }

    // Queues named as a clinic's machines name them: the print follows its
    // job to the end and says nothing but closes the window, and the printer
    // receives the report once.
    void queueOfAnyNamePrintsOnce_data()
    {
        QTest::addColumn<QString>("queue");
        QTest::newRow("Chinese") << QStringLiteral("诊室打印机");
        QTest::newRow("Greek") << QStringLiteral("Ω");
        QTest::newRow("Latin with a dot") << QStringLiteral("Ward-2.east");
    }

    void queueOfAnyNamePrintsOnce()
    {
        QFETCH(QString, queue);
        RawPrinter printer(false);
        QVERIFY(addRawPrinterQueue(queue, printer));
        const auto removeQueue = removedAtTheEnd(queue);
        const ReportFiles files = reportOfPages(1);
        QVERIFY(files.built());
        const QByteArray report = contentOf(files.pdfPath);

        const QPointer<PrintForm> form = show_print_window(report_test::sample_texts(), files);
        QVERIFY(form);
        QVERIFY(chooseQueue(form, queue));
        QTest::mouseClick(form->printReportButton, Qt::LeftButton);
        QTRY_VERIFY2_WITH_TIMEOUT(!form || !fake_->messages.isEmpty(), qPrintable(queueState(QString())), 60000);
        QVERIFY2(fake_->messages.isEmpty(), qPrintable(fake_->messages.value(0).text));
        QVERIFY(!form);
        QCOMPARE(printer.jobs().size(), 1);
        QVERIFY(printer.jobs()[0] == report);
        QVERIFY(queueEmpty(queue));
    }

    // A printer that takes the whole job and then takes long to finish it
    // (the scheduler "Waiting for printer to finish."): the print waits for
    // it past the stall limit and reports it printed, once.
    void slowPrinterIsWaitedForToTheEnd()
    {
        const QString queue = kQueue + QStringLiteral("Slow");
        RawPrinter printer(true);
        QVERIFY(addRawPrinterQueue(queue, printer));
        const auto removeQueue = removedAtTheEnd(queue);
        ReportPrinter::set_stall_limit(std::chrono::hours(1));
        const ReportFiles files = reportOfPages(1);
        QVERIFY(files.built());
        const QByteArray report = contentOf(files.pdfPath);

        BackgroundPrint printed(files.pdfPath, queue);
        // The print stops only once the printer lets its job go.
        const auto finishPrinter = qScopeGuard([&] { printer.finish(); });
        QTRY_VERIFY2_WITH_TIMEOUT(printer.jobs().size() == 1, qPrintable(queueState(QString())), 60000);
        QTRY_VERIFY2_WITH_TIMEOUT(printingMessage(queue) == QStringLiteral("Waiting for printer to finish."),
                                  qPrintable(run(QStringLiteral("lpstat"), {QStringLiteral("-l"), QStringLiteral("-p"), queue})
                                             + queueState(QString())),
                                  60000);

        // Long past the limit: the print keeps asking after its job and
        // neither gives it up nor takes it back.
        ReportPrinter::set_stall_limit(std::chrono::milliseconds(1));
        const int asked = requestsAnswered("Get-Job-Attributes");
        QTRY_VERIFY_WITH_TIMEOUT(requestsAnswered("Get-Job-Attributes") >= asked + 5, 60000);
        if (printed.done())
            QFAIL(qPrintable(QStringLiteral("given up: ") + printed.result().message));
        QCOMPARE(printingMessage(queue), QStringLiteral("Waiting for printer to finish."));

        printer.finish();
        QTRY_VERIFY2_WITH_TIMEOUT(printed.done(), qPrintable(queueState(QString())), 60000);
        const PrintResult result = printed.result();
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(printer.jobs().size(), 1);
        QVERIFY(printer.jobs()[0] == report);
        QVERIFY(queueEmpty(queue));
        deleteReport(files);
    }

    // The scheduler goes away for longer than the stall limit while a job
    // waits for its printer: the print cannot take the job back, so it says
    // the outcome is unknown, never that it failed; the job comes out once
    // when the scheduler and the printer are back.
    void serviceAwayPastTheLimitIsNoFailure()
    {
        const QString queue = kQueue + QStringLiteral("Away");
        WaitingPrint waiting(queue);
        prepareWaitingPrint(&waiting);
        if (QTest::currentTestFailed())
            return;
        const ReportFiles& files = waiting.files;
        const QByteArray report = contentOf(files.pdfPath);

        BackgroundPrint printed(files.pdfPath, queue);
        QTRY_VERIFY2_WITH_TIMEOUT(!printingMessage(queue).isEmpty(), qPrintable(queueState(QString())), 60000);

        stopScheduler();
        // Back for the tests that follow, also after a failed check.
        const auto restart = qScopeGuard([this] {
            if (scheduler_.state() == QProcess::NotRunning)
                startScheduler();
        });
        ReportPrinter::set_stall_limit(std::chrono::milliseconds(1));
        QTRY_VERIFY_WITH_TIMEOUT(printed.done(), 60000);
        const PrintResult result = printed.result();
        QVERIFY(!result.ok);
        QVERIFY2(result.unknown, qPrintable(result.message));
        QVERIFY2(result.message.contains(unknownOutcome(queue)), qPrintable(result.message));
        QVERIFY2(result.message.startsWith(QStringLiteral("无法连接打印服务"))
                     || result.message.startsWith(QStringLiteral("打印服务没有回应")),
                 qPrintable(result.message));

        QVERIFY2(startScheduler(), qPrintable(queueState(QString())));
        RawPrinter printer(false);
        QVERIFY(printer.listen(waiting.port));
        QTRY_VERIFY2_WITH_TIMEOUT(queueEmpty(queue), qPrintable(queueState(QString())), 180000);
        QCOMPARE(printer.jobs().size(), 1);
        QVERIFY(printer.jobs()[0] == report);
        deleteReport(files);
    }

    // A queue that holds every job until it is released there (a
    // release-to-print queue): the print says at once, without waiting for
    // the stall limit, that the job waits in that queue to be released, and
    // leaves it there; released, it comes out once.
    void heldJobStaysInItsQueue()
    {
        const QString queue = kQueue + QStringLiteral("Held");
        RawPrinter printer(false);
        QVERIFY(addRawPrinterQueue(queue, printer));
        const auto removeQueue = removedAtTheEnd(queue);
        int code = 0;
        run(QStringLiteral("lpadmin"), {QStringLiteral("-p"), queue, QStringLiteral("-o"),
                                        QStringLiteral("job-hold-until-default=indefinite")}, &code);
        QCOMPARE(code, 0);
        ReportPrinter::set_stall_limit(std::chrono::hours(1));
        const ReportFiles files = reportOfPages(1);
        QVERIFY(files.built());
        const QByteArray report = contentOf(files.pdfPath);

        BackgroundPrint printed(files.pdfPath, queue);
        QTRY_VERIFY_WITH_TIMEOUT(printed.done(), 60000);
        const PrintResult result = printed.result();
        QVERIFY(!result.ok);
        QVERIFY(!result.unknown);
        QVERIFY2(result.held, qPrintable(result.message));
        const QRegularExpressionMatch said =
            QRegularExpression(QStringLiteral("^打印作业(\\d+)在打印机“%1”的队列中等待放行，放行后才会打印出来；"
                                              "请到打印机上放行，不要重新打印。$")
                                   .arg(QRegularExpression::escape(queue)))
                .match(result.message);
        QVERIFY2(said.hasMatch(), qPrintable(result.message));
        QVERIFY2(run(QStringLiteral("lpstat"), {QStringLiteral("-l"), QStringLiteral("-o"), queue})
                     .contains(QLatin1String("job-hold-until-specified")),
                 qPrintable(queueState(QString())));
        QVERIFY(printer.jobs().isEmpty());

        run(QStringLiteral("lp"), {QStringLiteral("-i"), said.captured(1), QStringLiteral("-H"), QStringLiteral("resume")},
            &code);
        QCOMPARE(code, 0);
        QTRY_VERIFY2_WITH_TIMEOUT(queueEmpty(queue), qPrintable(queueState(QString())), 120000);
        QCOMPARE(printer.jobs().size(), 1);
        QVERIFY(printer.jobs()[0] == report);
        deleteReport(files);
    }

    // A scheduler that hangs (stopped, its socket still open): the window
    // comes up at once and its thread keeps turning while the printer list
    // is asked for; the list, and a print, end within their bound and name
    // the print service as the reason.
    void hungServiceHoldsUpNothing()
    {
        const ReportFiles files = reportOfPages(1);
        QVERIFY(files.built());
        int ticks = 0;
        QTimer host;
        connect(&host, &QTimer::timeout, [&ticks] { ++ticks; });
        host.start(20);

        QVERIFY(scheduler_.state() == QProcess::Running && scheduler_.processId() > 0);
        QVERIFY(::kill(pid_t(scheduler_.processId()), SIGSTOP) == 0);
        const auto resume = qScopeGuard([this] { ::kill(pid_t(scheduler_.processId()), SIGCONT); });

        const QPointer<PrintForm> form = show_print_window(report_test::sample_texts(), files);
        QVERIFY(form);
        QVERIFY(form->isVisible());
        // The list cannot have come: the scheduler answers nothing.
        QVERIFY(!form->printerListReady());
        const int ticksAtOpen = ticks;
        QTRY_VERIFY(ticks >= ticksAtOpen + 5);
        QVERIFY(!form->printerListReady());
        QTest::mouseClick(form->printReportButton, Qt::LeftButton);
        QCOMPARE(fake_->messages.size(), 1);
        QCOMPARE(fake_->messages[0].text, QStringLiteral("正在读取打印机列表，请稍候再打印"));

        // A print meanwhile, as from a window that listed the queue before.
        BackgroundPrint printed(files.pdfPath, kQueue);

        QTRY_VERIFY_WITH_TIMEOUT(form->printerListReady(), 120000);
        QCOMPARE(form->printerComboBox->count(), 0);
        QTest::mouseClick(form->printReportButton, Qt::LeftButton);
        QCOMPARE(fake_->messages.size(), 2);
        QVERIFY2(fake_->messages[1].text.startsWith(QStringLiteral("没有打印机：打印服务没有回应")),
                 qPrintable(fake_->messages[1].text));

        QTRY_VERIFY_WITH_TIMEOUT(printed.done(), 120000);
        const PrintResult result = printed.result();
        QVERIFY(!result.ok);
        QVERIFY(!result.unknown);  // no job was made
        QVERIFY2(result.message.startsWith(QStringLiteral("打印服务没有回应")), qPrintable(result.message));
        QVERIFY2(result.message.endsWith(QStringLiteral("，打印机“%1”无法使用").arg(kQueue)), qPrintable(result.message));
        form->close();
    }

    void unknownQueueFailsWithItsName()
    {
        const ReportFiles files = reportOfPages(1);
        QVERIFY(files.built());
        const PrintResult result = ReportPrinter::PrintReport(files.pdfPath, QStringLiteral("QmNoSuchQueue"));
        QVERIFY(!result.ok);
        QVERIFY2(result.message.contains(QStringLiteral("QmNoSuchQueue")), qPrintable(result.message));
        deleteReport(files);
    }
};

QTEST_MAIN(TestReportCups)
#include "test_report_cups.moc"
