#pragma once
#include <functional>

class QWidget;

// Opening the main program's other windows, one routine each, so that the
// windows' own code decides how they are built.

// 窗口_医师管理, modal; returns when it has closed.
void open_physician_window();

// 窗口_系统设置, modal; returns when it has closed.
void open_system_settings_window();

// What the buttons of 窗口_系统设置 open.
// The settings library's clinic window and print-content window (modal,
// bound by file name at the first call).
void open_clinic_settings();
void open_print_content_settings();
// The hand-over to the quick-phrase manager 语汇匣.
void launch_phrase_manager();
// 窗口_数据库管理, modal.
void open_database_window();

// 窗口_新建病例, modal; nothing is passed to it.
void open_new_patient_window();

// The following read the patient from selected_case_number, which the
// caller sets just before.
// 窗口_查看病例, modal to its owner window only.
void open_case_view_window(QWidget* owner);
// 窗口_增加病例记录, modal.
void open_add_case_record_window();
// 窗口_修改患者信息, modal.
void open_edit_patient_window();

// 窗口_编辑病例, modal, for the visit edited_case_record of 数据2 while
// 数据1's current record is its patient; after a save it runs
// show_case_text, which rewrites the case view's text.
void open_case_editor_window(const std::function<void()>& show_case_text);
