#include "report_printer.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfDocument>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTemporaryFile>

#include <cstdio>

#if QM_REPORT_CUPS
#include <cups/cups.h>

#include <chrono>
#include <thread>
#endif

#include "docx_package.h"
#include "report_document.h"
#include "report_lifetime.h"
#include "report_pdf.h"

namespace report {
namespace {

// The title a queue sees; queues that name their files by it want ASCII.
constexpr char kJobTitle[] = "case-report";

// A fresh file of this process's own report folder, created empty so that
// no other report can take its name.  The folder is closed to other users
// and goes away with the process, so no patient data is left behind.
QString reserveTemporaryFile(const QString& suffix, QString* error)
{
    const QString folder = lifetime::process_folder(error);
    if (folder.isEmpty())
        return {};
    QTemporaryFile file(folder + QStringLiteral("/qm-report-XXXXXX") + suffix);
    file.setAutoRemove(false);
    if (!file.open()) {
        *error = QStringLiteral("无法在临时文件夹“%1”中创建文件：%2").arg(folder, file.errorString());
        return {};
    }
    return file.fileName();
}

void writeLine(const QString& line)
{
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

QString describe(QPdfDocument::Error error)
{
    switch (error) {
    case QPdfDocument::Error::FileNotFound: return QStringLiteral("文件不存在");
    case QPdfDocument::Error::InvalidFileFormat: return QStringLiteral("文件不是有效的PDF");
    case QPdfDocument::Error::IncorrectPassword: return QStringLiteral("文件受密码保护");
    case QPdfDocument::Error::UnsupportedSecurityScheme: return QStringLiteral("不支持文件的加密方式");
    case QPdfDocument::Error::DataNotYetAvailable: return QStringLiteral("文件尚未读完");
    default: return QStringLiteral("未知错误");
    }
}

PrintResult failure(const QString& message)
{
    return PrintResult{false, message};
}

#if QM_REPORT_CUPS

QString cupsError()
{
    return QString::fromUtf8(cupsLastErrorString());
}

// How a job that the queue accepted ended.
// Whether the queue is stopped, and what it says about it.
bool queueStopped(const QByteArray& queue, QString* message)
{
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.constData(), nullptr);
    if (!dest)
        return false;
    const char* state = cupsGetOption("printer-state", dest->num_options, dest->options);
    const bool stopped = state && QByteArray(state).toInt() == IPP_PSTATE_STOPPED;
    if (const char* text = cupsGetOption("printer-state-message", dest->num_options, dest->options))
        *message = QString::fromUtf8(text);
    cupsFreeDests(1, dest);
    return stopped;
}

PrintResult followJob(const QByteArray& queue, int job)
{
    const QByteArray uri = QByteArrayLiteral("ipp://localhost/jobs/") + QByteArray::number(job);
    static const char* const wanted[] = {"job-state", "job-state-reasons", "job-printer-state-message"};
    for (;;) {
        ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.constData());
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
        ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr, wanted);
        ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
        if (!response || cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
            ippDelete(response);
            return failure(QStringLiteral("无法查询打印作业%1的状态：%2").arg(job).arg(cupsError()));
        }
        ipp_attribute_t* stateAttribute = ippFindAttribute(response, "job-state", IPP_TAG_ENUM);
        const int state = stateAttribute ? ippGetInteger(stateAttribute, 0) : IPP_JSTATE_PENDING;
        QString message;
        if (ipp_attribute_t* text = ippFindAttribute(response, "job-printer-state-message", IPP_TAG_TEXT))
            message = QString::fromUtf8(ippGetString(text, 0, nullptr));
        QStringList reasons;
        if (ipp_attribute_t* keywords = ippFindAttribute(response, "job-state-reasons", IPP_TAG_KEYWORD))
            for (int i = 0; i < ippGetCount(keywords); ++i)
                reasons.append(QString::fromUtf8(ippGetString(keywords, i, nullptr)));
        ippDelete(response);
        const QString why = message.isEmpty() ? reasons.join(QStringLiteral(", ")) : message;
        switch (state) {
        case IPP_JSTATE_COMPLETED:
            return PrintResult{true, {}};
        case IPP_JSTATE_ABORTED:
            return failure(QStringLiteral("打印作业%1已中止：%2").arg(job).arg(why));
        case IPP_JSTATE_CANCELED:
            return failure(QStringLiteral("打印作业%1已取消：%2").arg(job).arg(why));
        default:
            break;
        }
        // A job that is held, or waits for a stopped printer, would keep the
        // window waiting without end; it is taken back, so that a later try
        // cannot print the report twice.
        QString queueMessage;
        if (state == IPP_JSTATE_HELD || state == IPP_JSTATE_STOPPED || queueStopped(queue, &queueMessage)) {
            cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.constData(), job, 0);
            return failure(QStringLiteral("打印机“%1”已停止，打印作业%2已撤回%3")
                               .arg(QString::fromUtf8(queue))
                               .arg(job)
                               .arg(queueMessage.isEmpty() ? QString() : QStringLiteral("：") + queueMessage));
        }
        // The host is quitting: nobody would see the outcome any more.
        if (lifetime::abandoned())
            return failure(QStringLiteral("程序正在退出"));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

// Hands the PDF itself to the queue, as vector pages, and follows the job
// to its end: only a completed job counts as printed.
PrintResult printThroughCups(const QString& pdfPath, const QString& printerName)
{
    const QByteArray wantedName = printerName.toUtf8();
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, printerName.isEmpty() ? nullptr : wantedName.constData(),
                                         nullptr);
    if (!dest)
        return failure(printerName.isEmpty() ? QStringLiteral("没有默认打印机")
                                             : QStringLiteral("打印机“%1”不存在").arg(printerName));
    const QByteArray queue(dest->name);
    // The queue's own settings (lpoptions) apply, with one copy.
    int optionCount = 0;
    cups_option_t* options = nullptr;
    for (int i = 0; i < dest->num_options; ++i)
        optionCount = cupsAddOption(dest->options[i].name, dest->options[i].value, optionCount, &options);
    cupsFreeDests(1, dest);
    optionCount = cupsAddOption("copies", "1", optionCount, &options);

