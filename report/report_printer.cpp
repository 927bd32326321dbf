#include "report_printer.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfDocument>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSet>
#include <QTemporaryFile>
#include <QUrl>

#include <cstdio>

#if QM_REPORT_CUPS
#include <cups/cups.h>

#include <iterator>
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

// How often a followed job is looked at.
constexpr std::chrono::milliseconds kPollInterval{200};
// How long one request to the print service may go unanswered.
constexpr int kRequestTimeoutMs = 10000;

// The service's words for the last request that failed.
QString cupsError()
{
    return ReportPrinter::ServiceReason(QString::fromUtf8(cupsLastErrorString()));
}

// The print's own connection to the print service.  When the service
// restarts, the connection is dropped and opened again at the next request.
class Connection {
public:
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { drop(); }

    // Null with the reason in error while the service cannot be reached.
    http_t* get(QString* error)
    {
        if (!http_) {
            http_ = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, kRequestTimeoutMs,
                                 nullptr);
            if (!http_) {
                *error = QStringLiteral("无法连接打印服务");
                return nullptr;
            }
            // A request the service does not answer in time fails, rather
            // than keeping the print waiting without end.
            httpSetTimeout(http_, kRequestTimeoutMs / 1000.0, nullptr, nullptr);
        }
        return http_;
    }

    void drop()
    {
        if (http_)
            httpClose(http_);
        http_ = nullptr;
    }

private:
    http_t* http_ = nullptr;
};

// The service's words for a request it did not answer; its library may name
// no reason at all for a request that timed out.
QString noAnswer(const QString& error)
{
    const QString said = error.trimmed();
    if (said.isEmpty() || said == QLatin1String("Success") || said == QLatin1String("successful-ok"))
        return QStringLiteral("打印服务没有回应");
    return QStringLiteral("打印服务没有回应（%1）").arg(said);
}

// The address of a queue.  Queue names may be Chinese: the name goes into
// the address percent-encoded, as an address must carry it.
QByteArray queueUri(const QByteArray& queue)
{
    return QByteArrayLiteral("ipp://localhost/printers/") + QUrl::toPercentEncoding(QString::fromUtf8(queue));
}

QByteArray jobUri(int job)
{
    return QByteArrayLiteral("ipp://localhost/jobs/") + QByteArray::number(job);
}

// What the print service says about a job and its queue.
struct JobStatus {
    int state = IPP_JSTATE_PENDING;
    bool queueStopped = false;
    bool finishing = false;  // the printer has every byte and finishes a job
    QString jobMessage;      // the printer's message for this job
    QString queueMessage;    // the printer's message
    QStringList reasons;     // the job's state reasons
    QByteArray progress;     // what changes only while the job or its queue moves

    // The service's own words for why the job does not move.
    QString reason() const
    {
        if (!jobMessage.isEmpty())
            return ReportPrinter::ServiceReason(jobMessage);
        if (!queueMessage.isEmpty())
            return ReportPrinter::ServiceReason(queueMessage);
        QStringList said = reasons;
        said.removeAll(QStringLiteral("none"));
        return ReportPrinter::ServiceReason(said.join(QStringLiteral(", ")));
    }
};

enum class Answer { Given, Unanswered, Refused };

QString textOf(ipp_t* response, const char* name)
{
    ipp_attribute_t* attribute = ippFindAttribute(response, name, IPP_TAG_ZERO);
    if (!attribute)
        return {};
    QStringList values;
    for (int i = 0; i < ippGetCount(attribute); ++i) {
        switch (ippGetValueTag(attribute)) {
        case IPP_TAG_INTEGER:
        case IPP_TAG_ENUM:
            values.append(QString::number(ippGetInteger(attribute, i)));
            break;
        default:
            values.append(QString::fromUtf8(ippGetString(attribute, i, nullptr)));
            break;
        }
    }
    return values.join(QLatin1Char(','));
}

