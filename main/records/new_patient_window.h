#pragma once
// 窗口_新建病例: a new patient together with the first visit.
#include <functional>

#include "record_form.h"

class QTimer;

class NewPatientWindow : public records::RecordDialog {
public:
    // Builds the window and runs its created handler: the window is scaled
    // and the set-up timer started; the lists are filled on its first tick.
    explicit NewPatientWindow(QWidget* parent = nullptr);

    void on_new_patient_window_created();
    void init_new_patient_window();      // tick of 时钟_载入窗口组件初始化
    void add_patient_with_first_case();  // click of 按钮_确定添加
    void close_new_patient_window();     // click of 按钮_取消
    void show_easter_egg();              // 分隔条1 moved

    QTimer* setup_timer() const { return setup_timer_; }

    // How the set-up timer is started; a test replaces it so that no real
    // timer runs.
    static std::function<void(QTimer&)>& start_setup_timer();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QTimer* setup_timer_;
};
