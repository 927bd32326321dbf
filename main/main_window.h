#pragma once
// 窗口_主界面, the main program's start window: the search row, the patient
// list with its menu, the three buttons below it and the menu bar.
#include <QTimer>
#include <QWidget>

class QLineEdit;
class QMenu;
class QMenuBar;
namespace ui {
class TextTableView;
}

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

    // The area below the menu bar: the controls' design rectangles are in
    // its coordinates, as a window's client area holds them.
    QWidget* client_area() const { return client_area_; }
    QMenuBar* menu_bar() const { return menu_bar_; }
    ui::TextTableView* patient_list() const { return patient_list_; }  // 列表框_病例信息
    QLineEdit* search_box() const { return search_box_; }         // 编辑框_搜索
    QMenu* patient_list_menu() const { return patient_list_menu_; }  // 患者列表框菜单
    QMenu* about_menu() const { return about_menu_; }              // 关于(&a)

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build_menus();
    void bind_events();
    void place_client_area();

    QTimer* update_timer_ = nullptr;
    QWidget* client_area_ = nullptr;
    QMenuBar* menu_bar_ = nullptr;
    ui::TextTableView* patient_list_ = nullptr;
    QLineEdit* search_box_ = nullptr;
    QMenu* patient_list_menu_ = nullptr;
    QMenu* about_menu_ = nullptr;
    bool close_after_creation_ = false;
    bool destroyed_handler_ran_ = false;
};

// The start window, from the moment it is created until it is destroyed.
MainWindow* main_window();

// A timer with a period in milliseconds, where 0 stops it.
void set_timer_interval(QTimer* timer, int milliseconds);

// Tests hold the ticks of 时钟_更新: the timer is still armed and stopped as
// usual, but a tick reaches no handler, so none can arrive inside a modal
// window a test is driving however long start-up takes.  A test that wants a
// tick calls on_update_timer itself.
void hold_update_timer_ticks(bool held);
