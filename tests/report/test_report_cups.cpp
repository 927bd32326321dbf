// Printing through a real CUPS queue: a cups-pdf printer of the test's own,
// writing into a folder of the test's own, receives the report as vector
// pages, one sheet per page; a queue that refuses jobs gives the failure.
// The test brings up the scheduler itself when it is not running and
// removes its queue however it ends; it is skipped where CUPS or cups-pdf is
// not installed or the test may not configure them.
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
#include <QTemporaryDir>
#include <QtTest>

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

// What the scheduler says when a job does not come out as expected.
QString queueState(const QString& outputFolder)
{
    QString state = run(QStringLiteral("lpstat"), {QStringLiteral("-l"), QStringLiteral("-p"), kQueue})
                    + run(QStringLiteral("lpstat"), {QStringLiteral("-W"), QStringLiteral("all"), QStringLiteral("-o")});
    state += QStringLiteral("output folder %1: %2\n").arg(outputFolder, QStringList(pdfsIn(outputFolder).keys()).join(u' '));
    QFile log(QStringLiteral("/var/log/cups/error_log"));
    if (log.open(QIODevice::ReadOnly))
        state += QString::fromUtf8(log.readAll().right(3000));
    return state;
}

}  // namespace

class TestReportCups : public QObject {
    Q_OBJECT

public:
    ~TestReportCups() override { removeQueue(); }

private:
    bool queueMade_ = false;

    // The queue and its configuration go, also after a failed test.
    void removeQueue()
    {
        if (queueMade_) {
            run(QStringLiteral("lpadmin"), {QStringLiteral("-x"), kQueue});
            QFile::remove(queueConfiguration());
            queueMade_ = false;
        }
        if (scheduler_.state() != QProcess::NotRunning) {
            scheduler_.terminate();
            if (!scheduler_.waitForFinished(10000))
                scheduler_.kill();
        }
    }

    QTemporaryDir temp_;
    QByteArray savedTmpDir_;
    QProcess scheduler_;  // only when this test started it
    QString outputFolder_;
    std::unique_ptr<FakeServices> fake_;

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
            DeleteTmpFile(files.docxPath);
            DeleteTmpFile(files.pdfPath);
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

        if (!schedulerRunning()) {
            QDir().mkpath(QStringLiteral("/run/cups"));
            scheduler_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            scheduler_.start(cupsd, {QStringLiteral("-f")});
            QVERIFY2(scheduler_.waitForStarted(), "cupsd did not start");
            QTRY_VERIFY_WITH_TIMEOUT(schedulerRunning(), 30000);
        }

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
        const int index = form->printerComboBox->findText(kQueue);
        QVERIFY2(index >= 0, qPrintable(QStringLiteral("the new queue is not in the printer list\n") + queueState(outputFolder_)));
        form->printerComboBox->setCurrentIndex(index);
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
        const int index = form->printerComboBox->findText(kQueue);
        QVERIFY(index >= 0);
        form->printerComboBox->setCurrentIndex(index);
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
        DeleteTmpFile(files.docxPath);
        DeleteTmpFile(files.pdfPath);
    }

    void unknownQueueFailsWithItsName()
    {
        const ReportFiles files = reportOfPages(1);
        QVERIFY(files.built());
        const PrintResult result = ReportPrinter::PrintReport(files.pdfPath, QStringLiteral("QmNoSuchQueue"));
        QVERIFY(!result.ok);
        QVERIFY2(result.message.contains(QStringLiteral("QmNoSuchQueue")), qPrintable(result.message));
        DeleteTmpFile(files.docxPath);
        DeleteTmpFile(files.pdfPath);
    }
};

QTEST_MAIN(TestReportCups)
#include "test_report_cups.moc"
