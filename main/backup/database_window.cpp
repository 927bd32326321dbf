#include "database_window.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

#include <cerrno>
#include <functional>

#include <sys/stat.h>

#include "backup/backup.h"
#include "backup/clearing.h"
#include "backup/restart.h"
#include "backup/restore.h"
#include "fatal.h"
#include "globals.h"
#include "layout.h"
#include "ui/controls.h"
#include "ui/screen_reader.h"
#include "ui/services.h"
#include "utility.h"
#include "windows.h"

namespace {

using ui::ControlKind;

const QString kHint = QStringLiteral(
    "提示：\n"
    "1、自动备份需您设置需要备份的目录且勾选开启自动备份才可以生效。\n"
    "2、自动备份的目录建议选择除C盘外的其他盘符。\n"
    "3、如想取消自动备份，将自动备份开关关闭即可取消。\n"
    "4、自动备份的内容包括患者的个人信息及病例数据，医师数据，不会自动备份快捷短语。"
    "如想备份快捷短语请自行去程序的目录下手动复制快捷短语文件夹进行保存。\n"
    "5、如想还原备份数据，请点击还原备份数据按钮，按照提示浏览您要还原的备份，点击确定后就会还原。\n"
    "6、如想清空全部数据，请点击清空全部数据按钮，该操作十分危险，如您没做备份，"
    "清空数据将会删除全部的医师数据及患者的全部数据。");

const QString kFilter = QStringLiteral("备份文件 (*.zip)");

// In whole MB as the desktop counts them (1 MB = 1024 × 1024 bytes): what
// is needed rounded up and what is free rounded down, so that the two never
// read alike.
QString noSpaceMessage(const backup::SpaceShortage& shortage)
{
    constexpr quint64 kMB = quint64(1) << 20;
    return QStringLiteral("还原失败！数据文件夹所在的磁盘空间不足：还原此备份需要 %1 MB 可用空间，现只有 %2 MB。")
        .arg((shortage.needed + kMB - 1) / kMB)
        .arg(shortage.free / kMB);
}

ui::ControlSpec bigButton(const QString& name, const QString& caption, int x)
{
    return {.name = name, .kind = ControlKind::Button, .rect = {x, 100, 250, 80}, .text = caption};
}

QList<ui::ControlSpec> controlTable()
{
    return {
        {.name = QStringLiteral("透明标签1"), .kind = ControlKind::Label, .rect = {24, 26, 196, 40},
         .text = QStringLiteral("自动备份目录：")},
        {.name = QStringLiteral("编辑框_自动备份目录"), .kind = ControlKind::Edit, .rect = {220, 22, 500, 48},
         .accessible_name = QStringLiteral("数据库自动备份目录")},
        {.name = QStringLiteral("按钮_浏览自动备份数据库目录"), .kind = ControlKind::Button,
         .rect = {732, 20, 120, 52}, .text = QStringLiteral("浏览")},
        {.name = QStringLiteral("选择框_自动备份开关"), .kind = ControlKind::CheckBox, .rect = {872, 22, 230, 48},
         .text = QStringLiteral("开启自动备份")},
        bigButton(QStringLiteral("按钮_还原数据库"), QStringLiteral("还原备份数据"), 24),
        bigButton(QStringLiteral("按钮_清空数据库"), QStringLiteral("清空全部数据"), 296),
        bigButton(QStringLiteral("按钮_打开数据文件夹"), QStringLiteral("打开数据文件夹"), 568),
        bigButton(QStringLiteral("按钮_打开备份文件夹"), QStringLiteral("打开备份文件夹"), 840),
        {.name = QStringLiteral("编辑框_提示"), .kind = ControlKind::RichEdit, .rect = {24, 194, 1066, 346},
         .text = kHint},
        {.name = QStringLiteral("按钮_取消"), .kind = ControlKind::Button, .rect = {950, 552, 140, 56},
         .text = QStringLiteral("关闭")},
    };
}

// One level only: an existing file or folder of that name, or a missing
// parent, makes it fail.  Owner-only, as the data folders.
bool createFolder(const QString& path)
{
    return !path.isEmpty() && ::mkdir(QFile::encodeName(path).constData(), 0700) == 0;
}

}  // namespace

