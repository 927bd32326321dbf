/*
 * Builds and runs the dialog that records a new patient in 数据1 together with the first visit in
 * 数据2. The constructor does not fill the lists. The created handler scales the window and starts a
 * 300 ms timer, and init_new_patient_window fills the age, hour, minute and physician lists either
 * on the first tick or from showEvent, whichever comes first. It stops the timer so that the
 * set-up runs once. Adding checks the name and phone, makes a case number, and writes the patient
 * row and then the visit row, which that case number links.
 */
#include "new_patient_window.h"

#include <QApplication>
#include <QPointer>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include "fatal.h"
#include "globals.h"
#include "layout.h"
#include "patient_events.h"
#include "patient_record.h"
#include "record_tables.h"
#include "recorddb/recorddb.h"
#include "ui/services.h"
#include "windows.h"
#include "phrase_picker.h"

namespace {

// Turns a UTF-8 literal into a QString for the object names and messages below.
QString s(const char* utf8) { return QString::fromUtf8(utf8); }

}  // namespace

// A function-local static: one starter serves every window, and a test can replace it before any
// window is built. By default it simply starts the timer.
std::function<void(QTimer&)>& NewPatientWindow::start_setup_timer()
{
    static std::function<void(QTimer&)> start = [](QTimer& timer) { timer.start(); };
    return start;
}

NewPatientWindow::NewPatientWindow(QWidget* parent)
    : RecordDialog(s("窗口_新建病例"), s("新建病例"), QSize(1536, 715), false, parent)
{
    ui::build_controls(this, records::new_patient_table());
    records::fit_drop_down_heights(this);
    records::show_dates_as_date_text(this);
    records::link_labels(this);
    // The timer is parented to the window, so it goes with the window, and each timeout runs the
    // set-up.
    setup_timer_ = new QTimer(this);
    setup_timer_->setObjectName(s("时钟_载入窗口组件初始化"));
    connect(setup_timer_, &QTimer::timeout, this, [this] { init_new_patient_window(); });

    auto* add = ui::control<QPushButton>(this, s("按钮_确定添加"));
    auto* cancel = ui::control<QPushButton>(this, s("按钮_取消"));
    connect(add, &QPushButton::clicked, this, [this] { add_patient_with_first_case(); });
    connect(cancel, &QPushButton::clicked, this, [this] { close_new_patient_window(); });
    ui::bind_enter_key(add, [this] { add_patient_with_first_case(); });
    ui::bind_enter_key(cancel, [this] { close_new_patient_window(); });
    // Lets eventFilter below see the mouse events of 分隔条1.
    ui::control<QWidget>(this, s("分隔条1"))->installEventFilter(this);
    records::bind_phrase_openers(this, records::PhraseWindow::NewPatient);

    on_new_patient_window_created();
    ui::fix_size_and_centre(this);
}

void NewPatientWindow::on_new_patient_window_created()
{
    scale_window_tree_to_dpi(this, 100);
    // 300 ms between construction and the set-up unless showEvent runs it earlier.
    setup_timer_->setInterval(300);
    // The timer is started through start_setup_timer, so a test's replacement decides whether it
    // really runs.
    start_setup_timer()(*setup_timer_);
}

void NewPatientWindow::showEvent(QShowEvent* event)
{
    // The set-up fills the drop-downs, and a drop-down filled while the
    // window can be heard is read out by a screen reader although the focus
    // is elsewhere.  A set-up still to come therefore runs as the window is
    // shown, before anything of it can be heard; its tick then finds it done.
    if (setup_timer_->isActive())
        init_new_patient_window();
    RecordDialog::showEvent(event);
}

void NewPatientWindow::init_new_patient_window()
{
    // The set-up runs once.
    setup_timer_->stop();
    auto* age = ui::control<QComboBox>(this, s("组合框_年龄"));
    // Clearing first keeps the list at exactly 150 items.
    age->clear();
    age->addItems(records::number_items(1, 150));
    // Item i is age i+1, so index 30 proposes age 31.
    age->setCurrentIndex(30);
    records::fill_hour_and_minute(this, ui::services().now().time());
    records::apply_shared_font(this, records::visit_boxes(false));
    records::fill_physician_choice(this);
}

