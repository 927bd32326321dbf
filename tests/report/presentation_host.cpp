// A host with its own copy of the interface code that loads the built report
// library by file name, as the main program does, to hear with a screen
// reader what the host's windows present once a print window has been open:
// it opens a report at once and, each time the print window has closed,
// tells a notice of its own window, as the phrase picker does.
//
//   presentation_host LIBRARY
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <dlfcn.h>

#include <cstdio>

#include "print_report.h"
#include "ui/app_setup.h"
#include "ui/screen_reader.h"

namespace {

bool printWindowShown()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("PrintForm") && widget->isVisible())
            return true;
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    ui::use_real_screen_dpi();
    QApplication app(argc, argv);
    ui::setup_application(app);
    if (argc < 2)
        return 2;
    QWidget host;
    host.setWindowTitle(QStringLiteral("宿主"));
    auto* label = new QLabel(QStringLiteral("宿主窗口"), &host);
    label->setGeometry(10, 10, 200, 40);
    host.resize(400, 200);
    host.show();
    // The host's presentation is in place before the library's.
    ui::say(&host, QStringLiteral("宿主已就绪"));

    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 3;
    }
    auto entry = reinterpret_cast<PrintReportFunction>(dlsym(library, "PrintReport"));
    if (!entry)
        return 4;
    entry("病例报告", "张三", "男", "13800138000", "45", "", "汉族", "北京", "教师", "已婚", "主诉：头痛\r\n",
          "2024年3月5日", "李四");

    bool wasShown = false;
    int notices = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const bool shown = printWindowShown();
        if (wasShown && !shown) {
            host.activateWindow();
            // A fresh notice widget each time, as a new picker window has.
            auto* picker = new QWidget(&host);
            picker->setGeometry(0, 60, 400, 100);
            picker->show();
            ui::say(picker, QStringLiteral("已添加：头痛%1").arg(++notices));
        }
        wasShown = shown;
    });
    poll.start(200);
    return app.exec();
}
