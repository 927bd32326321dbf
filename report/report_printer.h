#pragma once
// Making the report's two temporary files and printing the PDF.
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <memory>

#include "report_texts.h"

namespace report {

struct ReportFiles {
    QString docxPath;
    QString pdfPath;
    bool built() const { return !docxPath.isEmpty() && !pdfPath.isEmpty(); }
};

struct PrintResult {
    bool ok = false;
    QString message;  // why it failed, why its outcome is not known, or where it is held
    // Not ok, yet not failed either: the job was handed over and may still
    // print (the print service stopped answering), so the doctor must look
    // at the printer before printing again.
    bool unknown = false;
    // Not printed yet, and not failed: the queue holds the job until it is
    // released there (a queue that prints only what is released at the
    // printer), so printing again would give a second copy.
    bool held = false;
};

// The queues a print can go to, in the system's order.
struct InstalledPrinters {
    QStringList names;
    QString defaultName;  // empty when there is none
    QString error;        // why the list could not be read; empty when it was
};

// Raised when the doctor stops waiting for a print: the print then takes
// its job back from the queue and ends.  Copies share one flag.
class PrintStop {
public:
    void request() { flag_->store(true, std::memory_order_release); }
    bool requested() const { return flag_->load(std::memory_order_acquire); }

private:
    std::shared_ptr<std::atomic<bool>> flag_ = std::make_shared<std::atomic<bool>>(false);
};

namespace ReportPrinter {

// How long a job in the queue may go without progress before the print
// stops waiting for it.  Progress is a change of the job's state or of its
// pages printed, a change of its queue's state, or a message of the printer
// not seen before in this print; a printer that has every byte and is
// finishing the job always counts as moving.  A job without progress that
// the print service answers for is taken back and reported failed with the
// service's own words (a printer switched off or out of reach); a job of a
// service that no longer answers is left in its queue and reported as of
// unknown outcome.  A job its queue holds is reported held at once.
constexpr std::chrono::seconds kStallLimit{60};

// The limit in force; a test shortens or lengthens it.
std::chrono::milliseconds stall_limit();
void set_stall_limit(std::chrono::milliseconds limit);

// Writes the report as a DOCX package and as a PDF, each into a fresh file
// of the temporary folder, and gives both paths once both files are closed.
// On any failure it writes "创建文档时发生错误: " and the reason to the
// standard output, removes what it had written and gives two empty paths.
ReportFiles CreateWordDocument(const ReportTexts& texts);

// Asks the print service for its queues and the default one, within a
// bounded time; a service that does not answer gives an empty list and the
// reason.  It may wait for that bound: never called on a window's thread.
InstalledPrinters ListPrinters();

// Prints every page of the PDF, in order and each on its own sheet, on the
// named printer (the default printer when the name is empty): one copy,
// 0.2-inch margins, each sheet turned to its page's shape, no dialog.
// The job is followed to its end; a restart of the print service on the way
// is waited out.  A stop cancels the job.  Every request to the print
// service is bounded in time; a service that does not answer is named as
// the reason.
PrintResult PrintReport(const QString& pdfPath, const QString& printerName, const PrintStop& stop = {});

// The print service's own words for why a print fails or waits, as they go
// into a message: the common reasons (no such printer, printer stopped, job
// held, out of paper, printer offline) said in Chinese with the service's
// words after them in brackets; other words, and words already in Chinese,
// as they are.
QString ServiceReason(const QString& said);

}  // namespace ReportPrinter

}  // namespace report
