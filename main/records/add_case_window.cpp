/*
 * Builds and runs the dialog that adds one more visit to 数据2 for the patient whose case number is
 * in selected_case_number. The constructor lays out the controls from the add-case table and wires
 * both buttons, Enter on them, and the phrase openers. The created handler then finds the patient
 * in 数据1 for the title and stores the patient's age in new_case_age. A save reads every visit box
 * and adds the row to 数据2, while cancelling clears selected_case_number.
 * open_add_case_record_window runs the dialog modally and gives the focus back afterwards.
 */
#include "add_case_window.h"

#include <QApplication>
#include <QPointer>
#include <QComboBox>
#include <QDateEdit>
#include <QPushButton>
#include <QTextEdit>

#include "fatal.h"
#include "globals.h"
#include "layout.h"
#include "patient_events.h"
#include "patient_record.h"
#include "phrase_picker.h"
#include "record_tables.h"
#include "recorddb/recorddb.h"
#include "ui/services.h"
#include "windows.h"

namespace {

// Turns a UTF-8 literal into a QString; every object name, database alias and message in this file
// passes through it.
QString s(const char* utf8) { return QString::fromUtf8(utf8); }

}  // namespace

AddCaseWindow::AddCaseWindow(QWidget* parent)
    : RecordDialog(s("窗口_增加病例记录"), QString(), QSize(1474, 610), true, parent)
{
    ui::build_controls(this, records::add_case_table());
    records::fit_drop_down_heights(this);
    records::show_dates_as_date_text(this);
    records::link_labels(this);
    auto* add = ui::control<QPushButton>(this, s("按钮_确定添加"));
    auto* cancel = ui::control<QPushButton>(this, s("按钮_取消"));
    connect(add, &QPushButton::clicked, this, [this] { add_case_record(); });
    connect(cancel, &QPushButton::clicked, this, [this] { close_add_case_window(); });
    ui::bind_enter_key(add, [this] { add_case_record(); });
    ui::bind_enter_key(cancel, [this] { close_add_case_window(); });
    records::bind_phrase_openers(this, records::PhraseWindow::AddCase);

    on_add_case_window_created();
    ui::fix_size_and_centre(this);
}

void AddCaseWindow::on_add_case_window_created()
{
    records::fill_hour_and_minute(this, ui::services().now().time());
    records::apply_shared_font(this, records::visit_boxes(true));
    records::fill_physician_choice(this);

    auto& st = globals::state();
    recorddb::db_set_current_database(s("数据1"));
    recorddb::db_first_record();
    const QString caseNumber = st.selected_case_number;
    const bool found = recorddb::db_find([&caseNumber](const recorddb::Record& r) {
        return r.text(patient_field::case_number) == caseNumber;
    });
    // A patient who is not found ends the program, so the title and new_case_age below are only
    // ever read from the found record.
    if (!found)
        fail_and_exit(s("无法读取病历号，无法设置窗口标题。"));
    setWindowTitle(s("患者：") + recorddb::db_read(patient_field::name).toString() + s("；病例记录增加"));
    // The age stored with the new visit is the patient's age from 数据1, read once here; this window
    // has no age box of its own.
    st.new_case_age = recorddb::db_read(patient_field::age).toInt();
    scale_window_tree_to_dpi(this, 100);
}

void AddCaseWindow::add_case_record()
{
    const QStringList boxes = records::visit_boxes(true);
    // 诊疗号 alone is no finding.
    bool anyFinding = false;
    // mid(1) skips the first box (诊疗号); a single non-empty other box, such as only 主诉, is enough
    // to save.
    for (const QString& box : boxes.mid(1))
        anyFinding = anyFinding || !records::box_text(this, box).isEmpty();
    if (!anyFinding) {
        ui::message_box(s("请至少输入一项患者病情后在进行添加。"), s("提示"), ui::Icon::Information);
        ui::control<QTextEdit>(this, s("编辑框_主诉"))->setFocus();
        return;
    }
    const QDateTime visitTime = records::visit_time(ui::control<QDateEdit>(this, s("日期框_就诊时间"))->date(),
                                                    records::box_text(this, s("组合框_小时")),
                                                    records::box_text(this, s("组合框_分钟")));
    recorddb::db_set_current_database(s("数据2"));
    auto& st = globals::state();
    QVariantList visit;
    // The row holds the boxes in visit_boxes(true) order, then the physician, the visit time, the
    // case number and new_case_age.
    for (const QString& box : boxes)
        visit << records::box_text(this, box);
    visit << records::box_text(this, s("组合框_诊疗医师")) << visitTime << st.selected_case_number
          << st.new_case_age;
    // A failed add ends the program instead of leaving the window open.
    if (!recorddb::db_add_record(visit))
        fail_and_exit(s("病例数据添加失败！"));
    announce_patients_changed();
    ui::message_box(s("患者病例添加成功！"), s("恭喜"), ui::Icon::Information);
    accept();
}

void AddCaseWindow::close_add_case_window()
{
    // Cancelling also forgets the chosen patient; a successful add leaves selected_case_number as
    // it was.
    globals::state().selected_case_number.clear();
    reject();
}

void open_add_case_record_window()
{
    // A QPointer turns null if the focused widget is destroyed while the modal loop runs.
    const QPointer<QWidget> opener = QApplication::focusWidget();
    AddCaseWindow window(QApplication::activeWindow());
    window.exec();
    records::return_focus(opener);
}
