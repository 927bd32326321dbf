#include "printer_export.h"

#include <QApplication>
#include <QMetaObject>

#include <cstdio>

#include "library_application.h"
#include "print_form.h"
#include "report_lifetime.h"
#include "report_printer.h"
#include "seams.h"

namespace report::PrinterExport {

void PrintReport(const std::array<const char*, ReportTexts::kCount>& arguments)
{
    ReportTexts texts = decode_report_texts(arguments);
    // A host without a window interface of its own gets the library's.
    library_application::start_if_host_has_none();
    // The host's quit stops and awaits this build before the toolkit goes.
    lifetime::watch_host(QCoreApplication::instance());
    // The window lives on the interface thread; the thread ends with the
    // build, so an open report never keeps the host process alive.
    if (!lifetime::start_build([texts = std::move(texts)] { RunPrintWindow(texts); })) {
        std::fprintf(stdout, "创建文档时发生错误: %s\n", "无法启动创建文档的线程");
        std::fflush(stdout);
    }
}

void RunPrintWindow(const ReportTexts& texts)
{
    // The toolkit's windows live on the interface thread of the host's
    // application or of the library's own; the build already needs the
    // toolkit's fonts.
    const char* reason = "";
    QApplication* app = library_application::application(&reason);
    if (!app) {
        std::printf("创建文档时发生错误: %s\n", reason);
        std::fflush(stdout);
        return;
    }
    seams::before_build();
    // Files that ended hosts left behind (a host killed with a report open).
    lifetime::remove_leftovers();
    const ReportFiles files = ReportPrinter::CreateWordDocument(texts);
    // The host is quitting: its quit removes this process's files.
    if (lifetime::abandoned())
        return;
    QMetaObject::invokeMethod(
        app, [texts, files] { show_print_window(texts, files); }, Qt::QueuedConnection);
}

}  // namespace report::PrinterExport