DatabaseWindow::DatabaseWindow(QWidget* parent)
    : QDialog(parent)
{
    ui::set_up_window(this, QStringLiteral("窗口_数据库管理"), QString(), QSize(1145, 659), QColor(176, 232, 255));
    // The title bar stays empty; a screen reader still names the window.
    setAccessibleName(QStringLiteral("数据库管理"));
    ui::build_controls(this, controlTable());

    folder_box()->setReadOnly(true);
    ui::report_editable_state(folder_box());
    auto* hint = ui::control<QTextEdit>(this, QStringLiteral("编辑框_提示"));
    hint->setReadOnly(true);
    // Read-only, yet the caret moves by keyboard, so a screen reader reads
    // the hint line by line with the arrow keys; Tab leaves the box.
    hint->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    hint->setFocusPolicy(Qt::StrongFocus);
    hint->setFrameStyle(QFrame::NoFrame);
    hint->setTabChangesFocus(true);
    hint->setAccessibleName(QStringLiteral("提示"));

    ui::bind_key_handler(backup_switch(), [this](int key, int modifiers) { on_backup_switch_key(key, modifiers); });

    const QList<std::pair<QString, std::function<void()>>> clicks = {
        {QStringLiteral("按钮_浏览自动备份数据库目录"), [this] { choose_backup_folder(); }},
        {QStringLiteral("按钮_还原数据库"), [this] { restore_backup(); }},
        {QStringLiteral("按钮_清空数据库"), [this] { clear_all_data(); }},
        {QStringLiteral("按钮_打开数据文件夹"), [this] { open_data_folder(); }},
        {QStringLiteral("按钮_打开备份文件夹"), [this] { open_backup_folder(); }},
        {QStringLiteral("按钮_取消"), [this] { close_database_window(); }},
    };
    for (const auto& [name, handler] : clicks) {
        auto* button = ui::control<QPushButton>(this, name);
        connect(button, &QPushButton::clicked, this, handler);
        ui::bind_enter_key(button, handler);
    }

    on_database_window_created();
    // Every change of the box is stored, whatever made it: a click, the
    // space bar, or the toggle action through which screen readers and
    // switch devices work it, which sends no click.  Bound after the box
    // has been filled from the settings, so that opening the window writes
    // nothing.
    connect(backup_switch(), &QCheckBox::toggled, this, [this] { toggle_auto_backup(); });
    ui::fix_size_and_centre(this);
}

QLineEdit* DatabaseWindow::folder_box() const
{
    return ui::control<QLineEdit>(this, QStringLiteral("编辑框_自动备份目录"));
}

QCheckBox* DatabaseWindow::backup_switch() const
{
    return ui::control<QCheckBox>(this, QStringLiteral("选择框_自动备份开关"));
}

void DatabaseWindow::on_database_window_created()
{
    folder_box()->setText(backup::read_setting(backup::kFolderKey));
    backup_switch()->setChecked(backup::read_setting(backup::kSwitchKey) == QStringLiteral("真"));
    scale_window_tree_to_dpi(this, 100);
}

void DatabaseWindow::toggle_auto_backup()
{
    bool written;
    if (backup_switch()->isChecked()) {
        written = backup::write_setting(backup::kSwitchKey, QStringLiteral("真"));
    } else {
        backup_switch()->setChecked(false);
        written = backup::write_setting(backup::kSwitchKey, QStringLiteral("假"));
    }
    if (!written)
        fail_and_exit(QStringLiteral("写配置项失败。"));
}

