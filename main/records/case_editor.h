#pragma once
// 窗口_编辑病例: rewrites the visit shown in the case view (record
// edited_case_record of 数据2; the patient is 数据1's current record).
#include <functional>

#include "record_form.h"

class CaseEditor : public records::RecordDialog {
public:
    // Builds the window and runs its created handler, which loads the visit
    // and scales the window.  After a save, show_case_text rewrites the case
    // view's text.
    explicit CaseEditor(std::function<void()> show_case_text = {}, QWidget* parent = nullptr);

    void on_case_editor_created();
    void save_case_changes();  // click of 按钮_确定添加
    void close_case_editor();  // click of 按钮_取消

private:
    std::function<void()> show_case_text_;
};
