#pragma once
// What the print window asks of the system that a test has to stand in for:
// the installed printers, the print itself, and a pause before the build so
// that a test can hold a slow build.  Production code uses the system's.
#include <QString>
#include <QStringList>

#include <functional>

#include "report_printer.h"

namespace report::seams {

using PrinterList = InstalledPrinters;

using PrinterSource = std::function<PrinterList()>;
using PrintFunction =
    std::function<PrintResult(const QString& pdfPath, const QString& printerName, const PrintStop& stop)>;
using BuildHook = std::function<void()>;

// Run off the window's thread: the print service may be slow to answer.
PrinterList installed_printers();
PrintResult print(const QString& pdfPath, const QString& printerName, const PrintStop& stop);
void before_build();

// Each replaces the system's part; an empty function restores it.  Set them
// before the report is asked for, not while one is being built or printed;
// the printer source may also be set while a window reads its list.
void set_printer_source(PrinterSource source);
void set_print_function(PrintFunction function);
void set_build_hook(BuildHook hook);

}  // namespace report::seams