// One request over the connection.  No answer at all means the service is
// away (restarting) or hangs, and error says so; an answer with an error
// status is the service's word, its status in refusal.
Answer ask(Connection& connection, ipp_t* request, ipp_t** response, QString* error,
           ipp_status_t* refusal = nullptr)
{
    http_t* http = connection.get(error);
    if (!http) {
        ippDelete(request);
        return Answer::Unanswered;
    }
    *response = cupsDoRequest(http, request, "/");
    const ipp_status_t status = cupsLastError();
    if (*response && status <= IPP_STATUS_OK_CONFLICTING)
        return Answer::Given;
    *error = QString::fromUtf8(cupsLastErrorString());
    const bool away = !*response || status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE || status == IPP_STATUS_ERROR_BUSY
                      || status == IPP_STATUS_ERROR_TEMPORARY;
    ippDelete(*response);
    *response = nullptr;
    if (away) {
        *error = noAnswer(*error);
        connection.drop();
        return Answer::Unanswered;
    }
    *error = ReportPrinter::ServiceReason(*error);
    if (refusal)
        *refusal = status;
    return Answer::Refused;
}

ipp_t* newRequest(ipp_op_t operation, const char* uriName, const QByteArray& uri)
{
    ipp_t* request = ippNewRequest(operation);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, uriName, nullptr, uri.constData());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    return request;
}

Answer askJobState(Connection& connection, int job, JobStatus* status, QString* error, ipp_status_t* refusal = nullptr)
{
    static const char* const jobWanted[] = {"job-state", "job-state-reasons", "job-printer-state-message",
                                            "job-impressions-completed", "job-media-sheets-completed",
                                            "job-media-progress"};
    // A printer's messages come and go while it retries; the job's state
    // and its pages show it moving.
    static const char* const jobProgress[] = {"job-state", "job-impressions-completed", "job-media-sheets-completed",
                                              "job-media-progress"};
    // Asked by the job's own address: no queue name on the way.
    ipp_t* request = newRequest(IPP_OP_GET_JOB_ATTRIBUTES, "job-uri", jobUri(job));
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", int(std::size(jobWanted)),
                  nullptr, jobWanted);
    ipp_t* response = nullptr;
    const Answer answer = ask(connection, request, &response, error, refusal);
    if (answer != Answer::Given)
        return answer;
    if (ipp_attribute_t* state = ippFindAttribute(response, "job-state", IPP_TAG_ENUM))
        status->state = ippGetInteger(state, 0);
    status->jobMessage = textOf(response, "job-printer-state-message");
    status->reasons = textOf(response, "job-state-reasons").split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const char* name : jobProgress)
        status->progress += textOf(response, name).toUtf8() + '\n';
    ippDelete(response);
    return Answer::Given;
}

Answer askJob(Connection& connection, const QByteArray& queue, int job, JobStatus* status, QString* error,
              ipp_status_t* refusal)
{
    Answer answer = askJobState(connection, job, status, error, refusal);
    if (answer != Answer::Given)
        return answer;

    static const char* const queueWanted[] = {"printer-state", "printer-state-message", "printer-state-reasons",
                                              "printer-state-change-time"};
    ipp_t* request = newRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, "printer-uri", queueUri(queue));
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", int(std::size(queueWanted)),
                  nullptr, queueWanted);
    ipp_t* response = nullptr;
    answer = ask(connection, request, &response, error, refusal);
    if (answer != Answer::Given)
        return answer;
    if (ipp_attribute_t* state = ippFindAttribute(response, "printer-state", IPP_TAG_ENUM))
        status->queueStopped = ippGetInteger(state, 0) == IPP_PSTATE_STOPPED;
    status->queueMessage = textOf(response, "printer-state-message");
    // The printer took the whole of a job and finishes it: it is working,
    // however long it takes.
    status->finishing = textOf(response, "printer-state-reasons")
                            .split(QLatin1Char(','))
                            .contains(QLatin1String("cups-waiting-for-job-completed"));
    // The queue moving on (another job finishing ahead of this one, the
    // printer coming back) is progress too.
    status->progress += textOf(response, "printer-state-change-time").toUtf8();
    ippDelete(response);
    return Answer::Given;
}

