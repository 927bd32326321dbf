/*
 * Builds the settings hub dialog from a control table and wires each of its six buttons to an
 * opening routine, for both a click and the Enter key. It then scales the dialog to the screen's
 * DPI before fixing its size. Two of the buttons reach the settings library through
 * callSettingsLibrary, which looks up an export by name and hands it the resource folder.
 */
#include "system_settings_window.h"

#include <QPushButton>

#include <functional>

#include "calling_convention.h"
#include "globals.h"
#include "layout.h"
#include "library_binding.h"
#include "program_files.h"
#include "text/gbk.h"
#include "ui/controls.h"
#include "windows.h"

namespace {

using ui::ControlKind;

// The four buttons of the left column, the one at the top right, and the
// small close button.
ui::ControlSpec bigButton(const QString& name, const QString& caption, QPoint at)
{
    // Every big button is 456 by 88 pixels with a 48-pixel bold caption; only the position and the
    // texts differ.
    return {.name = name, .kind = ControlKind::Button, .rect = {at, QSize(456, 88)}, .text = caption,
            .pixel_height = 48, .bold = true};
}

QList<ui::ControlSpec> controlTable()
{
    // The constructor's click table looks controls up by these names, so a renamed entry must be
    // renamed in both places.
    return {
        bigButton(QStringLiteral("按钮_诊所信息设置"), QStringLiteral("诊所信息设置"), {24, 24}),
        bigButton(QStringLiteral("按钮_快捷短语"), QStringLiteral("快捷短语设置"), {24, 144}),
        bigButton(QStringLiteral("按钮_数据库管理"), QStringLiteral("数据库管理"), {24, 256}),
        bigButton(QStringLiteral("按钮_医师管理"), QStringLiteral("医师管理"), {24, 360}),
        bigButton(QStringLiteral("按钮_打印内容设置"), QStringLiteral("打印内容设置"), {536, 24}),
        {.name = QStringLiteral("按钮_关闭"), .kind = ControlKind::Button, .rect = {1144, 512, 128, 64},
         .text = QStringLiteral("关闭"), .pixel_height = 28, .face = QStringLiteral("微软雅黑 Light")},
    };
}

// Both exports of the settings library take the folder of the settings
// file, in GBK, with its trailing "/".
using SettingsExport = int QM_STDCALL(const char* folder);

void callSettingsLibrary(const QString& exportName)
{
    // The folder is passed as GBK bytes, and the export's int result is not read.
    auto* show = bind_export<SettingsExport>(program_files::kSettingsLibrary, exportName);
    const QByteArray folder = gbk::encode(globals::state().resource_folder_path);
    show(folder.constData());
}

}  // namespace

SystemSettingsWindow::SystemSettingsWindow(QWidget* parent)
    : QDialog(parent)
{
    ui::set_up_window(this, QStringLiteral("窗口_系统设置"), QStringLiteral("系统设置"), QSize(1315, 621),
                      QColor(176, 232, 255));
    ui::build_controls(this, controlTable());

    // Each handler is both the click action and the Enter-key action of its button; the close
    // button's handler is the only one that needs this window.
    const QList<std::pair<QString, std::function<void()>>> clicks = {
        {QStringLiteral("按钮_诊所信息设置"), open_clinic_settings},
        {QStringLiteral("按钮_快捷短语"), launch_phrase_manager},
        {QStringLiteral("按钮_数据库管理"), open_database_window},
        {QStringLiteral("按钮_医师管理"), open_physician_window},
        {QStringLiteral("按钮_打印内容设置"), open_print_content_settings},
        {QStringLiteral("按钮_关闭"), [this] { close_settings_window(); }},
    };
    for (const auto& [name, handler] : clicks) {
        auto* button = ui::control<QPushButton>(this, name);
        connect(button, &QPushButton::clicked, this, handler);
        ui::bind_enter_key(button, handler);
    }

    on_settings_window_created();
    // Runs after the DPI scaling, so the size it fixes is the scaled one.
    ui::fix_size_and_centre(this);
}

void SystemSettingsWindow::on_settings_window_created()
{
    scale_window_tree_to_dpi(this, 100);
}

void SystemSettingsWindow::close_settings_window()
{
    close();
}

void open_system_settings_window()
{
    // The dialog lives on the stack and exec blocks until it is closed, after which the dialog is
    // destroyed.
    SystemSettingsWindow window;
    window.exec();
}

void open_clinic_settings()
{
    callSettingsLibrary(QStringLiteral("qm_诊所机构设置"));
}

void open_print_content_settings()
{
    callSettingsLibrary(QStringLiteral("qm_打印内容设置"));
}
