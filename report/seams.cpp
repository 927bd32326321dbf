#include "seams.h"

#include <mutex>

namespace report::seams {
namespace {

// The printer list is read on the pool while a test may already be setting
// the next one.
std::mutex g_printersMutex;
PrinterSource g_printers;
PrintFunction g_print;
BuildHook g_beforeBuild;

}  // namespace

PrinterList installed_printers()
{
    PrinterSource source;
    {
        const std::lock_guard<std::mutex> lock(g_printersMutex);
        source = g_printers;
    }
    if (source)
        return source();
    return ReportPrinter::ListPrinters();
}

PrintResult print(const QString& pdfPath, const QString& printerName, const PrintStop& stop)
{
    if (g_print)
        return g_print(pdfPath, printerName, stop);
    return ReportPrinter::PrintReport(pdfPath, printerName, stop);
}

void before_build()
{
    if (g_beforeBuild)
        g_beforeBuild();
}

void set_printer_source(PrinterSource source)
{
    const std::lock_guard<std::mutex> lock(g_printersMutex);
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
