#include "patient_list.h"

#include <QLineEdit>
#include <QMenu>
#include <QCursor>
#include <QTreeWidget>

#include <cmath>

#include "clipboard.h"
#include "fatal.h"
#include "globals.h"
#include "main_window.h"
#include "recorddb/recorddb.h"
#include "text/gbk.h"
#include "ui/services.h"
#include "windows.h"

namespace {

const QString kPatients = QStringLiteral("数据1");
const QString kCases = QStringLiteral("数据2");

// Numbers read from a record database compare within 1e-7.
bool number_equals(const QVariant& value, int number)
{
    return std::fabs(value.toDouble() - number) <= 1e-7;
}

QString list_sex_text(const QVariant& sex)
{
    return number_equals(sex, 1) ? QStringLiteral("女") : QStringLiteral("男");
}

QString card_sex_text(const QVariant& sex)
{
    return number_equals(sex, 0) ? QStringLiteral("男") : QStringLiteral("女");
}

QVariant field_of(const PatientValues& patient, int field)
{
    return field - 1 < patient.size() ? patient.at(field - 1) : QVariant();
}

// The five cells of the current record of 数据1, read field by field.
QStringList current_patient_row()
{
    using namespace recorddb;
    return {db_read(patient_field::name).toString(), list_sex_text(db_read(patient_field::sex)),
            db_read(patient_field::mobile_phone).toString(), db_read(patient_field::case_number).toString(),
            db_read(patient_field::first_diagnosis).toString()};
}

// A row of the list that keeps its five texts itself.  Start-up fills the
// list with many thousands of rows, and putting each text through the
// item's general store of values costs more than reading the record.
class PatientRow final : public QTreeWidgetItem {
public:
    explicit PatientRow(QStringList cells) : QTreeWidgetItem(UserType), cells_(std::move(cells)) {}

    QVariant data(int column, int role) const override
    {
        if (isText(column, role))
            return cells_.at(column);
        return QTreeWidgetItem::data(column, role);
    }

    void setData(int column, int role, const QVariant& value) override
    {
        if (!isText(column, role)) {
            QTreeWidgetItem::setData(column, role, value);
            return;
        }
        cells_[column] = value.toString();
        emitDataChanged();
    }

private:
    bool isText(int column, int role) const
    {
        return (role == Qt::DisplayRole || role == Qt::EditRole) && column >= 0 && column < cells_.size();
    }

    QStringList cells_;
};

// The same five cells, from a record met in a pass over the file.
QStringList record_row_cells(const recorddb::Record& record)
{
    return {record.text(patient_field::name), list_sex_text(record.value(patient_field::sex)),
            record.text(patient_field::mobile_phone), record.text(patient_field::case_number),
            record.text(patient_field::first_diagnosis)};
}

void make_patients_current_or_end()
{
    if (!recorddb::db_set_current_database(kPatients))
        fail_and_exit(QStringLiteral("置当前库：数据1错误。"));
}

// From record 1 on, the first patient whose 病例号 is the text becomes
// current.
bool find_patient_by_case_number(const QString& caseNumber)
{
    recorddb::db_first_record();
    return recorddb::db_find([&caseNumber](const recorddb::Record& record) {
        return record.text(patient_field::case_number) == caseNumber;
    });
}

QTreeWidget* the_list()
{
    MainWindow* window = main_window();
    return window ? window->patient_list() : nullptr;
}

QTreeWidgetItem* selected_row()
{
    QTreeWidget* list = the_list();
    if (!list)
        return nullptr;
    const QList<QTreeWidgetItem*> rows = list->selectedItems();
    return rows.isEmpty() ? nullptr : rows.first();
}

QString selected_cell(int column)
{
    QTreeWidgetItem* row = selected_row();
    return row ? row->text(column) : QString();
}

void focus_the_list()
{
    if (QTreeWidget* list = the_list())
        list->setFocus(Qt::OtherFocusReason);
}

void hint(const QString& text)
{
    ui::message_box(text, QStringLiteral("提示"), ui::Icon::Information);
}

// The selected row; without one, the hint and the list gets the focus.
QTreeWidgetItem* selected_row_or_hint(const QString& hintText)
{
    QTreeWidgetItem* row = selected_row();
    if (!row) {
        hint(hintText);
        focus_the_list();
    }
    return row;
}

}  // namespace

