#pragma once
// The main window's patient list 列表框_病例信息 and what acts on it: the
// refill, the search, the windows opened for the selected patient, the
// deletion of a patient with all of the patient's visits, and the copy items
// of the list's menu.  Every handler takes the patient's case number from
// column 3 of the selected row and finds the patient record by it.
#include <QString>
#include <QStringList>
#include <QVariant>

// Field numbers of the patient record (数据1) and the case record (数据2).
namespace patient_field {
enum : int {
    name = 1, sex, age, ethnic_group, marital_status, mobile_phone, id_card, home_address, occupation,
    case_number, first_diagnosis
};
}
namespace case_field {
enum : int { case_number = 13 };
}

// The list's columns, numbered from 0.
namespace patient_column {
enum : int { name = 0, sex, mobile_phone, case_number, diagnosis };
}

// --- texts made from a patient record (no window needed) -------------------

// The record's fields in field order, 姓名 first; as many as the record has.
using PatientValues = QVariantList;

// The five cells of the patient's row: 姓名, "女" when 性别 is 1 and "男"
// otherwise, 手机号, 病例号, 整段.
QStringList patient_row_cells(const PatientValues& patient);

// The patient's card: nine lines joined by CR LF, no line break at the end.
QString patient_card_text(const PatientValues& patient);

// "未婚", "已婚", "离异", "丧偶" for 0 to 3, "其他" for anything else.
QString marital_status_text(const QVariant& value);

// --- the list ---------------------------------------------------------------

// Rebuilds 列表框_病例信息 from the patient database 数据1, in record order;
// nothing is selected afterwards.  Ends the program when 数据1 cannot be made
// current.
void fill_patient_list();

// Handlers of the main window.
void search_patients();
void open_patient_cases();
void show_patient_list_menu();
void open_add_case_window();
void open_patient_editor();
void delete_patient();
void copy_patient_name();
void copy_patient_phone();
void copy_patient_case_number();
void copy_patient_full_info();
