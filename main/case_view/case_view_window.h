#pragma once
// 窗口_查看病例: one patient's case records as one plain text, the date list
// that chooses all visits or one, copying, the case editor, and the case
// report with its print date.
#include <QDateTime>
#include <QDialog>

#include "case_text.h"

// The print date: year "年" month "月" day "日" hour "时" minute "分", all five
// numbers always, no leading zeros, no seconds.
QString print_date_text(const QDateTime& moment);

class CaseViewWindow : public QDialog {
public:
    // Builds the window for the patient of selected_case_number and runs its
    // created handler.  Modal to its parent window only, so that the print
    // windows opened from it take input while it is open.
    explicit CaseViewWindow(QWidget* parent = nullptr);
    ~CaseViewWindow() override;

    void on_case_view_created();
    // Rebuilds 编辑框_内容 for the chosen entry, from the visits given when
    // they were read just before, otherwise from the databases.
    void show_case_text(const case_text::Visits* visits = nullptr);
    void copy_case_text();      // click of 按钮_复制病例
    void open_case_editor();    // click of 按钮_编辑病例1
    void print_case_report();   // click of 按钮_打印导出

    // The case view that is open, or nullptr.
    static CaseViewWindow* current();

private:
    void fill_date_list(const case_text::Visits& visits);

    QString shown_text_;  // the case text in 编辑框_内容, as built
};

// Rebuilds the open case view's text; the case editor calls it after a save.
// Nothing happens while no case view is open.
void show_case_text();