// --- texts ------------------------------------------------------------------

QStringList patient_row_cells(const PatientValues& patient)
{
    return {field_of(patient, patient_field::name).toString(),
            list_sex_text(field_of(patient, patient_field::sex)),
            field_of(patient, patient_field::mobile_phone).toString(),
            field_of(patient, patient_field::case_number).toString(),
            field_of(patient, patient_field::first_diagnosis).toString()};
}

QString marital_status_text(const QVariant& value)
{
    static const char* const kTexts[] = {"未婚", "已婚", "离异", "丧偶"};
    for (int code = 0; code < 4; ++code)
        if (number_equals(value, code))
            return QString::fromUtf8(kTexts[code]);
    return QStringLiteral("其他");
}

QString patient_card_text(const PatientValues& patient)
{
    const auto text = [&patient](int field) { return field_of(patient, field).toString(); };
    const QStringList lines = {
        QStringLiteral("姓名：") + text(patient_field::name),
        QStringLiteral("性别：") + card_sex_text(field_of(patient, patient_field::sex)),
        QStringLiteral("年龄：") + QString::number(field_of(patient, patient_field::age).toLongLong()),
        QStringLiteral("名族：") + text(patient_field::ethnic_group),
        QStringLiteral("婚姻状况：") + marital_status_text(field_of(patient, patient_field::marital_status)),
        QStringLiteral("手机号：") + text(patient_field::mobile_phone),
        QStringLiteral("身份证号：") + text(patient_field::id_card),
        QStringLiteral("家庭地址：") + text(patient_field::home_address),
        QStringLiteral("职业：") + text(patient_field::occupation),
    };
    return lines.join(QStringLiteral("\r\n"));
}

// --- the list ---------------------------------------------------------------

void fill_patient_list()
{
    QTreeWidget* list = the_list();
    if (list)
        list->clear();
    make_patients_current_or_end();
    if (!list)
        return;

    const int count = recorddb::db_get_record_count();
    QList<QTreeWidgetItem*> rows;
    rows.reserve(count);
    // One pass over the file that reads only the five shown fields of each
    // record; the condition never holds, so the pass goes to the last one.
    recorddb::db_first_record();
    recorddb::db_find([&rows](const recorddb::Record& record) {
        rows.append(new PatientRow(record_row_cells(record)));
        return false;
    });
    // The last patient is current afterwards, as after a walk through them all.
    recorddb::db_go_to(count);
    // One insertion for all rows: the view lays itself out once.
    list->addTopLevelItems(rows);
}

void search_patients()
{
    MainWindow* window = main_window();
    if (!window)
        return;
    QLineEdit* box = window->search_box();
    QTreeWidget* list = window->patient_list();
    const QString text = box->text();
    if (text.isEmpty()) {
        fill_patient_list();
        list->setFocus(Qt::OtherFocusReason);
        return;
    }

    // A case number is at least 15 bytes long, a mobile phone number shorter.
    const int keyField = gbk::byteLength(text) >= 15 ? patient_field::case_number : patient_field::mobile_phone;
    list->clear();
    make_patients_current_or_end();
    recorddb::db_first_record();
    const bool found = recorddb::db_find_equal(keyField, text);
    if (!found) {
        ui::message_box(QStringLiteral("未找到患者！"), QStringLiteral("信息"), ui::Icon::Information);
        return;
    }
    auto* row = new QTreeWidgetItem(current_patient_row());
    list->addTopLevelItem(row);
    list->setFocus(Qt::OtherFocusReason);
    list->setCurrentItem(row);
    box->clear();
}

