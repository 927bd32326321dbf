#pragma once
// 窗口_主界面, the main program's start window.
#include <QTimer>
#include <QWidget>

class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // 时钟_更新: stopped at design time; its tick is on_update_timer.
    QTimer* update_timer() const { return update_timer_; }

    // The name check asks for the window to close once the created handler
    // has returned.
    void request_close_after_creation() { close_after_creation_ = true; }
    bool close_after_creation() const { return close_after_creation_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QTimer* update_timer_ = nullptr;
    bool close_after_creation_ = false;
    bool destroyed_handler_ran_ = false;
};

// The start window, from the moment it is created until it is destroyed.
MainWindow* main_window();

// A timer with a period in milliseconds, where 0 stops it.
void set_timer_interval(QTimer* timer, int milliseconds);
