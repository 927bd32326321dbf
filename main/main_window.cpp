/*
 * Builds and runs the main window: a menu bar, and below it a client-area widget whose controls
 * come from a spec table and are then looked up by object name. The constructor records the window
 * in g_main_window for main_window(). Its order matters: controls are built before they are
 * fetched, menus before the client area is placed, and events are bound last. Buttons, Enter keys,
 * list keys and mouse presses on the list all lead to the patient handlers. An update timer's
 * ticks are dropped while g_update_ticks_held is set.
 */
#include "main_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyledItemDelegate>

#include "layout.h"
#include "main_menu.h"
#include "patient_events.h"
#include "patient_list.h"
#include "shutdown.h"
#include "startup.h"
#include "ui/app_setup.h"
#include "ui/controls.h"
#include "ui/text_table.h"
#include "windows.h"

namespace {

MainWindow* g_main_window = nullptr;
bool g_update_ticks_held = false;

const QColor kWindowBackground(176, 232, 255);
const QColor kListTextBackground(172, 231, 255);
const QColor kListBackground(202, 239, 255);
const QColor kGridLine(160, 160, 160);

// The controls of 窗口_主界面, in focus order.  Rectangles are design pixels
// of the client area; the hidden group boxes' captions (分组框1, 分组框2)
// are the accessible names of the inputs they name.
QList<ui::ControlSpec> main_window_controls()
{
    using K = ui::ControlKind;
    // Controls without a face of their own take the desktop's default face.
    const QString plain = QApplication::font().family();
    const QString yahei = QStringLiteral("微软雅黑");
    // Builds one control spec from string literals; a zero maximum length and an empty accessible
    // name are the defaults.
    const auto row = [](const char* name, K kind, QRect rect, const char* text, int height, bool bold,
                        const QString& face, const char* accessibleName = "", int maxBytes = 0) {
        ui::ControlSpec spec;
        spec.name = QString::fromUtf8(name);
        spec.kind = kind;
        spec.rect = rect;
        spec.text = QString::fromUtf8(text);
        spec.pixel_height = height;
        spec.bold = bold;
        spec.face = face;
        spec.accessible_name = QString::fromUtf8(accessibleName);
        spec.max_length = maxBytes;
        return spec;
    };
    QList<ui::ControlSpec> table = {
        //  object name               kind       design rectangle      text            height bold  face
        row("透明标签1",              K::Label,  {8, 24, 152, 56},     "患者手机号：",     28, false, plain),
        row("编辑框_搜索",            K::Edit,   {160, 24, 584, 56},   "",               28, false, plain,
            "请输入患者手机号或病历号", 50),
        row("按钮_搜索患者",          K::Button, {768, 24, 152, 64},   "搜索",            28, true,  plain),
        row("按钮_新建病例",          K::Button, {952, 24, 176, 64},   "新建病例",         28, true,  yahei),
        row("按钮_系统设置",          K::Button, {1400, 24, 176, 64},  "系统设置",         28, true,  plain),
        row("列表框_病例信息",        K::TextTableView, {8, 104, 1600, 504}, "",         28, false, plain, "病例"),
        row("按钮_增加病例记录",      K::Button, {16, 624, 248, 72},   "增加病例记录",     28, true,  plain),
        row("按钮_修改患者基本信息",  K::Button, {336, 624, 264, 72},  "修改患者基本信息", 28, true,  plain),
        row("按钮_删除患者",          K::Button, {680, 624, 248, 72},  "删除患者",         28, true,  plain),
    };
    // Index 5 is the patient list's row, so reordering the table above changes which spec gets the
    // columns.
    ui::ControlSpec& list = table[5];
    list.items = {QStringLiteral("姓名"), QStringLiteral("性别"), QStringLiteral("手机号"), QStringLiteral("病历号"),
                  QStringLiteral("诊断")};
    // The five widths follow the headers in order and total 2124 design pixels.
    list.column_widths = {200, 150, 350, 400, 1024};
    return table;
}

void set_up_patient_list(ui::TextTableView* list)
{
    list->setRootIsDecorated(false);
    list->setItemsExpandable(false);
    list->setUniformRowHeights(true);
    list->setSortingEnabled(false);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setAllColumnsShowFocus(true);
    list->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    // Right clicks on the list are handled in eventFilter, which shows the patient menu itself.
    list->setContextMenuPolicy(Qt::NoContextMenu);
    // The list is the delegate's parent, so the list frees it.
    list->setItemDelegate(new ui::GridRowDelegate(kListTextBackground, kGridLine, list));

    QHeaderView* header = list->header();
    header->setSectionsClickable(false);
    header->setSortIndicatorShown(false);
    header->setSectionsMovable(false);
    header->setStretchLastSection(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    QPalette pal = list->palette();
    pal.setColor(QPalette::Base, kListBackground);
    pal.setColor(QPalette::Text, Qt::black);
    list->setPalette(pal);
}


}  // namespace

MainWindow* main_window()
{
    return g_main_window;
}

MainWindow::MainWindow(QWidget* parent)
    : QWidget(parent)
{
    // From here on main_window() returns this window.
    g_main_window = this;
    setObjectName(QStringLiteral("窗口_主界面"));
    setWindowTitle(QStringLiteral("qm病例管理系统"));
    // The design size 1622 x 795 includes the frame; the design position is
    // not used, the window opens centred on the screen.
    resize(ui::client_size_for_frame(QSize(1622, 795)));
    // Puts the window's centre on the centre of the screen's available area.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kWindowBackground);
    setPalette(pal);

    menu_bar_ = new QMenuBar(this);
    menu_bar_->setObjectName(QStringLiteral("菜单栏"));
    client_area_ = new QWidget(this);
    client_area_->setObjectName(QStringLiteral("client_area"));

    ui::build_controls(client_area_, main_window_controls());
    patient_list_ = ui::control<ui::TextTableView>(client_area_, QStringLiteral("列表框_病例信息"));
    search_box_ = ui::control<QLineEdit>(client_area_, QStringLiteral("编辑框_搜索"));
    set_up_patient_list(patient_list_);

    update_timer_ = new QTimer(this);
    update_timer_->setObjectName(QStringLiteral("时钟_更新"));
    // A tick that arrives while ticks are held is dropped, but the timer keeps running.
    connect(update_timer_, &QTimer::timeout, this, [] {
        if (!g_update_ticks_held)
            on_update_timer();
    });

    // Menus come before place_client_area because the menu bar's height hint depends on its menus.
    build_menus();
    place_client_area();
    bind_events();
    // The windows opened from here say when they have saved a patient or a
    // visit; the list then shows all patients anew.
    connect(&PatientEvents::instance(), &PatientEvents::patientsChanged, this, [] { fill_patient_list(); });
}

MainWindow::~MainWindow()
{
    // Clears the pointer only if it still names this window, so a window created later is not
    // lost.
    if (g_main_window == this)
        g_main_window = nullptr;
}

void MainWindow::build_menus()
{
    struct Item {
        const char* text;
        void (*action)();
    };
    const auto add_items = [this](QMenu* menu, std::initializer_list<Item> items) {
        for (const Item& item : items) {
            QAction* action = menu->addAction(QString::fromUtf8(item.text));
            // Each action calls the plain function captured with it, and the window is the
            // connection's context.
            connect(action, &QAction::triggered, this, [run = item.action] { run(); });
        }
    };

    about_menu_ = menu_bar_->addMenu(QStringLiteral("关于(&a)"));
    about_menu_->setObjectName(QStringLiteral("关于"));
    add_items(about_menu_, {{"检查更新", check_for_update},
                            {"官方网站", open_maker_web_site},
                            {"软件帮助", show_help_box},
                            {"关于程序", show_about_box}});

    patient_list_menu_ = new QMenu(QStringLiteral("患者列表框菜单"), this);
    // Menus are read by the same eyes as the controls.
    const QFont menuFont = ui::font(QApplication::font().family(), 28);
    // The menu bar and both menus get the same 28-pixel desktop face as the controls.
    for (QWidget* menu : {static_cast<QWidget*>(menu_bar_), static_cast<QWidget*>(about_menu_),
                          static_cast<QWidget*>(patient_list_menu_)})
        menu->setFont(menuFont);
    patient_list_menu_->setObjectName(QStringLiteral("患者列表框菜单"));
    add_items(patient_list_menu_, {{"查看病例", open_patient_cases},
                                   {"复制患者姓名", copy_patient_name},
                                   {"复制患者手机号", copy_patient_phone},
                                   {"复制患者病历号", copy_patient_case_number},
                                   {"复制全部个人信息", copy_patient_full_info}});
}

void MainWindow::bind_events()
{
    struct Binding {
        const char* control;
        void (*handler)();
    };
    // A click and Enter do the same; the search box has Enter only.
    static const Binding kButtons[] = {
        {"按钮_搜索患者", search_patients},
        {"按钮_新建病例", open_new_patient_window},
        {"按钮_系统设置", open_system_settings_window},
        {"按钮_增加病例记录", open_add_case_window},
        {"按钮_修改患者基本信息", open_patient_editor},
        {"按钮_删除患者", delete_patient},
    };
    for (const Binding& binding : kButtons) {
        auto* button = ui::control<QAbstractButton>(client_area_, QString::fromUtf8(binding.control));
        connect(button, &QAbstractButton::clicked, this, [run = binding.handler] { run(); });
        // Enter on a focused button runs the same handler as a click.
        ui::bind_enter_key(button, binding.handler);
    }
    ui::bind_enter_key(search_box_, search_patients);

    // Keys pressed with any modifier are ignored; Enter opens the selected patient's cases, and
    // the menu key shows the patient menu.
    ui::bind_key_handler(patient_list_, [](int key, int modifiers) {
        if (modifiers != 0)
            return;
        if (key == ui::kKeyEnter)
            open_patient_cases();
        else if (key == ui::kKeyMenu)
            show_patient_list_menu();
    });
    // Mouse presses land on the list's viewport.
    patient_list_->viewport()->installEventFilter(this);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Other watched objects go to the base filter.
    if (watched != patient_list_->viewport())
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            open_patient_cases();
        // Returning false still lets the list handle the double click itself.
        return false;
    }
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
        // The row under the pointer is the one the menu acts on, as a
        // right click selects it everywhere else on the desktop.
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        const QModelIndex row = patient_list_->indexAt(at);
        if (row.isValid())
            patient_list_->setCurrentIndex(row);
        patient_list_->setFocus(Qt::MouseFocusReason);
        show_patient_list_menu();
        // The press is consumed so the list does not act on it. A right click on empty space keeps
        // the current row.
        return true;
    }
    return false;
}

void MainWindow::place_client_area()
{
    const int menuHeight = menu_bar_->sizeHint().height();
    menu_bar_->setGeometry(0, 0, width(), menuHeight);
    // The menu bar sits at the top at its hinted height, and the client area fills the rest; the
    // height never falls below 0 when the window is shorter than the bar.
    client_area_->setGeometry(0, menuHeight, width(), std::max(0, height() - menuHeight));
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The client area is placed first; the layout then reads the window's new size.
    place_client_area();
    on_main_window_resized();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Closing is never refused; the will-be-destroyed handler runs once.
    if (!destroyed_handler_ran_) {
        // The flag keeps the handler from running again when a second close event arrives.
        destroyed_handler_ran_ = true;
        on_main_window_destroyed();
    }
    event->accept();
}

void hold_update_timer_ticks(bool held)
{
    g_update_ticks_held = held;
}

void set_timer_interval(QTimer* timer, int milliseconds)
{
    // Zero or a negative interval stops the timer; a positive one starts it, or restarts it with
    // the new interval, so 1 fires about once a millisecond until stopped.
    if (milliseconds <= 0) {
        timer->stop();
        return;
    }
    timer->start(milliseconds);
}
