/*
 * A dialog for the clinic's details: it shows five single-line boxes built from one row table,
 * fills them from the settings file's 诊所机构信息 section when created, and on 确定 writes all five back.
 * The same row table drives control building, loading and saving, so a key always travels with its
 * own box. The constructor must build the controls before the created handler runs, because every
 * later step finds a box by its name.
 */
#include "clinic_window.h"

#include <QLineEdit>
#include <QPushButton>

#include "profile/profile.h"
#include "settings_library.h"
#include "ui/app_setup.h"
#include "ui/controls.h"
#include "ui/services.h"

namespace {

using ui::ControlKind;

const QString kSection = QStringLiteral("诊所机构信息");

// The five rows: key, box, label text, hidden caption, limit in characters.
struct Row {
    QString key;
    QString box;
    QString label;
    QString caption;
    int limit;
};

// Built once, on first call, as a function-local static; the layout, the load and the save all
// walk it in the same order.
const QList<Row>& rows()
{
    static const QList<Row> table = {
        {QStringLiteral("诊所名称"), QStringLiteral("编辑框_诊所名称"), QStringLiteral("诊所名称："), QStringLiteral("诊所名称"), 50},
        {QStringLiteral("诊所简称"), QStringLiteral("编辑框_诊所简称"), QStringLiteral("诊所简称："), QStringLiteral("诊所简称"), 20},
        {QStringLiteral("联系电话"), QStringLiteral("编辑框_联系电话"), QStringLiteral("联系电话："), QStringLiteral("联系电话"), 15},
        {QStringLiteral("机构代码"), QStringLiteral("编辑框_机构代码"), QStringLiteral("机构代码："), QStringLiteral("机构代码"), 15},
        {QStringLiteral("法人姓名"), QStringLiteral("编辑框_法人姓名"), QStringLiteral("法人姓名："), QStringLiteral("法人姓名"), 15},
    };
    return table;
}

QList<ui::ControlSpec> controlTable()
{
    QList<ui::ControlSpec> table;
    for (int i = 0; i < rows().size(); ++i) {
        const Row& row = rows().at(i);
        // Rows are 80 apart: row 0 sits at 40 and row 4 at 360, ending at 408, which leaves room
        // above the buttons at 440.
        const int top = 40 + i * 80;
        // Labels are named 透明标签1 to 透明标签5 from i + 1; only the edit boxes are looked up later.
        table.append({.name = QStringLiteral("透明标签%1").arg(i + 1), .kind = ControlKind::Label,
                      .rect = {48, top, 168, 48}, .text = row.label, .pixel_height = 28});
        // The box name, caption and length limit come from the row, so the name box takes at most
        // 50 characters and the short name 20.
        table.append({.name = row.box, .kind = ControlKind::LineRichEdit, .rect = {224, top, 640, 48},
                      .pixel_height = 28, .accessible_name = row.caption, .max_length = row.limit,
                      .face = QStringLiteral("宋体")});
    }
    table.append({.name = QStringLiteral("按钮_确定"), .kind = ControlKind::Button, .rect = {232, 440, 200, 72},
                  .text = QStringLiteral("确定"), .pixel_height = 36, .bold = true});
    table.append({.name = QStringLiteral("按钮_取消"), .kind = ControlKind::Button, .rect = {496, 440, 200, 72},
                  .text = QStringLiteral("取消"), .pixel_height = 36, .bold = true});
    return table;
}

}  // namespace

ClinicSettingsWindow::ClinicSettingsWindow(QWidget* parent)
    : QDialog(parent)
{
    ui::set_up_window(this, QStringLiteral("窗口_诊所信息配置"), QStringLiteral("诊所信息配置"), QSize(946, 584),
                      QColor(188, 254, 242));
    // Not shown in the taskbar.
    setWindowFlag(Qt::Tool, true);
    // Must come before the connects and the created handler, which look the controls up by name.
    ui::build_controls(this, controlTable());
    connect(ui::control<QPushButton>(this, QStringLiteral("按钮_确定")), &QPushButton::clicked, this,
            [this] { save_clinic_settings(); });
    connect(ui::control<QPushButton>(this, QStringLiteral("按钮_取消")), &QPushButton::clicked, this,
            [this] { close_clinic_window(); });
    // Reads library_ini_path, which the export sets before it constructs the window.
    on_clinic_window_created();
    ui::fix_size_and_centre(this);
}

QLineEdit* ClinicSettingsWindow::box(const QString& name) const
{
    return ui::control<QLineEdit>(this, name);
}

void ClinicSettingsWindow::on_clinic_window_created()
{
    // 宋体, 21 points, black.
    QFont font = ui::font_of_face(QStringLiteral("宋体"));
    font.setPointSize(21);
    for (const Row& row : rows()) {
        QLineEdit* edit = box(row.box);
        edit->setFont(font);
        QPalette pal = edit->palette();
        pal.setColor(QPalette::Text, Qt::black);
        edit->setPalette(pal);
    }
    // Filled in a second pass, after every box has its font and colour.
    for (const Row& row : rows())
        box(row.box)->setText(profile::read_ini_value(settings_library::state().library_ini_path, kSection, row.key));
}

void ClinicSettingsWindow::save_clinic_settings()
{
    QLineEdit* name = box(QStringLiteral("编辑框_诊所名称"));
    // Only the name and short name are required; phone, code and legal name may be saved empty. On
    // failure nothing is written and the window stays open, with focus on the name box even when
    // only the short name is empty.
    if (name->text().isEmpty() || box(QStringLiteral("编辑框_诊所简称"))->text().isEmpty()) {
        ui::message_box(QStringLiteral("诊所名称和简称不可为空。"), QStringLiteral("错误"), ui::Icon::Error);
        name->setFocus();
        return;
    }
    // All five keys are written on each save, including unchanged ones.
    for (const Row& row : rows())
        profile::write_ini_value(settings_library::state().library_ini_path, kSection, row.key, box(row.box)->text());
    ui::services().playSound(settings_library::state().library_sound_path);
    ui::message_box(QStringLiteral("设置成功！"), QStringLiteral("恭喜"), ui::Icon::Information);
    // Closes only after the success message box returns.
    close();
}

void ClinicSettingsWindow::close_clinic_window()
{
    close();
}
