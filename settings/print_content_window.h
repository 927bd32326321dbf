#pragma once
// 窗口_打印内容设置: which parts of a visit the case report prints, section
// 打印内容 of the settings file.
#include <QDialog>

class PrintContentWindow : public QDialog {
public:
    // Builds the window and runs its created handler (the controls show the
    // file's current values).
    explicit PrintContentWindow(QWidget* parent = nullptr);

    void on_print_content_window_created();
    void save_print_content_settings();  // click of 按钮_确定
    void close_print_content_window();   // click of 按钮_取消
    // Key handlers of 按钮_确定 and 按钮_取消.
    void on_print_content_ok_key(int key, int modifiers);
    void on_print_content_cancel_key(int key, int modifiers);
};
