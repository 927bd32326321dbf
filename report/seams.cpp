#include "seams.h"

#include <QPrinterInfo>

#if QM_REPORT_CUPS
#include <cups/cups.h>
#endif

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
#if QM_REPORT_CUPS
    // The queues that a job is handed to, as CUPS lists them; instances of
    // a queue are the same printer.
    PrinterList printers;
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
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
#else
    return PrinterList{QPrinterInfo::availablePrinterNames(), QPrinterInfo::defaultPrinterName()};
#endif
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