void open_patient_cases()
{
    QTreeWidgetItem* row = selected_row();
    if (!row)
        return;
    globals::state().selected_case_number = row->text(patient_column::case_number);
    open_case_view_window();
}

void show_patient_list_menu()
{
    MainWindow* window = main_window();
    if (!window || !selected_row())
        return;
    // At the mouse pointer, also when the keyboard asked for the menu.
    window->patient_list_menu()->exec(QCursor::pos());
}

void open_add_case_window()
{
    QTreeWidgetItem* row = selected_row_or_hint(QStringLiteral("请在列表中选择患者。"));
    if (!row)
        return;
    globals::state().selected_case_number = row->text(patient_column::case_number);
    open_add_case_record_window();
}

void open_patient_editor()
{
    QTreeWidgetItem* row = selected_row_or_hint(QStringLiteral("请选择您要修改的患者。"));
    if (!row)
        return;
    globals::state().selected_case_number = row->text(patient_column::case_number);
    open_edit_patient_window();
}

void delete_patient()
{
    QTreeWidgetItem* row = selected_row_or_hint(QStringLiteral("请在列表中选择您要删除的患者。"));
    if (!row)
        return;
    make_patients_current_or_end();
    const QString caseNumber = row->text(patient_column::case_number);
    if (!find_patient_by_case_number(caseNumber))
        return;
    const QString name = recorddb::db_read(patient_field::name).toString();

    if (ui::message_box(QStringLiteral("您确定要删除患者 ") + name +
                            QStringLiteral(" 吗？\r\n此操作将会删除该患者的全部个人信息及其全部的病例信息，且不可恢复。"),
                        QStringLiteral("删除警告！"), ui::Icon::Information, ui::Buttons::OkCancel) != ui::Answer::Ok)
        return;
    if (ui::message_box(QStringLiteral("再度确认：\r\n您确定删除患者 ") + name + QStringLiteral(" 吗？"),
                        QStringLiteral("删除确认！"), ui::Icon::Information, ui::Buttons::OkCancel) != ui::Answer::Ok)
        return;

    if (!recorddb::db_delete() || !recorddb::db_purge_deleted())
        fail_and_exit(QStringLiteral("删除个人信息失败。"));

    // Every visit of the patient goes, wherever it lies in the case database.
    const bool casesDeleted = recorddb::db_set_current_database(kCases) &&
        recorddb::db_delete([&caseNumber](const recorddb::Record& record) {
            return record.text(case_field::case_number) == caseNumber;
        }) &&
        recorddb::db_purge_deleted();
    if (!casesDeleted)
        fail_and_exit(QStringLiteral("患者病例数据删除失败。"));

    fill_patient_list();
    ui::services().playSound(globals::state().resource_folder_path + QStringLiteral("音效/删除成功.WAV"));
    ui::message_box(QStringLiteral("删除成功！"), QStringLiteral("恭喜"), ui::Icon::Information);
    focus_the_list();
}

// --- copy items -------------------------------------------------------------

void copy_patient_name()
{
    if (selected_row())
        copy_text_to_clipboard(selected_cell(patient_column::name));
}

void copy_patient_phone()
{
    if (selected_row())
        copy_text_to_clipboard(selected_cell(patient_column::mobile_phone));
}

void copy_patient_case_number()
{
    if (selected_row())
        copy_text_to_clipboard(selected_cell(patient_column::case_number));
}

void copy_patient_full_info()
{
    QTreeWidgetItem* row = selected_row();
    if (!row)
        return;
    make_patients_current_or_end();
    if (!find_patient_by_case_number(row->text(patient_column::case_number)))
        return;
    PatientValues patient;
    for (int field = patient_field::name; field <= patient_field::occupation; ++field)
        patient.append(recorddb::db_read(field));
    copy_text_to_clipboard(patient_card_text(patient));
}
