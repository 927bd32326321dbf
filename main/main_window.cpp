#include "main_window.h"

#include <QCloseEvent>

#include "shutdown.h"
#include "startup.h"

namespace {
MainWindow* g_main_window = nullptr;
}

MainWindow* main_window()
{
    return g_main_window;
}

MainWindow::MainWindow(QWidget* parent)
    : QWidget(parent)
{
    g_main_window = this;
    setObjectName(QStringLiteral("窗口_主界面"));
    setWindowTitle(QStringLiteral("qm病例管理系统"));
    setGeometry(50, 50, 1622, 795);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(176, 232, 255));
    setPalette(pal);

    update_timer_ = new QTimer(this);
    update_timer_->setObjectName(QStringLiteral("时钟_更新"));
    connect(update_timer_, &QTimer::timeout, this, [] { on_update_timer(); });
}

MainWindow::~MainWindow()
{
    if (g_main_window == this)
        g_main_window = nullptr;
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Closing is never refused; the will-be-destroyed handler runs once.
    if (!destroyed_handler_ran_) {
        destroyed_handler_ran_ = true;
        on_main_window_destroyed();
    }
    event->accept();
}

void set_timer_interval(QTimer* timer, int milliseconds)
{
    if (milliseconds <= 0) {
        timer->stop();
        return;
    }
    timer->start(milliseconds);
}
