// A host program for the tests of how the report library lives inside its
// host: it calls PrintReport the way the main program does and then behaves
// as the test asks.
//
//   report_host close-main    main window open, a report opens, the main
//                             window closes: the host must end by itself.
//   report_host quit-building a long report is being built when the host
//                             quits: it must end cleanly.
//   report_host wait          a report opens; "ready" is written and the
//                             host waits to be killed.
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>

#include "print_form.h"
#include "printer_export.h"
#include "seams.h"

namespace {

QWidget* printWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("PrintForm") && widget->isVisible())
            return widget;
    return nullptr;
}

// Calls back once the print window is up; the host's own polling, as a real
// host would look at its windows.
void whenWindowShown(const std::function<void()>& then)
{
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, [poll, then] {
        if (!printWindow())
            return;
        poll->stop();
        poll->deleteLater();
        then();
    });
    poll->start(20);
}

void printReport(const QByteArray& caseText)
{
    report::PrinterExport::PrintReport({"报告", "张三", "男", "13800138000", "45", "110101197901011234", "汉族",
                                        "北京", "教师", "已婚", caseText.constData(), "2024年3月5日", "李四"});
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    report::seams::set_printer_source([] { return report::seams::PrinterList{{QStringLiteral("Office")}, {}}; });

    QWidget mainWindow;
    mainWindow.setWindowTitle(QStringLiteral("host"));
    mainWindow.show();

    if (mode == "close-main") {
        printReport("主诉：头痛\r\n");
        whenWindowShown([&mainWindow] { mainWindow.close(); });
    } else if (mode == "quit-building") {
        // The host quits as soon as the build has begun.
        report::seams::set_build_hook([] {
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        });
        QByteArray lines;
        for (int i = 0; i < 3000; ++i)
            lines += "第" + QByteArray::number(i) + "行：患者自述头痛反复发作，休息后缓解，夜间加重。\r\n";
        printReport(lines);
    } else if (mode == "wait") {
        printReport("主诉：头痛\r\n");
        whenWindowShown([] {
            std::puts("ready");
            std::fflush(stdout);
        });
    } else {
        std::fprintf(stderr, "unknown mode\n");
        return 2;
    }
    const int code = app.exec();
    std::puts("ended");
    std::fflush(stdout);
    return code;
}
