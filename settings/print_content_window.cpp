/*
 * A dialog for what the case report prints: twelve check boxes, two fixed drop-down lists and one
 * editable title box, all in the settings file's 打印内容 section. The switch table gives each check
 * box its key, caption and position, and it is walked in full for loading and saving, and in index
 * ranges for layout. The constructor builds the controls, adjusts the title box, connects the
 * buttons' clicks and Enter keys, then fills everything from the file. Saving writes every value,
 * plays the library's sound, shows a message and closes; cancel closes without writing.
 */
#include "print_content_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

#include "profile/profile.h"
#include "settings_library.h"
#include "ui/controls.h"
#include "ui/services.h"

namespace {

using ui::ControlKind;

const QString kSection = QStringLiteral("打印内容");

// The twelve report switches in the order they are read and written: key,
// check box, caption, design rectangle.
struct Switch {
    QString key;
    QString box;
    QString caption;
    QRect rect;
};

const QList<Switch>& switches()
{
    // Built once, on first call. Indices matter: controlTable adds the switches by index range, so
    // moving a row moves its check box to another column's place in the focus order.
    static const QList<Switch> table = {
        {QStringLiteral("诊疗号"), QStringLiteral("选择框_诊疗号"), QStringLiteral("打印诊疗号"), {40, 88, 320, 48}},
        {QStringLiteral("主诉"), QStringLiteral("选择框_主诉"), QStringLiteral("打印主诉"), {40, 160, 320, 48}},
        {QStringLiteral("现病史"), QStringLiteral("选择框_现病史"), QStringLiteral("打印现病史"), {40, 232, 320, 48}},
        {QStringLiteral("体格检查"), QStringLiteral("选择框_体格检查"), QStringLiteral("打印体格检查"), {40, 304, 320, 48}},
        {QStringLiteral("既往史"), QStringLiteral("选择框_既往史"), QStringLiteral("打印既往史"), {40, 376, 320, 48}},
        {QStringLiteral("诊断"), QStringLiteral("选择框_诊断"), QStringLiteral("打印诊断"), {40, 448, 320, 48}},
        {QStringLiteral("治疗原则"), QStringLiteral("选择框_治疗原则"), QStringLiteral("打印治疗原则"), {40, 520, 320, 48}},
        {QStringLiteral("处方"), QStringLiteral("选择框_处方"), QStringLiteral("打印处方/处治"), {424, 88, 360, 48}},
        {QStringLiteral("医生批注"), QStringLiteral("选择框_医生批注"), QStringLiteral("打印医生批注"), {424, 304, 360, 48}},
        {QStringLiteral("备注"), QStringLiteral("选择框_备注"), QStringLiteral("打印备注"), {424, 376, 360, 48}},
        {QStringLiteral("诊疗医师"), QStringLiteral("选择框_诊疗医师"), QStringLiteral("打印诊疗医师"), {816, 88, 360, 48}},
        {QStringLiteral("就诊日期"), QStringLiteral("选择框_就诊日期"), QStringLiteral("打印就诊日期"), {816, 160, 360, 48}},
    };
    return table;
}

const QString kRemarksTitle = QStringLiteral("组合框_备注标题类型");
const QString kPrescriptionTitle = QStringLiteral("组合框_处方处治显示选择");
const QString kPrintDate = QStringLiteral("组合框_打印日期");

// In the order of the window's columns, which is also the focus order.
QList<ui::ControlSpec> controlTable()
{
    QList<ui::ControlSpec> table;
    // The range is inclusive; 0–7, 8–9 and 10–11 together add each of the twelve switches exactly
    // once.
    const auto addSwitches = [&table](int first, int last) {
        for (int i = first; i <= last; ++i) {
            const Switch& s = switches().at(i);
            table.append({.name = s.box, .kind = ControlKind::CheckBox, .rect = s.rect, .text = s.caption,
                          .pixel_height = 29});
        }
    };
    table.append({.name = QStringLiteral("透明标签1"), .kind = ControlKind::Label, .rect = {24, 16, 400, 56},
                  .text = QStringLiteral("打印内容开关："), .pixel_height = 32, .bold = true});
    addSwitches(0, 7);  // 诊疗号 to 处方
    table.append({.name = QStringLiteral("透明标签2"), .kind = ControlKind::Label, .rect = {424, 160, 360, 48},
                  .text = QStringLiteral("处方打印时的标题"), .pixel_height = 32});
    // An editable list: the four items are suggestions, and the stored title is whatever text the
    // box holds, limited to profile::kValueBytes.
    table.append({.name = kPrescriptionTitle, .kind = ControlKind::DropDownEdit, .rect = {424, 216, 336, 48},
                  .text = QStringLiteral("【处方】"), .pixel_height = 29,
                  .accessible_name = QStringLiteral("处方处置在打印的标题显示内容"),
                  .items = {QStringLiteral("【处方】"), QStringLiteral("【处治】"), QStringLiteral("【处理手法】"),
                            QStringLiteral("【手法】")},
                  .max_bytes = profile::kValueBytes});
    addSwitches(8, 9);  // 医生批注, 备注
    table.append({.name = QStringLiteral("透明标签3"), .kind = ControlKind::Label, .rect = {424, 448, 360, 48},
                  .text = QStringLiteral("是否显示备注标题"), .pixel_height = 32});
    // Item order is the stored meaning: index 0 shows the remarks title and index 1 hides it,
    // matching the 0/1 that the save writes.
    table.append({.name = kRemarksTitle, .kind = ControlKind::DropDownList, .rect = {424, 504, 336, 48},
                  .pixel_height = 29,
                  .accessible_name =
                      QStringLiteral("备注标题是否显示，设置为不显示可直接添加病例时粘贴其他病例模板。"),
                  .items = {QStringLiteral("显示备注标题"), QStringLiteral("不显示备注标题")}});
    addSwitches(10, 11);  // 诊疗医师, 就诊日期
    table.append({.name = QStringLiteral("透明标签4"), .kind = ControlKind::Label, .rect = {816, 232, 376, 48},
                  .text = QStringLiteral("打印前是否编辑打印日期"), .pixel_height = 32});
    // Index 0 means no editing of the print date and index 1 means editing; the save writes the
    // index the same way.
    table.append({.name = kPrintDate, .kind = ControlKind::DropDownList, .rect = {816, 288, 336, 48},
                  .pixel_height = 29, .accessible_name = QStringLiteral("打印前是否编辑打印日期"),
                  .items = {QStringLiteral("不编辑打印日期"), QStringLiteral("编辑打印日期")}});
    table.append({.name = QStringLiteral("按钮_确定"), .kind = ControlKind::Button, .rect = {360, 568, 216, 80},
                  .text = QStringLiteral("确定"), .pixel_height = 44, .bold = true});
    table.append({.name = QStringLiteral("按钮_取消"), .kind = ControlKind::Button, .rect = {640, 568, 216, 80},
                  .text = QStringLiteral("取消"), .pixel_height = 44, .bold = true});
    return table;
}

// The path is taken from the library state at each call, so it follows whatever folder the latest
// export call set.
QString read(const QString& key)
{
    return profile::read_ini_value(settings_library::state().library_ini_path, kSection, key);
}

void write(const QString& key, const QString& value)
{
    profile::write_ini_value(settings_library::state().library_ini_path, kSection, key, value);
}

}  // namespace