void DatabaseWindow::on_backup_switch_key(int key, int modifiers)
{
    if (key == ui::kKeySpace && modifiers == 0)
        toggle_auto_backup();
}

void DatabaseWindow::choose_backup_folder()
{
    if (utility::folder_exists(backup::read_setting(backup::kFolderKey))) {
        const QString folder = backup::read_setting(backup::kFolderKey);
        const ui::Answer answer = ui::message_box(
            QStringLiteral("您现有的备份目录为： ") + folder + QStringLiteral("\r\n您确定要更换备份目录吗？"),
            QStringLiteral("信息："), ui::Icon::Question, ui::Buttons::OkCancel);
        if (answer == ui::Answer::Cancel)
            return;
    }

    // The user's home folder stands in for the desktop's second drive.
    const QString proposed = QDir::homePath() + QStringLiteral("/qm病例管理数据备份");
    const QString chosen =
        ui::services().saveFileName(this, QStringLiteral("请选择数据库备份目录"), proposed, kFilter);
    if (chosen.isEmpty())
        return;
    folder_box()->setText(chosen);

    // A backup folder inside the data folder would be emptied into the
    // trash by a restore; it is refused before anything is made.
    if (backup::inside_data_folder(chosen)) {
        ui::message_box(QStringLiteral("备份目录不能位于数据文件夹（病例数据）之内，请重新选择备份目录。"),
                        QStringLiteral("错误"), ui::Icon::Error);
        return;
    }
    if (!createFolder(chosen)) {
        ui::message_box(QStringLiteral("创建备份目录失败，请重新选择备份目录。\r\n"
                                       "提示：请不要选择系统目录，推荐选择除C盘外的其他盘符或文档。"),
                        QStringLiteral("错误"), ui::Icon::Error);
        return;
    }
    if (!backup::write_setting(backup::kFolderKey, folder_box()->text()))
        fail_and_exit(QStringLiteral("备份目录配置文件书写失败。"));
}

void DatabaseWindow::restore_backup()
{
    const QString archive =
        ui::services().openFileName(this, QStringLiteral("请选择备份文件"), folder_box()->text(), kFilter);
    if (archive.isEmpty())
        return;
    backup::close_record_databases();
    std::optional<backup::SpaceShortage> shortage;
    if (!backup::restore_data_folder(archive, &shortage))
        fail_and_exit(shortage ? noSpaceMessage(*shortage) : QStringLiteral("还原失败！"), QStringLiteral("抱歉"));
    ui::message_box(QStringLiteral("还原成功！"), QStringLiteral("恭喜"), ui::Icon::Information);
    restart_program();
    // No program file to restart: with its databases closed the program
    // cannot go on, so it ends.
    ui::exit_program(0);
}

void DatabaseWindow::clear_all_data()
{
    const QString warning = QStringLiteral(
        "此操作将清空全部患者数据及医师数据，如为进行备份，清空后无法恢复。\r\n您确定要进行清空操作吗？");
    if (ui::message_box(warning, QStringLiteral("重要提示"), ui::Icon::Warning, ui::Buttons::OkCancel)
        == ui::Answer::Cancel)
        return;
    if (ui::message_box(QStringLiteral("二次确认，") + warning, QStringLiteral("重要提示"), ui::Icon::Warning,
                        ui::Buttons::OkCancel)
        == ui::Answer::Cancel)
        return;
    backup::clear_patient_records();
    ui::message_box(QStringLiteral("已清空全部患者及医师数据。"), QStringLiteral("恭喜"), ui::Icon::Information);
    restart_program();
}

void DatabaseWindow::open_data_folder()
{
    ui::services().shellOpen(globals::state().data_folder_path);
}

void DatabaseWindow::open_backup_folder()
{
    ui::services().shellOpen(folder_box()->text());
}

void DatabaseWindow::close_database_window()
{
    close();
}

void open_database_window()
{
    DatabaseWindow window;
    window.exec();
}
