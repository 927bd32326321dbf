#pragma once
// Making the report's two temporary files and printing the PDF.
#include <QString>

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

namespace ReportPrinter {

// Writes the report as a DOCX package and as a PDF, each into a fresh file
// of the temporary folder, and gives both paths once both files are closed.
// On any failure it writes "创建文档时发生错误: " and the reason to the
// standard output, removes what it had written and gives two empty paths.
ReportFiles CreateWordDocument(const ReportTexts& texts);

// Prints every page of the PDF, in order and each on its own sheet, on the
// named printer (the default printer when the name is empty): one copy,
// 0.2-inch margins, each sheet turned to its page's shape, no dialog.
PrintResult PrintReport(const QString& pdfPath, const QString& printerName);

}  // namespace ReportPrinter

}  // namespace report
