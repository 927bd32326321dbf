/*
 * Builds and runs the modal physician window over the physician database 数据3. It holds a form to
 * add a physician, a list of all physicians, and buttons to copy or delete the selected one. The
 * constructor lays out the controls from a table, wires the buttons, then makes 数据3 current and
 * fills the list. Every later record call relies on 数据3 staying current, and each add or delete
 * refills the whole list. The window will not close while 数据3 holds no physician.
 */
#include "physician_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTreeWidget>

#include <cmath>

#include "clipboard.h"
#include "fatal.h"
#include "font_record.h"
#include "globals.h"
#include "layout.h"
#include "recorddb/recorddb.h"
#include "ui/controls.h"
#include "ui/services.h"
#include "windows.h"

namespace {

using ui::ControlKind;

// These object names must match between controlTable and every ui::control lookup below.
const QString kName = QStringLiteral("编辑框_姓名");
const QString kSex = QStringLiteral("组合框_性别");
const QString kPhone = QStringLiteral("编辑框_手机号");
const QString kStaffNumber = QStringLiteral("编辑框_工号");
const QString kIdCard = QStringLiteral("编辑框_身份证号");
const QString kSpeciality = QStringLiteral("编辑框_特长");
const QString kList = QStringLiteral("列表框_医师信息");

// An input's label sits to its left, on the same row.
ui::ControlSpec labelFor(int number, const QString& text, const QRect& input)
{
    // The label runs from x 12 to 4 pixels short of its input, at the input's y and height. For
    // the name input at x 152, the label is 136 wide.
    return {.name = QStringLiteral("透明标签%1").arg(number), .kind = ControlKind::Label,
            .rect = {12, input.y(), input.x() - 16, input.height()}, .text = text, .pixel_height = 28};
}

QList<ui::ControlSpec> controlTable()
{
    const QRect name(152, 96, 280, 40), sex(152, 168, 248, 36), phone(152, 232, 280, 40),
        staff(160, 296, 280, 40), idCard(160, 360, 280, 40), speciality(160, 416, 280, 48);
    return {
        {.name = QStringLiteral("透明标签1"), .kind = ControlKind::Label, .rect = {32, 8, 248, 72},
         .text = QStringLiteral("添 加 医 师："), .pixel_height = 37, .bold = true},
        labelFor(2, QStringLiteral("姓名："), name),
        {.name = kName, .kind = ControlKind::Edit, .rect = name, .accessible_name = QStringLiteral("医师姓名"),
         .max_length = 20},
        labelFor(3, QStringLiteral("性别："), sex),
        {.name = kSex, .kind = ControlKind::DropDownList, .rect = sex, .accessible_name = QStringLiteral("医师性别"),
         .items = {QStringLiteral("男"), QStringLiteral("女")}},
        labelFor(4, QStringLiteral("手机号："), phone),
        {.name = kPhone, .kind = ControlKind::DigitsEdit, .rect = phone,
         .accessible_name = QStringLiteral("医师手机号"), .max_length = 15},
        labelFor(5, QStringLiteral("工号："), staff),
        {.name = kStaffNumber, .kind = ControlKind::Edit, .rect = staff, .accessible_name = QStringLiteral("医师工号"),
         .max_length = 20},
        labelFor(6, QStringLiteral("身份证号："), idCard),
        {.name = kIdCard, .kind = ControlKind::Edit, .rect = idCard,
         .accessible_name = QStringLiteral("医师身份证号"), .max_length = 20},
        labelFor(7, QStringLiteral("特长："), speciality),
        // 500 characters, and no more than the record's 特长 field keeps
        // (510 bytes), so that nothing typed is lost when it is saved.
        {.name = kSpeciality, .kind = ControlKind::RichEdit, .rect = speciality,
         .accessible_name = QStringLiteral("医师特长"), .max_length = 500, .max_bytes = 510},
        {.name = kList, .kind = ControlKind::ListView, .rect = {536, 8, 912, 488},
         .accessible_name = QStringLiteral("医师列表"),
         .items = {QStringLiteral("姓名"), QStringLiteral("性别"), QStringLiteral("手机号"), QStringLiteral("工号"),
                   QStringLiteral("身份证号"), QStringLiteral("特长")},
         .column_widths = {200, 100, 300, 200, 400, 2048}},
        {.name = QStringLiteral("按钮_添加医师"), .kind = ControlKind::Button, .rect = {160, 512, 272, 96},
         .text = QStringLiteral("添加医师"), .pixel_height = 51, .bold = true},
        {.name = QStringLiteral("按钮_复制医师信息"), .kind = ControlKind::Button, .rect = {544, 544, 208, 64},
         .text = QStringLiteral("复制医师信息"), .pixel_height = 28, .bold = true},
        {.name = QStringLiteral("按钮_删除选中医师"), .kind = ControlKind::Button, .rect = {832, 544, 224, 64},
         .text = QStringLiteral("删除选中医师"), .pixel_height = 28, .bold = true},
    };
}

void error(const QString& text)
{
    ui::message_box(text, QStringLiteral("错误"), ui::Icon::Error);
}

}  // namespace

