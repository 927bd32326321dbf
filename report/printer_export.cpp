#include "printer_export.h"

#include <QApplication>
#include <QMetaObject>

#include <cstdio>
#include <exception>
#include <thread>

#include "print_form.h"
#include "report_lifetime.h"
#include "report_printer.h"
#include "seams.h"

namespace report::PrinterExport {

void PrintReport(const std::array<const char*, ReportTexts::kCount>& arguments)
{
    ReportTexts texts = decode_report_texts(arguments);
    // The host's quit stops and awaits this build before the toolkit goes.
    lifetime::watch_host(QCoreApplication::instance());
    lifetime::build_started();
    try {
        // Detached: an open report never keeps the host process alive.
        std::thread([texts = std::move(texts)] {
            RunPrintWindow(texts);
            lifetime::build_ended();
        }).detach();
    } catch (const std::exception& e) {
        lifetime::build_ended();
        std::fprintf(stdout, "创建文档时发生错误: %s\n", e.what());
        std::fflush(stdout);
    }
}

void RunPrintWindow(const ReportTexts& texts)
{
    seams::before_build();
    // Files that ended hosts left behind (a host killed with a report open).
    lifetime::remove_leftovers();
    const ReportFiles files = ReportPrinter::CreateWordDocument(texts);
    // The host is quitting: its quit removes this process's files.
    if (lifetime::abandoned())
        return;

    // The toolkit's windows live on the host's interface thread.
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) {
        std::fputs("创建文档时发生错误: 宿主程序没有窗口界面\n", stdout);
        std::fflush(stdout);
        DeleteTmpFile(files.docxPath);
        DeleteTmpFile(files.pdfPath);
        return;
    }
    QMetaObject::invokeMethod(
        app, [texts, files] { show_print_window(texts, files); }, Qt::QueuedConnection);
}

}  // namespace report::PrinterExport
