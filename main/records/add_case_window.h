#pragma once
// 窗口_增加病例记录: a further visit of the patient chosen in the main list
// (selected_case_number).
#include "record_form.h"

class AddCaseWindow : public records::RecordDialog {
public:
    // Builds the window and runs its created handler, which finds the
    // patient (or ends the program) and scales the window.
    explicit AddCaseWindow(QWidget* parent = nullptr);

    void on_add_case_window_created();
    void add_case_record();       // click of 按钮_确定添加
    void close_add_case_window(); // click of 按钮_取消
};
