// The time from a PrintReport call to a ready print window (built DOCX and
// PDF, window shown) for a report of ten pages, through the shared library
// as the main program loads it; the size of that report's print job, as
// handed to the queue (the PDF itself) beside the same pages as 300-dpi
// pictures (what the toolkit's printing sends); the build time of a report
// whose one field is a long unbroken text, from 64 KB to 1 MB; and
// LibreOffice's headless conversion of the same DOCX to PDF when soffice is
// installed.
//
//   bench_report [runs] [pages]
//
// runs defaults to 10, pages to 10.  Run it headless with
// QT_QPA_PLATFORM=offscreen.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPdfDocument>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "print_report.h"
#include "report_printer.h"

namespace {

// n numbered lines, each ended by CRLF; n of 0 gives an empty text.
QString caseLines(int n)
{
    QString text;
    for (int i = 1; i <= n; ++i)
        text += QStringLiteral("第%1行：主诉：头痛三天，伴恶心呕吐；现病史：患者三天前无明显诱因出现头痛。\r\n").arg(i);
    return text;
}

// physicianName is left at its default, and main still passes it as the thirteenth argument.
report::ReportTexts textsWithLines(int lines)
{
    report::ReportTexts t;
    t.title = QStringLiteral("青禾诊所患者病例报告单");
    t.patientName = QStringLiteral("张三");
    t.sex = QStringLiteral("男");
    t.mobilePhone = QStringLiteral("13800138000");
    t.age = QStringLiteral("45");
    t.identityNumber = QStringLiteral("110101197901011234");
    t.ethnicGroup = QStringLiteral("汉族");
    t.homeAddress = QStringLiteral("北京市东城区和平里街道");
    t.occupation = QStringLiteral("教师");
    t.maritalStatus = QStringLiteral("已婚");
    t.caseText = caseLines(lines);
    t.printDate = QStringLiteral("2024年3月5日");
    return t;
}

int pagesOf(const QString& pdf)
{
    QPdfDocument document;
    // Gives -1 when the PDF cannot be loaded, so a failed build never counts as enough pages.
    return document.load(pdf) == QPdfDocument::Error::None ? document.pageCount() : -1;
}

// The fewest case lines that give the wanted number of pages.
int linesForPages(int pages)
{
    // Binary search over line counts, assuming pages never drop as lines grow; for 10 pages, if
    // mid 2000 gives at least 10, high becomes 2000, and the range halves until low equals high.
    // If even 4000 lines fall short, 4000 is returned.
    int low = 1, high = 4000;
    while (low < high) {
        const int mid = (low + high) / 2;
        const report::ReportFiles files = report::ReportPrinter::CreateWordDocument(textsWithLines(mid));
        const int got = pagesOf(files.pdfPath);
        // Each probe's files are removed, so the search leaves nothing behind.
        QFile::remove(files.docxPath);
        QFile::remove(files.pdfPath);
        if (got < pages)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

// The pages as the toolkit's printing sends them: each rendered at 300 dpi
// and drawn as a picture, here into a PDF file instead of a queue.
qint64 rasterJobBytes(const QString& pdf, const QString& output)
{
    QPdfDocument document;
    if (document.load(pdf) != QPdfDocument::Error::None)
        return -1;
    // HighResolution sets the printer to its device resolution, so paintRectPixels below is in
    // those pixels.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(output);
    printer.setPageMargins(QMarginsF(0.2, 0.2, 0.2, 0.2), QPageLayout::Inch);
    QPainter painter(&printer);
    for (int page = 0; page < document.pageCount(); ++page) {
        if (page > 0)
            printer.newPage();
        const QSizeF size = document.pagePointSize(page);
        const QRectF area(QPointF(0, 0), printer.pageLayout().paintRectPixels(printer.resolution()).size());
        // The smaller ratio fits the whole page inside the area within the 0.2-inch margins,
        // keeping its shape.
        const double scale = qMin(area.width() / size.width(), area.height() / size.height());
        // Rendered at points / 72 * 300, so an A4 page of 595 by 842 points becomes about 2479 by
        // 3508 pixels, then drawn scaled into the area.
        painter.drawImage(QRectF(QPointF(0, 0), size * scale), document.render(page, (size / 72.0 * 300).toSize()));
    }
    // Ending the painter finishes the file before its size is read.
    painter.end();
    return QFileInfo(output).size();
}

QWidget* printWindow()
{
    // Matched by object name and visibility, so a window that has been closed does not count.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("PrintForm") && widget->isVisible())
            return widget;
    return nullptr;
}

// Takes a copy, so sorting leaves the caller's list alone; the median is element size / 2, the
// sixth of ten, and ms must not be empty.
void summary(const char* what, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    std::printf("%-52s runs %2zu  min %8.1f ms  median %8.1f ms  max %8.1f ms\n", what, ms.size(), ms.front(),
                ms[ms.size() / 2], ms.back());
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // atoi gives 0 for text that is not a number, and max raises that to 1.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    const int pages = argc > 2 ? std::max(1, atoi(argv[2])) : 10;

    // RTLD_NOW resolves every symbol at load, so an unresolved one fails here rather than at the
    // call; RTLD_LOCAL keeps the library's symbols out of later lookups.
    void* library = dlopen(VELLORIN_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    auto entry = library ? reinterpret_cast<PrintReportFunction>(dlsym(library, "PrintReport")) : nullptr;
    if (!entry) {
        // dlerror tells why either dlopen or dlsym failed.
        std::fprintf(stderr, "cannot load PrintReport from %s: %s\n", VELLORIN_LIBRARY_PATH, dlerror());
        return 1;
    }

    // Searched once; every run then builds the same report.
    const int lines = linesForPages(pages);
    const report::ReportTexts texts = textsWithLines(lines);
    std::printf("report: %d case lines, %d pages\n", lines, pages);
    // The bytes stay in utf8 for the whole loop, so the constData pointers handed to entry stay
    // valid; their order is the argument order.
    QList<QByteArray> utf8;
    for (const QString& s : {texts.title, texts.patientName, texts.sex, texts.mobilePhone, texts.age,
                             texts.identityNumber, texts.ethnicGroup, texts.homeAddress, texts.occupation,
                             texts.maritalStatus, texts.caseText, texts.printDate, texts.physicianName})
        utf8.append(s.toUtf8());

    std::vector<double> callReturn, windowReady, build;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        entry(utf8[0].constData(), utf8[1].constData(), utf8[2].constData(), utf8[3].constData(),
              utf8[4].constData(), utf8[5].constData(), utf8[6].constData(), utf8[7].constData(),
              utf8[8].constData(), utf8[9].constData(), utf8[10].constData(), utf8[11].constData(),
              utf8[12].constData());
        // This figure covers only the time until entry returns.
        callReturn.push_back(timer.nsecsElapsed() / 1e6);
        QWidget* window = nullptr;
        // Processes events until the window is visible, giving up after two minutes;
        // WaitForMoreEvents sleeps until an event arrives.
        while (!(window = printWindow()) && timer.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        windowReady.push_back(timer.nsecsElapsed() / 1e6);
        if (!window) {
            std::fprintf(stderr, "no print window after two minutes\n");
            return 1;
        }
        window->close();
        // Any deferred deletes still pending are carried out now, since control never goes back to
        // an event loop between runs.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // The build alone (DOCX and PDF) on this thread, for comparison.
        timer.restart();
        // Built on this thread with no window, to set against the two figures above.
        const report::ReportFiles files = report::ReportPrinter::CreateWordDocument(texts);
        build.push_back(timer.nsecsElapsed() / 1e6);
        QFile::remove(files.docxPath);
        QFile::remove(files.pdfPath);
    }
    summary("PrintReport call returns", callReturn);
    summary("PrintReport call to ready print window", windowReady);
    summary("build alone (DOCX + PDF)", build);

    {
        // raster.pdf is written into work and removed with it at the end of the block.
        QTemporaryDir work;
        const report::ReportFiles files = report::ReportPrinter::CreateWordDocument(texts);
        const qint64 vector = QFileInfo(files.pdfPath).size();
        const qint64 raster = rasterJobBytes(files.pdfPath, work.filePath(QStringLiteral("raster.pdf")));
        std::printf("print job of %d pages: the PDF itself %lld bytes; as 300-dpi pictures %lld bytes\n",
                    pagesOf(files.pdfPath), static_cast<long long>(vector), static_cast<long long>(raster));
        QFile::remove(files.docxPath);
        QFile::remove(files.pdfPath);
    }

    // One field of unbroken text: the build must grow linearly with it.
    const QString unit = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    for (int kilobytes : {64, 128, 256, 512, 1024}) {
        report::ReportTexts longText = textsWithLines(0);
        // 1024 * KB characters of the 62-character unit, with one extra repeat so the cut never
        // falls short; 64 KB gives 1058 repeats, 65596 characters, cut to 65536.
        longText.caseText = unit.repeated(kilobytes * 1024 / unit.size() + 1).left(kilobytes * 1024);
        std::vector<double> ms;
        int longPages = 0;
        // Fewer runs for these large builds: runs / 5, at least 1, so 10 runs give 2.
        for (int run = 0; run < std::max(1, runs / 5); ++run) {
            QElapsedTimer timer;
            timer.start();
            const report::ReportFiles files = report::ReportPrinter::CreateWordDocument(longText);
            ms.push_back(timer.nsecsElapsed() / 1e6);
            // The page count printed is the one from the last run.
            longPages = pagesOf(files.pdfPath);
            QFile::remove(files.docxPath);
            QFile::remove(files.pdfPath);
        }
        // Kept in a named array so that its constData stays valid during summary.
        const QByteArray what = QStringLiteral("build, one unbroken field of %1 KB (%2 pages)")
                                    .arg(kilobytes)
                                    .arg(longPages)
                                    .toUtf8();
        summary(what.constData(), ms);
    }

    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty()) {
        std::printf("LibreOffice: soffice not installed, comparison skipped\n");
        // Without soffice the comparison is skipped and the run still succeeds.
        return 0;
    }
    QTemporaryDir work;
    const report::ReportFiles files = report::ReportPrinter::CreateWordDocument(texts);
    const QString docx = work.filePath(QStringLiteral("report.docx"));
    // Copied under a fixed name in work, so the conversion writes report.pdf there.
    QFile::copy(files.docxPath, docx);
    QFile::remove(files.docxPath);
    QFile::remove(files.pdfPath);
    // A profile folder inside work, given as a file URL, keeps the conversions away from the
    // user's own profile.
    const QString profile = QUrl::fromLocalFile(work.filePath(QStringLiteral("profile"))).toString();
    std::vector<double> converted;
    double cold = 0;
    // At least 3 timed conversions; the loop runs once more, from 0 through officeRuns, and the
    // first is reported apart.
    const int officeRuns = std::max(3, runs / 3);
    for (int run = 0; run <= officeRuns; ++run) {
        QProcess office;
        QElapsedTimer timer;
        timer.start();
        office.start(soffice, {QStringLiteral("-env:UserInstallation=") + profile, QStringLiteral("--headless"),
                               QStringLiteral("--convert-to"), QStringLiteral("pdf"), QStringLiteral("--outdir"),
                               work.path(), docx});
        // Five minutes per conversion; a timeout or a nonzero exit ends the run with soffice's
        // error output.
        if (!office.waitForFinished(300000) || office.exitCode() != 0) {
            std::fprintf(stderr, "soffice failed: %s\n", office.readAllStandardError().constData());
            return 1;
        }
        const double ms = timer.nsecsElapsed() / 1e6;
        if (run == 0)
            cold = ms;  // creates its profile first
        else
            converted.push_back(ms);
    }
    std::printf("%-52s runs  1  %8.1f ms\n", "LibreOffice DOCX to PDF, new profile", cold);
    summary("LibreOffice DOCX to PDF (soffice --headless)", converted);
    // LibreOffice's page count, to set against the pages asked for.
    std::printf("LibreOffice's PDF: %d pages\n", pagesOf(work.filePath(QStringLiteral("report.pdf"))));
    return 0;
}
