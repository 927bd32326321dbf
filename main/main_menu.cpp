#include "main_menu.h"

#include <QDir>

#include "build_settings.h"
#include "globals.h"
#include "main_window.h"
#include "profile/profile.h"
#include "program_files.h"
#include "ui/services.h"
#include "update_description.h"
#include "utility.h"

void check_for_update()
{
    const QString installed = profile::read_ini_value(globals::state().resource_folder_path + QStringLiteral("qm_setting.ini"),
                                                      QStringLiteral("升级相关"), QStringLiteral("升级版本"));
    // The updater's copy of the update description, in this user's private
    // temporary folder.
    const QString offered = update_description::read_value(update_description::local_path(), QStringLiteral("升级版本"));
    if (update_description::leading_integer(installed) == update_description::leading_integer(offered)) {
        ui::message_box(QStringLiteral("您使用的已经是最新版本了。"), QStringLiteral("升级提示"), ui::Icon::Information);
        return;
    }
    // The timer's tick starts the updater, which compares again itself.
    if (MainWindow* window = main_window())
        set_timer_interval(window->update_timer(), 1);
}

void open_maker_web_site()
{
    ui::services().shellOpen(build_settings::maker_web_address());
}

void show_help_box()
{
    ui::message_box(QStringLiteral("别动我，好疼！"), QStringLiteral("喵喵"), ui::Icon::Information);
}

QString get_file_version_text(const QString& fileName, QString* errorText)
{
    // A program file here carries no version resource; the version compiled
    // into this program stands for that of its file.
    if (!utility::file_exists(fileName)) {
        if (errorText)
            *errorText = QStringLiteral("GetFileVersionInfoSize（获取信息长度）失败");
        return QString();
    }
    return QStringLiteral(QM_PROGRAM_VERSION);
}

void show_about_box()
{
    const QString version = get_file_version_text(program_files::kMainProgram);
    ui::message_box(QStringLiteral("qm病例管理系统\r\n软件版本：  ") + version, QStringLiteral("关于"),
                    ui::Icon::Information);
}
