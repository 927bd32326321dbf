/*
 * Builds and runs the dialog that rewrites one existing visit of 数据2, the record numbered
 * edited_case_record. The created handler takes the title from the patient's name in 数据1's current
 * record and fills the hour, minute, age and physician lists. It then moves 数据2 to the visit and
 * copies that visit's fields into the boxes and lists. Saving collects the boxes in the same
 * order, adds the physician, visit time, selected case number and chosen age, and overwrites the
 * record. After a successful save it calls show_case_text so that the case view shows the new
 * text.
 */
#include "case_editor.h"

#include <QApplication>
#include <QPointer>
#include <QComboBox>
#include <QDateEdit>
#include <QPushButton>

#include "fatal.h"
#include "globals.h"
#include "layout.h"
#include "patient_record.h"
#include "phrase_picker.h"
#include "record_tables.h"
#include "recorddb/recorddb.h"
#include "ui/services.h"
#include "windows.h"

namespace {

// Turns a UTF-8 literal into a QString for the object names and messages below.
QString s(const char* utf8) { return QString::fromUtf8(utf8); }

}  // namespace

CaseEditor::CaseEditor(std::function<void()> show_case_text, QWidget* parent)
    : RecordDialog(s("窗口_编辑病例"), QString(), QSize(1455, 643), true, parent),
      show_case_text_(std::move(show_case_text))
{
    ui::build_controls(this, records::case_editor_table());
    records::fit_drop_down_heights(this);
    records::show_dates_as_date_text(this);
    records::link_labels(this);
    auto* save = ui::control<QPushButton>(this, s("按钮_确定添加"));
    auto* cancel = ui::control<QPushButton>(this, s("按钮_取消"));
    connect(save, &QPushButton::clicked, this, [this] { save_case_changes(); });
    connect(cancel, &QPushButton::clicked, this, [this] { close_case_editor(); });
    ui::bind_enter_key(save, [this] { save_case_changes(); });
    ui::bind_enter_key(cancel, [this] { close_case_editor(); });
    records::bind_phrase_openers(this, records::PhraseWindow::CaseEditor);

    on_case_editor_created();
    ui::fix_size_and_centre(this);
}

void CaseEditor::on_case_editor_created()
{
    // No search is made: the title uses whatever record 数据1 stands at, so the caller must leave it
    // at the patient.
    recorddb::db_set_current_database(s("数据1"));
    setWindowTitle(s("编辑") + recorddb::db_read(patient_field::name).toString() + s("病例"));
    records::fill_hour_and_minute(this, ui::services().now().time());
    auto* age = ui::control<QComboBox>(this, s("组合框_年龄"));
    // The ages run from 1 to 120, so an item's index is the age minus one; a stored age of 35
    // selects index 34.
    age->addItems(records::number_items(1, 120));
    records::fill_physician_choice(this);
    const QStringList boxes = records::visit_boxes(false);
    records::apply_shared_font(this, boxes);

    recorddb::db_set_current_database(s("数据2"));
    recorddb::db_go_to(globals::state().edited_case_record);
    // Fields visit_number to remarks line up with visit_boxes(false): field f goes to box f-1, so
    // field 1 fills the first box.
    for (int field = visit_field::visit_number; field <= visit_field::remarks; ++field)
        records::set_box_text(this, boxes.at(field - 1), recorddb::db_read(field).toString());
    records::set_list_index(age, recorddb::db_read(visit_field::age).toInt() - 1);
    const QDateTime visited = recorddb::db_read(visit_field::visit_date).toDateTime();
    // An invalid stored date leaves the date box, hour and minute as they were filled from the
    // current time above.
    if (visited.isValid()) {
        ui::control<QDateEdit>(this, s("日期框_就诊时间"))->setDate(visited.date());
        // The list index is taken as the hour and the minute themselves, so 09:05 selects hour
        // index 9 and minute index 5.
        records::set_list_index(ui::control<QComboBox>(this, s("组合框_小时")), visited.time().hour());
        records::set_list_index(ui::control<QComboBox>(this, s("组合框_分钟")), visited.time().minute());
    }
    auto* physician = ui::control<QComboBox>(this, s("组合框_诊疗医师"));
    const int recorded = physician->findText(recorddb::db_read(visit_field::physician).toString(),
                                             Qt::MatchExactly);
    // A recorded physician who is no longer in the list leaves the choice as fill_physician_choice
    // set it.
    if (recorded >= 0)
        physician->setCurrentIndex(recorded);
    scale_window_tree_to_dpi(this, 100);
}

void CaseEditor::save_case_changes()
{
    const QDateTime visitTime = records::visit_time(ui::control<QDateEdit>(this, s("日期框_就诊时间"))->date(),
                                                    records::box_text(this, s("组合框_小时")),
                                                    records::box_text(this, s("组合框_分钟")));
    const int age = records::list_integer(ui::control<QComboBox>(this, s("组合框_年龄")));
    // A picker opened from this window has made a phrase database current;
    // 数据2 still stands at the visit loaded at creation.
    recorddb::db_set_current_database(s("数据2"));
    QVariantList visit;
    for (const QString& box : records::visit_boxes(false))
        visit << records::box_text(this, box);
    // The case number comes from selected_case_number, not from the stored visit.
    visit << records::box_text(this, s("组合框_诊疗医师")) << visitTime << globals::state().selected_case_number
          << age;
    // The values overwrite the record 数据2 currently stands at; a failure ends the program.
    if (!recorddb::db_modify_record(visit))
        fail_and_exit(s("编辑失败。"));
    ui::message_box(s("编辑成功！"), s("恭喜"), ui::Icon::Information);
    // show_case_text_ is empty when the default argument was used; calling an empty std::function
    // would throw std::bad_function_call.
    if (show_case_text_)
        show_case_text_();
    accept();
}

void CaseEditor::close_case_editor()
{
    reject();
}

void open_case_editor_window(const std::function<void()>& show_case_text)
{
    const QPointer<QWidget> opener = QApplication::focusWidget();
    CaseEditor window(show_case_text, QApplication::activeWindow());
    window.exec();
    records::return_focus(opener);
}