void NewPatientWindow::add_patient_with_first_case()
{
    auto* name = ui::control<QLineEdit>(this, s("编辑框_姓名"));
    if (name->text().isEmpty() || ui::control<QLineEdit>(this, s("编辑框_手机号"))->text().isEmpty()) {
        ui::message_box(s("患者姓名或手机号不可为空，请输入。"), s("错误"), ui::Icon::Information);
        name->setFocus();
        return;
    }
    // The random part is drawn from 1000 to 99999; the resulting case number is written into both
    // the patient row and the visit row.
    const QString caseNumber =
        records::new_case_number(ui::services().now(), ui::services().randomBetween(1000, 99999));
    const QDateTime visitTime = records::visit_time(ui::control<QDateEdit>(this, s("日期框_就诊时间"))->date(),
                                                    records::box_text(this, s("组合框_小时")),
                                                    records::box_text(this, s("组合框_分钟")));
    const int age = records::list_integer(ui::control<QComboBox>(this, s("组合框_年龄")));

    if (!recorddb::db_set_current_database(s("数据1")))
        fail_and_exit(s("置当前库：数据1错误。"));
    // Sex and marital status are stored as list indexes; age is the number of the chosen item, and
    // the rest is box text.
    const QVariantList patient = {
        name->text(),
        ui::control<QComboBox>(this, s("组合框_性别"))->currentIndex(),
        age,
        records::box_text(this, s("组合框_民族")),
        ui::control<QComboBox>(this, s("组合框_婚姻状况"))->currentIndex(),
        records::box_text(this, s("编辑框_手机号")),
        records::box_text(this, s("编辑框_身份证号")),
        records::box_text(this, s("编辑框_家庭住址")),
        records::box_text(this, s("编辑框_职业")),
        caseNumber,
        records::box_text(this, s("编辑框_诊断")),
    };
    // The patient row goes in first; any failure from here on ends the program.
    if (!recorddb::db_add_record(patient))
        fail_and_exit(s("个人信息数据库添加失败。"));

    if (!recorddb::db_set_current_database(s("数据2")))
        fail_and_exit(s("置当前库：数据2错误。"));
    QVariantList visit;
    for (const QString& box : records::visit_boxes(false))
        visit << records::box_text(this, box);
    // The visit row ends like those of the other visit windows: physician, visit time, case number
    // and age.
    visit << records::box_text(this, s("组合框_诊疗医师")) << visitTime << caseNumber << age;
    if (!recorddb::db_add_record(visit))
        fail_and_exit(s("病例数据添加失败！"));

    // This is announced only after both rows have been added; the sound and the message follow.
    announce_patients_changed();
    ui::services().playSound(globals::state().resource_folder_path + s("音效/添加成功.WAV"));
    ui::message_box(s("患者病例添加成功！"), s("恭喜"), ui::Icon::Information);
    accept();
}

void NewPatientWindow::close_new_patient_window()
{
    reject();
}

void NewPatientWindow::show_easter_egg()
{
    ui::message_box(s("求求你不要动我，我会很疼的！"), s("彩蛋"), ui::Icon::Information);
}

bool NewPatientWindow::eventFilter(QObject* watched, QEvent* event)
{
    // 分隔条1 is dragged with the mouse: every move with the button held
    // changes its position.
    if (watched->objectName() == s("分隔条1") && event->type() == QEvent::MouseMove
        && (static_cast<QMouseEvent*>(event)->buttons() & Qt::LeftButton))
        show_easter_egg();
    // The event is always passed on, so the splitter still moves while the message shows.
    return RecordDialog::eventFilter(watched, event);
}

void open_new_patient_window()
{
    // A QPointer turns null if the focused widget is destroyed while the modal loop runs.
    const QPointer<QWidget> opener = QApplication::focusWidget();
    NewPatientWindow window(QApplication::activeWindow());
    window.exec();
    records::return_focus(opener);
}
