#include "printer_export.h"

#include <QApplication>
#include <QMetaObject>

#include <cstdio>
#include <exception>
#include <thread>

#include "print_form.h"
#include "report_printer.h"
#include "seams.h"

namespace report::PrinterExport {

void PrintReport(const std::array<const char*, ReportTexts::kCount>& arguments)
{
    ReportTexts texts = decode_report_texts(arguments);
    try {
        // Detached: an open report never keeps the host process alive.
        std::thread(RunPrintWindow, std::move(texts)).detach();
    } catch (const std::exception& e) {
        std::fprintf(stdout, "创建文档时发生错误: %s\n", e.what());
        std::fflush(stdout);
    }
}

void RunPrintWindow(const ReportTexts& texts)
{
    seams::before_build();
    const ReportFiles files = ReportPrinter::CreateWordDocument(texts);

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