PrintContentWindow::PrintContentWindow(QWidget* parent)
    : QDialog(parent)
{
    ui::set_up_window(this, QStringLiteral("窗口_打印内容设置"), QStringLiteral("打印内容设置"), QSize(1227, 702),
                      QColor(197, 245, 254));
    // Not shown in the taskbar.
    setWindowFlag(Qt::Tool, true);
    ui::build_controls(this, controlTable());
    // The title is kept exactly as typed: no item is completed into the box
    // while typing, and Enter adds nothing to the items.
    auto* prescriptionTitle = ui::control<QComboBox>(this, kPrescriptionTitle);
    prescriptionTitle->setCompleter(nullptr);
    prescriptionTitle->setInsertPolicy(QComboBox::NoInsert);

    auto* ok = ui::control<QPushButton>(this, QStringLiteral("按钮_确定"));
    auto* cancel = ui::control<QPushButton>(this, QStringLiteral("按钮_取消"));
    connect(ok, &QPushButton::clicked, this, [this] { save_print_content_settings(); });
    connect(cancel, &QPushButton::clicked, this, [this] { close_print_content_window(); });
    // Enter on a focused button does the same as clicking it.
    ui::bind_key_handler(ok, [this](int key, int modifiers) { on_print_content_ok_key(key, modifiers); });
    ui::bind_key_handler(cancel, [this](int key, int modifiers) { on_print_content_cancel_key(key, modifiers); });

    on_print_content_window_created();
    ui::fix_size_and_centre(this);
}

void PrintContentWindow::on_print_content_window_created()
{
    // A switch is on only when its value is exactly "1"; "0", " 1", "true" or anything else leaves
    // it off.
    for (const Switch& s : switches())
        ui::control<QCheckBox>(this, s.box)->setChecked(read(s.key) == QStringLiteral("1"));
    // An index outside the list leaves no item selected.
    ui::control<QComboBox>(this, kRemarksTitle)
        ->setCurrentIndex(settings_library::value_as_integer(read(QStringLiteral("备注标题类型"))));
    // The stored title is shown as it is, even when it matches none of the four items.
    ui::control<QComboBox>(this, kPrescriptionTitle)->setEditText(read(QStringLiteral("处方处治标题")));
    ui::control<QComboBox>(this, kPrintDate)
        ->setCurrentIndex(settings_library::value_as_integer(read(QStringLiteral("自定义打印日期"))));
}

void PrintContentWindow::save_print_content_settings()
{
    // Each switch is written as "1" or "0", so a save also normalises any other text that was
    // loaded as off.
    for (const Switch& s : switches())
        write(s.key, ui::control<QCheckBox>(this, s.box)->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    // Any index other than 0 saves "1", including -1 when no item is selected; e.g. a stored 5
    // loads with nothing selected and is saved back as "1", which the next load shows as the
    // second item.
    const auto itemZero = [this](const QString& name) {
        return ui::control<QComboBox>(this, name)->currentIndex() == 0 ? QStringLiteral("0") : QStringLiteral("1");
    };
    write(QStringLiteral("备注标题类型"), itemZero(kRemarksTitle));
    write(QStringLiteral("自定义打印日期"), itemZero(kPrintDate));
    // currentText of an editable box is the typed text, which the no-completer and no-insert
    // settings keep unchanged.
    write(QStringLiteral("处方处治标题"), ui::control<QComboBox>(this, kPrescriptionTitle)->currentText());
    ui::services().playSound(settings_library::state().library_sound_path);
    ui::message_box(QStringLiteral("设置成功！"), QStringLiteral("恭喜"), ui::Icon::Information);
    close();
}

void PrintContentWindow::close_print_content_window()
{
    close();
}

void PrintContentWindow::on_print_content_ok_key(int key, int modifiers)
{
    // Only a bare Enter counts: with Shift or Ctrl held, modifiers is non-zero and the key is
    // ignored.
    if (key == ui::kKeyEnter && modifiers == 0)
        save_print_content_settings();
}

void PrintContentWindow::on_print_content_cancel_key(int key, int modifiers)
{
    if (key == ui::kKeyEnter && modifiers == 0)
        close_print_content_window();
}
