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
//   report_host windowless CASE [FILE]
//                             a host with no window of its own opens a
//                             report; the doctor answers the library's box
//                             with OK (CASE build-failed, saved as FILE,
//                             print-failed) or closes the print window
//                             (closed).  "survived" is written when the
//                             host's event loop goes on afterwards.
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <functional>
#include <memory>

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

// Written only if the event loop still runs a full round after the
// doctor's last step: a quit that step caused is processed first.
void reportSurvival()
{
    QTimer::singleShot(0, qApp, [] {
        QTimer::singleShot(0, qApp, [] {
            std::puts("survived");
            std::fflush(stdout);
            QCoreApplication::quit();
        });
    });
}

// Does a step from the event loop, not from inside the polling timer, so
// that the windows it opens are still watched.
void later(QObject* target, const std::function<void()>& step)
{
    QMetaObject::invokeMethod(target, step, Qt::QueuedConnection);
}

// The doctor in front of a host that has no window of its own.
void actAsDoctor(const QByteArray& which, const QString& saveAs)
{
    auto* poll = new QTimer(qApp);
    auto acted = std::make_shared<bool>(false);
    QObject::connect(poll, &QTimer::timeout, [=] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (!widget->isVisible())
                continue;
            if (auto* box = qobject_cast<QMessageBox*>(widget)) {
                poll->stop();
                std::printf("message\t%s\n", box->text().toUtf8().constData());
                std::fflush(stdout);
                later(box, [box] {
                    box->button(QMessageBox::Ok)->click();
                    reportSurvival();
                });
                return;
            }
            if (auto* dialog = qobject_cast<QFileDialog*>(widget)) {
                poll->stop();
                later(dialog, [dialog, saveAs, poll] {
                    // Typed into the name box, as the doctor does.
                    if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                        name->setText(saveAs);
                    else
                        dialog->selectFile(saveAs);
                    QMetaObject::invokeMethod(dialog, "accept");
                    poll->start();
                });
                return;
            }
        }
        auto* form = qobject_cast<report::PrintForm*>(printWindow());
        // The printer list arrives after the window.
        if (!form || *acted || !form->printerListReady())
            return;
        *acted = true;
        if (which == "saved") {
            later(form, [form] { form->exportPdfButton->click(); });
        } else if (which == "print-failed") {
            later(form, [form] { form->printReportButton->click(); });
        } else if (which == "closed") {
            poll->stop();
            later(form, [form] {
                form->btnClose->click();
                reportSurvival();
            });
        }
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

    if (mode == "windowless") {
        const QByteArray which = argc > 2 ? QByteArray(argv[2]) : QByteArray();
        if (which == "build-failed")
            qputenv("TMPDIR", "/nonexistent-qm-report-folder/tmp");  // no report can be written
        else if (which == "print-failed")
            report::seams::set_print_function([](const QString&, const QString&, const report::PrintStop&) {
                return report::PrintResult{false, QStringLiteral("打印机缺纸")};
            });
        actAsDoctor(which, argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString());
        printReport("主诉：头痛\r\n");
        const int code = app.exec();
        std::puts("ended");
        std::fflush(stdout);
        return code;
    }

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