// How taking a job back ended.
enum class Withdrawal { Withdrawn, Printed, Unsure };

void cancelJob(Connection& connection, int job)
{
    QString error;
    ipp_t* response = nullptr;
    ipp_t* request = newRequest(IPP_OP_CANCEL_JOB, "job-uri", jobUri(job));
    if (ask(connection, request, &response, &error) == Answer::Given)
        ippDelete(response);
}

// Takes the job back from its queue and makes sure it is gone: only a job
// that the service reports ended unprinted counts as withdrawn.
Withdrawal withdraw(Connection& connection, int job)
{
    // Refused for a job that has ended meanwhile: its state tells.
    cancelJob(connection, job);
    QString error;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kRequestTimeoutMs);
    for (;;) {
        JobStatus status;
        if (askJobState(connection, job, &status, &error) != Answer::Given)
            return Withdrawal::Unsure;
        switch (status.state) {
        case IPP_JSTATE_COMPLETED: return Withdrawal::Printed;
        case IPP_JSTATE_CANCELED:
        case IPP_JSTATE_ABORTED: return Withdrawal::Withdrawn;
        default: break;
        }
        // A job the printer is working on ends once its programs have
        // stopped.
        if (Clock::now() >= deadline)
            return Withdrawal::Unsure;
        std::this_thread::sleep_for(kPollInterval);
    }
}

// The outcome of a print whose job may still come out of the printer.
PrintResult unknown(const QString& why, int job, const QByteArray& queue)
{
    PrintResult result;
    result.unknown = true;
    result.message = QStringLiteral("%1。打印作业%2可能仍在打印机“%3”的队列中，稍后会打印出来；"
                                    "请先查看打印机，再决定是否重新打印。")
                         .arg(why)
                         .arg(job)
                         .arg(QString::fromUtf8(queue));
    return result;
}

// A job its queue holds until it is released there: it is no failure, and
// printing again would give a second copy.
PrintResult heldInQueue(int job, const QByteArray& queue)
{
    PrintResult result;
    result.held = true;
    result.message = QStringLiteral("打印作业%1在打印机“%2”的队列中等待放行，放行后才会打印出来；"
                                    "请到打印机上放行，不要重新打印。")
                         .arg(job)
                         .arg(QString::fromUtf8(queue));
    return result;
}

// A failure for a job that is to be withdrawn first: said only once the
// job is gone for certain.
PrintResult failAfterWithdrawing(Connection& connection, int job, const QByteArray& queue, const QString& why)
{
    switch (withdraw(connection, job)) {
    case Withdrawal::Withdrawn: return failure(why);
    case Withdrawal::Printed: return PrintResult{true, {}};
    case Withdrawal::Unsure: break;
    }
    return unknown(QStringLiteral("%1，打印作业%2没能撤回").arg(why).arg(job), job, queue);
}