    const int job = cupsCreateJob(CUPS_HTTP_DEFAULT, queue.constData(), kJobTitle, optionCount, options);
    cupsFreeOptions(optionCount, options);
    if (job == 0)
        return failure(cupsError());

    QFile pdf(pdfPath);
    if (!pdf.open(QIODevice::ReadOnly)) {
        cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.constData(), job, 0);
        return failure(QStringLiteral("无法读取PDF文件“%1”：%2").arg(pdfPath, pdf.errorString()));
    }
    if (cupsStartDocument(CUPS_HTTP_DEFAULT, queue.constData(), job, "case-report.pdf", CUPS_FORMAT_PDF, 1)
        != HTTP_STATUS_CONTINUE) {
        const QString why = cupsError();
        cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.constData(), job, 0);
        return failure(why);
    }
    bool sent = true;
    while (sent && !pdf.atEnd()) {
        const QByteArray chunk = pdf.read(1 << 16);
        sent = !chunk.isEmpty()
               && cupsWriteRequestData(CUPS_HTTP_DEFAULT, chunk.constData(), size_t(chunk.size())) == HTTP_STATUS_CONTINUE;
    }
    const ipp_status_t finished = cupsFinishDocument(CUPS_HTTP_DEFAULT, queue.constData());
    if (!sent || finished > IPP_STATUS_OK_CONFLICTING) {
        const QString why = sent ? cupsError() : QStringLiteral("无法把PDF文件送到打印机“%1”").arg(printerName);
        cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.constData(), job, 0);
        return failure(why);
    }
    return followJob(queue, job);
}

#else  // no CUPS: the toolkit's printing

// The resolution at which a page is rendered for the printer.
constexpr double kPrintDotsPerInch = 300;

QPageLayout::Orientation orientationOf(QSizeF page)
{
    return page.width() > page.height() ? QPageLayout::Landscape : QPageLayout::Portrait;
}

