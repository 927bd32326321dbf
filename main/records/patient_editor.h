#pragma once
// 窗口_修改患者信息: the personal data (fields 1 to 9) of the patient chosen
// in the main list (selected_case_number).
#include "record_form.h"

class PatientEditor : public records::RecordDialog {
public:
    // Builds the window and runs its created handler, which shows the
    // patient's fields and scales the window.
    explicit PatientEditor(QWidget* parent = nullptr);

    void on_patient_editor_created();
    void save_patient_changes();  // click of 按钮_确定修改
    void close_patient_editor();  // click of 按钮_取消
};