// Follows a job the queue has accepted to its end.  Only a completed job
// counts as printed.  A job that ends otherwise is a failure; so is one
// without progress for the stall limit that could be taken back, so that a
// later try cannot print the report twice.  A job that the service holds,
// or whose service stops answering, is left in its queue and its outcome
// reported as unknown.
PrintResult followJob(Connection& connection, const QByteArray& queue, int job, const PrintStop& stop)
{
    using Clock = std::chrono::steady_clock;
    QByteArray lastProgress;
    QSet<QString> messagesSeen;
    Clock::time_point lastChange = Clock::now();
    for (;;) {
        if (stop.requested()) {
            // Nobody waits for the outcome any more.
            cancelJob(connection, job);
            return failure(QStringLiteral("打印作业%1已取消").arg(job));
        }
        // The host is quitting: nobody would see the outcome any more.
        if (lifetime::abandoned())
            return failure(QStringLiteral("程序正在退出"));

        JobStatus status;
        QString error;
        ipp_status_t refusal = IPP_STATUS_OK;
        const Answer answer = askJob(connection, queue, job, &status, &error, &refusal);
        if (answer == Answer::Refused)
            return unknown(QStringLiteral("无法查询打印作业%1的状态（%2）").arg(job).arg(error), job, queue);
        if (answer == Answer::Given) {
            switch (status.state) {
            case IPP_JSTATE_COMPLETED:
                return PrintResult{true, {}};
            case IPP_JSTATE_ABORTED:
                return failure(QStringLiteral("打印作业%1已中止：%2").arg(job).arg(status.reason()));
            case IPP_JSTATE_CANCELED:
                return failure(QStringLiteral("打印作业%1已取消：%2").arg(job).arg(status.reason()));
            default:
                break;
            }
            // Held by its queue (one that prints only what is released at
            // the printer, or a job held until later): it waits for someone
            // to release it, which no waiting here brings about.  Said at
            // once, and never taken back.  A job still arriving is held for
            // a moment only.
            if (status.state == IPP_JSTATE_HELD && !status.reasons.contains(QLatin1String("job-incoming")))
                return heldInQueue(job, queue);
            // A stopped printer would keep the window waiting without end.
            if (status.state == IPP_JSTATE_STOPPED || status.queueStopped)
                return failAfterWithdrawing(
                    connection, job, queue,
                    QStringLiteral("打印机“%1”已停止，打印作业%2已撤回%3")
                        .arg(QString::fromUtf8(queue))
                        .arg(job)
                        .arg(status.queueMessage.isEmpty()
                                 ? QString()
                                 : QStringLiteral("：") + ReportPrinter::ServiceReason(status.queueMessage)));
            bool moved = status.finishing || status.progress != lastProgress;
            for (const QString& message : {status.jobMessage, status.queueMessage})
                if (!message.isEmpty() && !messagesSeen.contains(message)) {
                    messagesSeen.insert(message);
                    moved = true;
                }
            if (moved) {
                lastProgress = status.progress;
                lastChange = Clock::now();
            }
        }
        // Away, as while it restarts, or hanging: the job waits in its queue
        // meanwhile, and the silence is no progress.
        const std::chrono::milliseconds limit = ReportPrinter::stall_limit();
        if (Clock::now() - lastChange >= limit) {
            if (answer == Answer::Unanswered)
                return unknown(error, job, queue);
            QString reason = status.reason();
            if (reason.isEmpty())
                reason = QStringLiteral("打印机在%1秒内没有任何进展")
                             .arg(std::chrono::duration_cast<std::chrono::seconds>(limit).count());
            return failAfterWithdrawing(connection, job, queue, reason);
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

// The queue a print goes to, with the settings the user keeps for it: null
// with the reason in error when there is none or the service does not say.
cups_dest_t* findQueue(Connection& connection, const QString& printerName, QString* error)
{
    // Asked first by a request of bounded time: the library's own look-up
    // waits minutes for a service that hangs and then blames the printer.
    ipp_t* response = nullptr;
    ipp_status_t refusal = IPP_STATUS_OK;
    QString said;
    ipp_t* request = printerName.isEmpty()
                         ? ippNewRequest(IPP_OP_CUPS_GET_DEFAULT)
                         : newRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, "printer-uri", queueUri(printerName.toUtf8()));
    static const char* const wanted[] = {"printer-name"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", int(std::size(wanted)),
                  nullptr, wanted);
    switch (ask(connection, request, &response, &said, &refusal)) {
    case Answer::Unanswered:
        *error = printerName.isEmpty() ? said : QStringLiteral("%1，打印机“%2”无法使用").arg(said, printerName);
        return nullptr;
    case Answer::Refused:
        // Without a default queue of the service's the user's own may
        // still name one.
        if (refusal == IPP_STATUS_ERROR_NOT_FOUND && !printerName.isEmpty()) {
            *error = QStringLiteral("打印机“%1”不存在").arg(printerName);
            return nullptr;
        }
        break;
    case Answer::Given:
        ippDelete(response);
        break;
    }
    http_t* http = connection.get(error);
    if (!http)
        return nullptr;
    const QByteArray wantedName = printerName.toUtf8();
    cups_dest_t* dest = cupsGetNamedDest(http, printerName.isEmpty() ? nullptr : wantedName.constData(), nullptr);
    if (!dest)
        *error = printerName.isEmpty() ? QStringLiteral("没有默认打印机")
                                       : QStringLiteral("打印机“%1”不存在").arg(printerName);
    return dest;
}

InstalledPrinters listThroughCups()
{
    InstalledPrinters printers;
    Connection connection;
    if (!connection.get(&printers.error))
        return printers;
    // A request of bounded time first: the library's own listing waits
    // long for a service that hangs and then gives no reason.
    ipp_t* response = nullptr;
    QString said;
    switch (ask(connection, ippNewRequest(IPP_OP_CUPS_GET_DEFAULT), &response, &said)) {
    case Answer::Unanswered:
        printers.error = said;
        return printers;
    case Answer::Given:
        ippDelete(response);
        break;
    case Answer::Refused:  // no default queue
        break;
    }
    http_t* http = connection.get(&printers.error);
    if (!http)
        return printers;
    // The queues that a job is handed to, as CUPS lists them; instances of
    // a queue are the same printer.
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(http, &dests);
    for (int i = 0; i < count; ++i) {
        if (dests[i].instance)
            continue;
        const QString name = QString::fromUtf8(dests[i].name);
        printers.names.append(name);
        if (dests[i].is_default)
            printers.defaultName = name;
    }
    cupsFreeDests(count, dests);
    return printers;
}

// Hands the PDF itself to the queue, as vector pages, and follows the job
// to its end.
PrintResult printThroughCups(const QString& pdfPath, const QString& printerName, const PrintStop& stop)
{
    Connection connection;
    QString error;
    if (!connection.get(&error))
        return failure(printerName.isEmpty() ? error : QStringLiteral("%1，打印机“%2”无法使用").arg(error, printerName));
    cups_dest_t* dest = findQueue(connection, printerName, &error);
    if (!dest)
        return failure(error);
    const QByteArray queue(dest->name);
    // The queue's own settings (lpoptions) apply, with one copy.
    int optionCount = 0;
    cups_option_t* options = nullptr;
    for (int i = 0; i < dest->num_options; ++i)
        optionCount = cupsAddOption(dest->options[i].name, dest->options[i].value, optionCount, &options);
    cupsFreeDests(1, dest);
    optionCount = cupsAddOption("copies", "1", optionCount, &options);

    http_t* http = connection.get(&error);
    if (!http) {
        cupsFreeOptions(optionCount, options);
        return failure(error);
    }
    const int job = cupsCreateJob(http, queue.constData(), kJobTitle, optionCount, options);
    cupsFreeOptions(optionCount, options);
    if (job == 0)
        return failure(cupsError());

    QFile pdf(pdfPath);
    if (!pdf.open(QIODevice::ReadOnly))
        return failAfterWithdrawing(connection, job, queue,
                                    QStringLiteral("无法读取PDF文件“%1”：%2").arg(pdfPath, pdf.errorString()));
    if (cupsStartDocument(http, queue.constData(), job, "case-report.pdf", CUPS_FORMAT_PDF, 1)
        != HTTP_STATUS_CONTINUE) {
        const QString why = cupsError();
        connection.drop();
        return failAfterWithdrawing(connection, job, queue, why);
    }
    bool sent = true;
    while (sent && !pdf.atEnd()) {
        const QByteArray chunk = pdf.read(1 << 16);
        sent = !chunk.isEmpty()
               && cupsWriteRequestData(http, chunk.constData(), size_t(chunk.size())) == HTTP_STATUS_CONTINUE;
    }
    const ipp_status_t finished = cupsFinishDocument(http, queue.constData());
    if (!sent || finished > IPP_STATUS_OK_CONFLICTING) {
        const QString why = sent ? cupsError() : QStringLiteral("无法把PDF文件送到打印机“%1”").arg(printerName);
        // The half-sent request leaves the connection unusable.
        connection.drop();
        return failAfterWithdrawing(connection, job, queue, why);
    }
    return followJob(connection, queue, job, stop);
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

namespace {

// The print service's common reasons, by words that its messages and its
// state keywords use (in lower case), in the order they are looked for.
struct ReasonWords {
    const char* words;
    const char* chinese;
};
constexpr ReasonWords kServiceReasons[] = {
    {"media-empty", "打印机缺纸"},
    {"media-needed", "打印机缺纸"},
    {"out of paper", "打印机缺纸"},
    {"paper out", "打印机缺纸"},
    {"out of media", "打印机缺纸"},
    {"media empty", "打印机缺纸"},
    {"tray empty", "打印机缺纸"},
    {"offline", "打印机离线或没有响应"},
    {"not connected", "打印机离线或没有响应"},
    {"not responding", "打印机离线或没有响应"},
    {"unable to connect", "打印机离线或没有响应"},
    {"connection refused", "打印机离线或没有响应"},
    {"connecting-to-device", "打印机离线或没有响应"},
    {"waiting for printer to become available", "打印机离线或没有响应"},
    {"held", "打印作业被挂起"},
    {"hold-", "打印作业被挂起"},
    {"on hold", "打印作业被挂起"},
    {"stopped", "打印机已停止"},
    {"paused", "打印机已停止"},
    {"not accepting", "打印机不接受打印作业"},
    {"may not exist", "打印机不存在或暂时无法使用"},
    {"does not exist", "打印机不存在或暂时无法使用"},
    {"not found", "打印机不存在或暂时无法使用"},
    {"not-found", "打印机不存在或暂时无法使用"},
    {"unavailable", "打印机不存在或暂时无法使用"},
};

}  // namespace

QString ReportPrinter::ServiceReason(const QString& said)
{
    const QString words = said.trimmed();
    // Already in Chinese: the service speaks the user's language.
    for (const QChar c : words)
        if (c.script() == QChar::Script_Han)
            return words;
    const QString lower = words.toLower();
    for (const ReasonWords& reason : kServiceReasons)
        if (lower.contains(QLatin1String(reason.words)))
            return QStringLiteral("%1（%2）").arg(QString::fromUtf8(reason.chinese), words);
    return words;
}

namespace {
std::atomic<std::chrono::milliseconds::rep> g_stallLimit{
    std::chrono::duration_cast<std::chrono::milliseconds>(ReportPrinter::kStallLimit).count()};
}  // namespace

std::chrono::milliseconds ReportPrinter::stall_limit()
{
    return std::chrono::milliseconds(g_stallLimit.load());
}

void ReportPrinter::set_stall_limit(std::chrono::milliseconds limit)
{
    g_stallLimit.store(limit.count());
}

InstalledPrinters ReportPrinter::ListPrinters()
{
#if QM_REPORT_CUPS
    return listThroughCups();
#else
    return InstalledPrinters{QPrinterInfo::availablePrinterNames(), QPrinterInfo::defaultPrinterName(), {}};
#endif
}

PrintResult ReportPrinter::PrintReport(const QString& pdfPath, const QString& printerName, const PrintStop& stop)
{
    QPdfDocument document;
    const QPdfDocument::Error loaded = document.load(pdfPath);
    if (loaded != QPdfDocument::Error::None)
        return failure(QStringLiteral("无法打开PDF文件“%1”：%2").arg(pdfPath, describe(loaded)));
    if (document.pageCount() < 1)
        return failure(QStringLiteral("PDF文件“%1”没有页面").arg(pdfPath));

#if QM_REPORT_CUPS
    document.close();
    const PrintResult result = printThroughCups(pdfPath, printerName, stop);
#else
    Q_UNUSED(stop);  // the toolkit's print returns only once it has ended
    const PrintResult result = printThroughToolkit(document, printerName);
#endif
    if (!result.ok)
        return result;
    writeLine(QStringLiteral("PDF file printed successfully."));
    return PrintResult{true, {}};
}

}  // namespace report
