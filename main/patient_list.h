#pragma once
// The main window's patient list 列表框_病例信息 and what acts on it: the
// refill, the search, the windows opened for the selected patient, the
// deletion of a patient with all of the patient's visits, and the copy items
// of the list's menu.  Every handler takes the patient's case number from
// column 3 of the selected row and finds the patient record by it.
#include "patient_record.h"

// The list's columns, numbered from 0.
namespace patient_column {
enum : int { name = 0, sex, mobile_phone, case_number, diagnosis };
}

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
// A deletion works beside the window; one still at work after this many
// milliseconds shows a busy pointer and has "正在删除…" spoken (at once when
// 0 or less).
extern int delete_patient_busy_after_ms;
void copy_patient_name();
void copy_patient_phone();
void copy_patient_case_number();
void copy_patient_full_info();