// Builds the copied card from the row's six texts in column order. A missing column gives an empty
// value, because QStringList::value returns an empty string when out of range.
QString physician_card(const QStringList& columns)
{
    const auto column = [&columns](int i) { return columns.value(i); };
    return QStringLiteral("医师姓名：") + column(0) + QStringLiteral("\r\n性别：") + column(1)
        + QStringLiteral("\r\n手机号：") + column(2) + QStringLiteral("\r\n工号：") + column(3)
        + QStringLiteral("\r\n身份证号：") + column(4) + QStringLiteral("\r\n特长：") + column(5);
}

// Prefixes 0 to the next record number: 4 records give "05", 11 give "012". It is only a proposal.
// After a deletion the count can fall back onto a number already in use, and add_physician's
// duplicate check is what rejects it.
QString proposed_staff_number(int recordCount)
{
    return QStringLiteral("0") + QString::number(recordCount + 1);
}

PhysicianWindow::PhysicianWindow(QWidget* parent)
    : QDialog(parent)
{
    ui::set_up_window(this, QStringLiteral("窗口_医师管理"), QStringLiteral("医师管理"), QSize(1464, 657),
                      QColor(172, 231, 255));
    ui::build_controls(this, controlTable());

    auto* add = ui::control<QPushButton>(this, QStringLiteral("按钮_添加医师"));
    auto* copy = ui::control<QPushButton>(this, QStringLiteral("按钮_复制医师信息"));
    auto* remove = ui::control<QPushButton>(this, QStringLiteral("按钮_删除选中医师"));
    connect(add, &QPushButton::clicked, this, [this] { add_physician(); });
    connect(copy, &QPushButton::clicked, this, [this] { copy_physician_to_clipboard(); });
    connect(remove, &QPushButton::clicked, this, [this] { delete_physician(); });
    // 按钮_删除选中医师 has no key handler: Enter there deletes nothing.
    ui::bind_enter_key(add, [this] { add_physician(); });
    ui::bind_enter_key(copy, [this] { copy_physician_to_clipboard(); });

    // The created handler applies the DPI scaling before the size is fixed and the window centred.
    on_physician_window_created();
    ui::fix_size_and_centre(this);
}

void PhysicianWindow::on_physician_window_created()
{
    apply_font_record(ui::control<QTextEdit>(this, kSpeciality), globals::state().shared_font);
    // The window's record calls act on whatever database is current, so 数据3 must stay current
    // while the window is open. If it cannot be made current, the program ends.
    if (!recorddb::db_set_current_database(QStringLiteral("数据3")))
        fail_and_exit(QStringLiteral("置当前库：数据3错误。"));
    ui::control<QLineEdit>(this, kStaffNumber)->setText(proposed_staff_number(recorddb::db_get_record_count()));
    fill_physician_list();
    scale_window_tree_to_dpi(this, 100);
}

void PhysicianWindow::fill_physician_list()
{
    auto* list = ui::control<QTreeWidget>(this, kList);
    list->clear();
    const int count = recorddb::db_get_record_count();
    // Reads records 1 to count, one row each. Field n fills column n - 1, so the field order must
    // match the list's column order.
    for (int number = 1; number <= count; ++number) {
        recorddb::db_go_to(number);
        auto* row = new QTreeWidgetItem(list);
        for (int field = physician_field::name; field <= physician_field::speciality; ++field)
            row->setText(field - 1, recorddb::db_read(field).toString());
        // The raw 性别 value is then replaced by its text: 女 only when it is 1 within 1e-7, 男
        // otherwise.
        const bool female = std::fabs(recorddb::db_read(physician_field::sex).toDouble() - 1.0) < 1e-7;
        row->setText(physician_field::sex - 1, female ? QStringLiteral("女") : QStringLiteral("男"));
    }
}

