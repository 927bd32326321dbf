#pragma once
// Making the report's two temporary files and printing the PDF.
#include <QString>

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
    QString message;  // why it failed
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

// How long a job in the queue may go without progress (a change of its
// state, of its pages printed, or of its queue's state) before it is given
// up and taken back: a printer that is switched off or out of reach never
// answers, and the doctor is told why in the print service's own words.
constexpr std::chrono::seconds kStallLimit{60};

// The limit in force; a test shortens or lengthens it.
std::chrono::milliseconds stall_limit();
void set_stall_limit(std::chrono::milliseconds limit);

// Writes the report as a DOCX package and as a PDF, each into a fresh file
// of the temporary folder, and gives both paths once both files are closed.
// On any failure it writes "创建文档时发生错误: " and the reason to the
// standard output, removes what it had written and gives two empty paths.
ReportFiles CreateWordDocument(const ReportTexts& texts);

// Prints every page of the PDF, in order and each on its own sheet, on the
// named printer (the default printer when the name is empty): one copy,
// 0.2-inch margins, each sheet turned to its page's shape, no dialog.
// The job is followed to its end; a restart of the print service on the way
// is waited out.  A stop or a job without progress for the stall limit
// cancels the job.
PrintResult PrintReport(const QString& pdfPath, const QString& printerName, const PrintStop& stop = {});

}  // namespace ReportPrinter

}  // namespace report
