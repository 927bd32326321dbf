#include "seams.h"

#include <QPrinterInfo>

namespace report::seams {
namespace {

PrinterSource g_printers;
PrintFunction g_print;
BuildHook g_beforeBuild;

}  // namespace

PrinterList installed_printers()
{
    if (g_printers)
        return g_printers();
    return PrinterList{QPrinterInfo::availablePrinterNames(), QPrinterInfo::defaultPrinterName()};
}

PrintResult print(const QString& pdfPath, const QString& printerName)
{
    if (g_print)
        return g_print(pdfPath, printerName);
    return ReportPrinter::PrintReport(pdfPath, printerName);
}

void before_build()
{
    if (g_beforeBuild)
        g_beforeBuild();
}

void set_printer_source(PrinterSource source)
{
    g_printers = std::move(source);
}

void set_print_function(PrintFunction function)
{
    g_print = std::move(function);
}

void set_build_hook(BuildHook hook)
{
    g_beforeBuild = std::move(hook);
}

}  // namespace report::seams