void PhysicianWindow::add_physician()
{
    auto* name = ui::control<QLineEdit>(this, kName);
    auto* sex = ui::control<QComboBox>(this, kSex);
    auto* phone = ui::control<QLineEdit>(this, kPhone);
    auto* staff = ui::control<QLineEdit>(this, kStaffNumber);
    auto* idCard = ui::control<QLineEdit>(this, kIdCard);
    auto* speciality = ui::control<QTextEdit>(this, kSpeciality);

    // Name, phone and staff number are required; the ID card and speciality may be empty.
    // Whichever of the three is missing, the focus goes to the name box.
    if (name->text().isEmpty() || phone->text().isEmpty() || staff->text().isEmpty()) {
        error(QStringLiteral("医师姓名、手机号、工号不可为空。"));
        name->setFocus();
        return;
    }
    const QString staffNumber = staff->text();
    // The duplicate search starts from record 1 and compares staff numbers as exact text, so "05"
    // and "5" count as different.
    recorddb::db_first_record();
    if (recorddb::db_find(
            [&staffNumber](const recorddb::Record& r) { return r.text(physician_field::staff_number) == staffNumber; })) {
        error(QStringLiteral("您输入的工号已经存在，请重新输入。"));
        staff->setFocus();
        return;
    }
    // The values are in field order. The sex is the drop-down index, 0 for 男 and 1 for 女, which
    // matches how fill_physician_list reads it.
    const QVariantList record = {name->text(), sex->currentIndex(), phone->text(),
                                 staffNumber,  idCard->text(),      speciality->toPlainText()};
    if (!recorddb::db_add_record(record)) {
        error(QStringLiteral("添加医师数据失败。"));
        return;
    }
    ui::message_box(QStringLiteral("医师添加成功！"), QStringLiteral("恭喜"), ui::Icon::Information);
    name->clear();
    phone->clear();
    staff->setText(proposed_staff_number(recorddb::db_get_record_count()));
    idCard->clear();
    speciality->clear();
    name->setFocus();
    sex->setCurrentIndex(0);
    fill_physician_list();
}

void PhysicianWindow::copy_physician_to_clipboard()
{
    auto* list = ui::control<QTreeWidget>(this, kList);
    // Only the first selected row is used.
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    if (selected.isEmpty()) {
        error(QStringLiteral("请在列表中选择您要复制的医师。"));
        list->setFocus();
        return;
    }
    QStringList columns;
    for (int column = 0; column < 6; ++column)
        columns.append(selected.first()->text(column));
    copy_text_to_clipboard(physician_card(columns));
}

void PhysicianWindow::delete_physician()
{
    auto* list = ui::control<QTreeWidget>(this, kList);
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    if (selected.isEmpty()) {
        error(QStringLiteral("请选择您要删除的医师。"));
        list->setFocus();
        return;
    }
    // The staff number is taken from the list row's column, and deletion matches records by that
    // text.
    const QString staffNumber = selected.first()->text(physician_field::staff_number - 1);
    const bool deleted = recorddb::db_delete(
        [&staffNumber](const recorddb::Record& r) { return r.text(physician_field::staff_number) == staffNumber; });
    // Purging runs only when the delete succeeded. Either step failing gives the same error, and
    // the list is then not refilled.
    if (deleted && recorddb::db_purge_deleted()) {
        fill_physician_list();
        ui::message_box(QStringLiteral("删除成功！"), QStringLiteral("恭喜"), ui::Icon::Information);
        return;
    }
    error(QStringLiteral("删除失败！"));
}

bool PhysicianWindow::on_physician_window_can_close()
{
    // This counts the records of the current database, which is 数据3 while the window is open. One
    // physician is enough to let the window close.
    if (recorddb::db_get_record_count() >= 1)
        return true;
    const ui::Answer answer = ui::message_box(
        QStringLiteral("系统检查到您上未添加医师，您必须添加1位医师以上才可正常使用本系统。是否继续添加？"),
        QStringLiteral("提示"), ui::Icon::Information, ui::Buttons::YesNo);
    // No ends the whole program. Yes keeps the window open with the focus on the name box.
    if (answer == ui::Answer::No)
        ui::exit_program(0);
    ui::control<QLineEdit>(this, kName)->setFocus();
    return false;
}

void PhysicianWindow::closeEvent(QCloseEvent* event)
{
    if (!on_physician_window_can_close()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void PhysicianWindow::keyPressEvent(QKeyEvent* event)
{
    // Esc does not close this window.
    if (event->key() == Qt::Key_Escape) {
        // QDialog would otherwise reject on Esc, which hides the dialog without a close event and
        // so skips the check in closeEvent.
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

void open_physician_window()
{
    // The window lives on the stack with no parent. exec blocks until it closes, which closeEvent
    // allows only once 数据3 holds a physician.
    PhysicianWindow window;
    window.exec();
}