PrintResult printThroughToolkit(const QPdfDocument& document, const QString& printerName)
{
    const QPrinterInfo target = printerName.isEmpty() ? QPrinterInfo::defaultPrinter()
                                                      : QPrinterInfo::printerInfo(printerName);
    if (target.isNull())
        return failure(printerName.isEmpty() ? QStringLiteral("没有默认打印机")
                                             : QStringLiteral("打印机“%1”不存在").arg(printerName));

    QPrinter printer(target, QPrinter::HighResolution);
    if (!printer.isValid())
        return failure(QStringLiteral("打印机“%1”无法使用").arg(target.printerName()));
    printer.setCopyCount(1);
    printer.setDocName(QString::fromLatin1(kJobTitle));
    printer.setPageMargins(QMarginsF(0.2, 0.2, 0.2, 0.2), QPageLayout::Inch);
    printer.setPageOrientation(orientationOf(document.pagePointSize(0)));

    QPainter painter;
    if (!painter.begin(&printer))
        return failure(QStringLiteral("打印机“%1”拒绝了打印作业").arg(target.printerName()));
    for (int page = 0; page < document.pageCount(); ++page) {
        const QSizeF pageSize = document.pagePointSize(page);
        if (page > 0) {
            printer.setPageOrientation(orientationOf(pageSize));
            if (!printer.newPage()) {
                printer.abort();
                painter.end();
                return failure(QStringLiteral("打印机“%1”无法开始新的一页").arg(target.printerName()));
            }
        }
        // The page is fitted into the printable area, centred.
        const QRectF area(QPointF(0, 0), printer.pageLayout().paintRectPixels(printer.resolution()).size());
        const double scale = qMin(area.width() / pageSize.width(), area.height() / pageSize.height());
        QRectF placed(QPointF(0, 0), pageSize * scale);
        placed.moveCenter(area.center());
        const QSize pixels = (pageSize / 72.0 * kPrintDotsPerInch).toSize();
        const QImage image = document.render(page, pixels);
        if (image.isNull()) {
            printer.abort();
            painter.end();
            return failure(QStringLiteral("PDF文件第%1页无法渲染").arg(page + 1));
        }
        painter.drawImage(placed, image);
    }
    if (!painter.end() || printer.printerState() == QPrinter::Error)
        return failure(QStringLiteral("打印机“%1”未能完成打印作业").arg(target.printerName()));
    return PrintResult{true, {}};
}

#endif

}  // namespace

ReportFiles ReportPrinter::CreateWordDocument(const ReportTexts& texts)
{
    QString error;
    ReportFiles files;
    const auto fail = [&] {
        writeLine(QStringLiteral("创建文档时发生错误: ") + error);
        // Nobody would ever delete half-made files under names no one keeps.
        if (!files.docxPath.isEmpty())
            QFile::remove(files.docxPath);
        if (!files.pdfPath.isEmpty())
            QFile::remove(files.pdfPath);
        return ReportFiles{};
    };

    files.docxPath = reserveTemporaryFile(QStringLiteral(".docx"), &error);
    if (files.docxPath.isEmpty())
        return fail();
    files.pdfPath = reserveTemporaryFile(QStringLiteral(".pdf"), &error);
    if (files.pdfPath.isEmpty())
        return fail();

    const Body body = BuildBody(texts);
    const QByteArray document = document_xml(body, &error);
    if (document.isEmpty())
        return fail();
    const QList<PackageEntry> entries = {
        {QStringLiteral("[Content_Types].xml"), content_types_xml()},
        {QStringLiteral("_rels/.rels"), package_relationships_xml()},
        {QStringLiteral("word/document.xml"), document},
        {QStringLiteral("word/_rels/document.xml.rels"), document_relationships_xml()},
        {QStringLiteral("word/footer1.xml"), footer_xml()},
    };
    if (!write_package(files.docxPath, entries, &error))
        return fail();
    if (!write_pdf(files.pdfPath, body, texts.title, &error))
        return fail();
    return files;
}

PrintResult ReportPrinter::PrintReport(const QString& pdfPath, const QString& printerName)
{
    QPdfDocument document;
    const QPdfDocument::Error loaded = document.load(pdfPath);
    if (loaded != QPdfDocument::Error::None)
        return failure(QStringLiteral("无法打开PDF文件“%1”：%2").arg(pdfPath, describe(loaded)));
    if (document.pageCount() < 1)
        return failure(QStringLiteral("PDF文件“%1”没有页面").arg(pdfPath));

#if QM_REPORT_CUPS
    document.close();
    const PrintResult result = printThroughCups(pdfPath, printerName);
#else
    const PrintResult result = printThroughToolkit(document, printerName);
#endif
    if (!result.ok)
        return result;
    writeLine(QStringLiteral("PDF file printed successfully."));
    return PrintResult{true, {}};
}

}  // namespace report
