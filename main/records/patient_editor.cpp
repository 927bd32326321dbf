/*
 * Builds and runs the dialog that edits fields 1 to 9 of the patient whose case number is in
 * selected_case_number. find_selected_patient searches the current database for that case number,
 * and the reads and writes that follow act on the record it finds. The created handler makes 数据1
 * current, starts at the first record, and copies the found patient's fields into the controls.
 * Saving searches again and writes each value to its field one by one, then announces the change.
 */
#include "patient_editor.h"

#include <QApplication>
#include <QPointer>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>

#include "fatal.h"
#include "globals.h"
#include "layout.h"
#include "patient_events.h"
#include "patient_record.h"
#include "record_tables.h"
#include "recorddb/recorddb.h"
#include "ui/services.h"
#include "windows.h"

namespace {

// Turns a UTF-8 literal into a QString for the object names and messages below.
QString s(const char* utf8) { return QString::fromUtf8(utf8); }

// True when a record of the current database has a case_number field equal to
// selected_case_number.
bool find_selected_patient()
{
    const QString caseNumber = globals::state().selected_case_number;
    return recorddb::db_find([&caseNumber](const recorddb::Record& r) {
        return r.text(patient_field::case_number) == caseNumber;
    });
}

}  // namespace

PatientEditor::PatientEditor(QWidget* parent)
    : RecordDialog(s("窗口_修改患者信息"), QString(), QSize(1103, 445), true, parent)
{
    // The title bar stays empty; a screen reader still names the window.
    setAccessibleName(s("修改患者信息"));
    ui::build_controls(this, records::patient_editor_table());
    records::fit_drop_down_heights(this);
    records::link_labels(this);
    auto* save = ui::control<QPushButton>(this, s("按钮_确定修改"));
    auto* cancel = ui::control<QPushButton>(this, s("按钮_取消"));
    connect(save, &QPushButton::clicked, this, [this] { save_patient_changes(); });
    connect(cancel, &QPushButton::clicked, this, [this] { close_patient_editor(); });
    ui::bind_enter_key(save, [this] { save_patient_changes(); });
    ui::bind_enter_key(cancel, [this] { close_patient_editor(); });

    on_patient_editor_created();
    ui::fix_size_and_centre(this);
}

void PatientEditor::on_patient_editor_created()
{
    auto* age = ui::control<QComboBox>(this, s("组合框_年龄"));
    // The ages run from 1 to 150, so an item's index is the age minus one.
    age->addItems(records::number_items(1, 150));
    recorddb::db_set_current_database(s("数据1"));
    recorddb::db_first_record();
    // Without the patient the fields stay as the window was designed; saving
    // then ends with the message that the patient cannot be found.
    if (find_selected_patient()) {
        using namespace patient_field;
        const auto field = [](int f) { return recorddb::db_read(f); };
        ui::control<QLineEdit>(this, s("编辑框_姓名"))->setText(field(name).toString());
        ui::control<QComboBox>(this, s("组合框_性别"))
            ->setCurrentIndex(std::fabs(field(sex).toDouble()) <= 1e-7 ? 0 : 1);
        // The stored age is truncated and shifted down one: a stored 42.0 selects index 41.
        records::set_list_index(age, static_cast<int>(std::trunc(field(patient_field::age).toDouble())) - 1);
        ui::control<QComboBox>(this, s("组合框_民族"))->setEditText(field(ethnic_group).toString());
        records::set_list_index(ui::control<QComboBox>(this, s("组合框_婚姻状况")),
                                static_cast<int>(std::trunc(field(marital_status).toDouble())));
        ui::control<QLineEdit>(this, s("编辑框_手机号"))->setText(field(mobile_phone).toString());
        ui::control<QLineEdit>(this, s("编辑框_身份证号"))->setText(field(id_card).toString());
        ui::control<QLineEdit>(this, s("编辑框_家庭住址"))->setText(field(home_address).toString());
        ui::control<QLineEdit>(this, s("编辑框_职业"))->setText(field(occupation).toString());
    }
    scale_window_tree_to_dpi(this, 100);
}

void PatientEditor::save_patient_changes()
{
    // The patient is searched for again before writing; a patient who cannot be found ends the
    // program.
    if (!find_selected_patient())
        fail_and_exit(s("无法修改个人信息，因为无法将数据库指针移动至修改的字段。"));
    const QVariantList values = {
        records::box_text(this, s("编辑框_姓名")),
        ui::control<QComboBox>(this, s("组合框_性别"))->currentIndex(),
        records::list_integer(ui::control<QComboBox>(this, s("组合框_年龄"))),
        records::box_text(this, s("组合框_民族")),
        ui::control<QComboBox>(this, s("组合框_婚姻状况"))->currentIndex(),
        records::box_text(this, s("编辑框_手机号")),
        records::box_text(this, s("编辑框_身份证号")),
        records::box_text(this, s("编辑框_家庭住址")),
        records::box_text(this, s("编辑框_职业")),
    };
    // values holds name to occupation in field order, so field f takes values[f-1]; the first
    // failed write ends the program.
    for (int field = patient_field::name; field <= patient_field::occupation; ++field) {
        if (!recorddb::db_write(field, values.at(field - 1)))
            fail_and_exit(s("修改患者基本信息失败。错误点：窗口_修改患者基本信息，修改过程。"));
    }
    ui::message_box(s("患者基本信息修改成功！"), s("恭喜"), ui::Icon::Information);
    announce_patients_changed();
    accept();
}

void PatientEditor::close_patient_editor()
{
    reject();
}

void open_edit_patient_window()
{
    // A QPointer turns null if the focused widget is destroyed while the modal loop runs.
    const QPointer<QWidget> opener = QApplication::focusWidget();
    PatientEditor window(QApplication::activeWindow());
    window.exec();
    records::return_focus(opener);
}
