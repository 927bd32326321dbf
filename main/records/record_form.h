#pragma once
// What the patient and visit windows share: their form rows (label, input,
// hidden caption, limits), the texts they build (case number, visit time),
// the lists they fill and the dialog frame they live in.
#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include "ui/controls.h"

class QComboBox;
class QKeyEvent;

// Field numbers of the case record (数据2).
namespace visit_field {
enum : int {
    visit_number = 1, complaint, present_illness, exam, past_history, diagnosis, treatment, prescription,
    annotation, remarks, physician, visit_date, case_number, age
};
}

namespace records {

// --- texts (no window needed) -------------------------------------------------

// Year, month, day, hour, minute and second of the moment in plain decimal,
// joined by "-", with the random number (1000 to 99999) appended directly.
QString new_case_number(const QDateTime& moment, int random);

// The date with the hour and minute as the lists show them, seconds 0: built
// as the system's date-time text and read back.  A time that daylight saving
// skipped gives the moment that many minutes after the skip (2:30 in a gap
// from 2:00 to 3:00 gives 3:30).  Null when the hour or minute text is no
// number.
QDateTime visit_time(const QDate& date, const QString& hourText, const QString& minuteText);

// The 57 items of 组合框_民族, in their order.
const QStringList& ethnic_groups();

// "first" to "last" as texts, ascending.
QStringList number_items(int first, int last);

// --- form rows ----------------------------------------------------------------

// One input with its visible label: the label stands just left of the input,
// or just right of it (the hour and minute boxes).  The input's
// accessible_name is its hidden caption.
struct FormField {
    QString label;
    ui::ControlSpec input;
    bool label_after = false;
};

// The label and input of each field, in field order (which is the focus
// order), labels at character height 28.
QList<ui::ControlSpec> form_table(const QList<FormField>& fields);

// Each label of form_table becomes its input's buddy, so that a screen
// reader also finds the input labelled by it.
void link_labels(QWidget* window);

// A window's bottom button: 272 x 96, bold 微软雅黑 at 43 pixels.
ui::ControlSpec record_button(const QString& name, const QString& caption, int left, int top);

// Drop-downs as tall as their text needs, as the desktop sizes the selection
// field by its font whatever height the design gives.
void fit_drop_down_heights(QWidget* window);

// The date boxes show, and a screen reader reads out, the system's date
// text (2026年12月17日), whatever the desktop's language.
void show_dates_as_date_text(QWidget* window);

// --- list handling ------------------------------------------------------------

// A list-only drop-down's current index: beyond the last item selects the
// last, below 0 clears the selection.
void set_list_index(QComboBox* list, int index);

// The selected item's text as an integer; 0 when nothing is selected.
int list_integer(const QComboBox* list);

// 组合框_小时 "0" to "23" and 组合框_分钟 "0" to "59", the items of the
// moment's hour and minute selected.
void fill_hour_and_minute(QWidget* window, const QTime& moment);

// Fills 组合框_诊疗医师 with the physicians' names in record order and selects
// item 0; makes 数据3 current and ends the program when it cannot.
void fill_physician_choice(QWidget* window);

// The ten rich-edit boxes take shared_font.
void apply_shared_font(QWidget* window, const QStringList& boxes);

// The text of a box, whichever kind of edit box it is.
QString box_text(const QWidget* window, const QString& name);
void set_box_text(QWidget* window, const QString& name, const QString& text);

// The window of the control becomes the active one again and the control
// gets the focus back, as after a modal window opened from it has closed.
void return_focus(QWidget* control);

// --- the frame ----------------------------------------------------------------

// A patient or visit window: fixed frame, light blue, the controls of its
// table; Esc closes it unless told otherwise.
class RecordDialog : public QDialog {
public:
    RecordDialog(const QString& objectName, const QString& title, QSize designFrameSize, bool escapeCloses,
                 QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool escape_closes_;
};

}  // namespace records
