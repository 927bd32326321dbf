#pragma once
// 窗口_系统设置: the hub of the settings, six buttons.
#include <QDialog>

class SystemSettingsWindow : public QDialog {
public:
    // Builds the window and runs its created handler (DPI scaling).
    explicit SystemSettingsWindow(QWidget* parent = nullptr);

    void on_settings_window_created();
    void close_settings_window();  // click of 按钮_关闭
};
