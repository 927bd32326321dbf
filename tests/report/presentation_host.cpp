// A host with its own copy of the interface code that loads the built report
// library by file name, as the main program does, to hear with a screen
// reader what the host's windows present once a print window has been open:
// 添加短语 tells a notice of its window, as the phrase picker does, and 打印
// opens a report.
//
//   presentation_host LIBRARY
#include <QApplication>
#include <QPushButton>
#include <QWidget>

#include <dlfcn.h>

#include <cstdio>

#include "print_report.h"
#include "ui/app_setup.h"
#include "ui/screen_reader.h"

int main(int argc, char** argv)
{
    ui::use_real_screen_dpi();
    QApplication app(argc, argv);
    ui::setup_application(app);
    if (argc < 2)
        return 2;
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 3;
    }
    auto entry = reinterpret_cast<PrintReportFunction>(dlsym(library, "PrintReport"));
    if (!entry)
        return 4;

    QWidget host;
    host.setWindowTitle(QStringLiteral("宿主"));
    auto* add = new QPushButton(QStringLiteral("添加短语"), &host);
    add->setGeometry(10, 10, 180, 50);
    auto* print = new QPushButton(QStringLiteral("打印"), &host);
    print->setGeometry(200, 10, 180, 50);
    host.resize(400, 200);
    int notices = 0;
    // As the phrase picker does: a phrase added is told as a notice, each
    // time by a new picker (whose notice is new too).
    QObject::connect(add, &QPushButton::clicked, [&] {
        auto* picker = new QWidget(&host);
        picker->setGeometry(0, 70, 400, 100);
        picker->show();
        ui::say(picker, QStringLiteral("已添加：头痛%1").arg(++notices));
    });
    QObject::connect(print, &QPushButton::clicked, [entry] {
        entry("病例报告", "张三", "男", "13800138000", "45", "", "汉族", "北京", "教师", "已婚", "主诉：头痛\r\n",
              "2024年3月5日", "李四");
    });
    host.show();
    add->setFocus();
    return app.exec();
}
