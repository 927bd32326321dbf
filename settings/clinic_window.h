#pragma once
// 窗口_诊所信息配置: the clinic's particulars, section 诊所机构信息 of the
// settings file.
#include <QDialog>

class QLineEdit;

class ClinicSettingsWindow : public QDialog {
public:
    // Builds the window and runs its created handler (the boxes show the
    // file's current values).
    explicit ClinicSettingsWindow(QWidget* parent = nullptr);

    void on_clinic_window_created();
    void save_clinic_settings();   // click of 按钮_确定
    void close_clinic_window();    // click of 按钮_取消

private:
    QLineEdit* box(const QString& name) const;
};
