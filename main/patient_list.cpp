#include "patient_list.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QEventLoop>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QSignalBlocker>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>
#include <vector>

#include "clipboard.h"
#include "fatal.h"
#include "globals.h"
#include "main_window.h"
#include "recorddb/recorddb.h"
#include "text/gbk.h"
#include "ui/screen_reader.h"
#include "ui/services.h"
#include "ui/text_table.h"
#include "windows.h"

namespace {

const QString kPatients = QStringLiteral("数据1");
const QString kCases = QStringLiteral("数据2");
constexpr int kColumns = patient_column::diagnosis + 1;

// The current record of the current database, read field by field.
class CurrentRecord final : public recorddb::Record {
public:
    int number() const override { return recorddb::db_get_record_number(); }
    QVariant value(int field) const override { return recorddb::db_read(field); }
};

// Appends the patient's row: 姓名, the text of 性别, 手机号, 病例号, 整段.
void append_patient_row(ui::TextRows& rows, const recorddb::Record& record)
{
    rows.append({record.text(patient_field::name), list_sex_text(record.value(patient_field::sex)),
                 record.text(patient_field::mobile_phone), record.text(patient_field::case_number),
                 record.text(patient_field::first_diagnosis)});
}

void make_patients_current_or_end()
{
    if (!recorddb::db_set_current_database(kPatients))
        fail_and_exit(QStringLiteral("置当前库：数据1错误。"));
}

// From record 1 on, the first patient whose 病例号 is the text becomes
// current (found through the file's index of 病例号).
bool find_patient_by_case_number(const QString& caseNumber)
{
    recorddb::db_first_record();
    return recorddb::db_find_equal(patient_field::case_number, caseNumber);
}

// Holds back the main window's close while a deletion works beside it and
// closes the window once the deletion has ended: the databases must stay
// open until then.
class CloseHeldBack final : public QObject {
public:
    explicit CloseHeldBack(QWidget* window) : m_window(window)
    {
        if (m_window)
            m_window->installEventFilter(this);
    }
    ~CloseHeldBack() override
    {
        if (!m_window)
            return;
        m_window->removeEventFilter(this);
        if (m_asked)
            QTimer::singleShot(0, m_window.data(), [w = m_window] {
                if (w)
                    w->close();
            });
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && event->type() == QEvent::Close) {
            m_asked = true;
            event->ignore();
            return true;
        }
        return false;
    }

private:
    QPointer<QWidget> m_window;
    bool m_asked = false;
};

// Runs the work on a thread of its own while this thread goes on painting
// (the closed confirmation box leaves no image behind) and takes no input.
// Work that has not ended after busy_after_ms shows that it is at work: a
// busy pointer, and the notice is spoken.
void work_beside_the_window(const std::function<void()>& work, const QString& notice)
{
    MainWindow* window = main_window();
    const QSignalBlocker noTicks(window ? window->update_timer() : nullptr);
    bool busyShown = false;
    const auto showBusy = [&] {
        if (busyShown)
            return;
        busyShown = true;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        if (window)
            ui::say(window, notice);
    };
    QEventLoop loop;
    QTimer busyTimer;
    busyTimer.setSingleShot(true);
    QObject::connect(&busyTimer, &QTimer::timeout, &loop, showBusy);
    if (delete_patient_busy_after_ms <= 0)
        showBusy();
    else
        busyTimer.start(delete_patient_busy_after_ms);
    std::atomic<bool> done{false};
    QThread* worker = QThread::create([&] {
        work();
        done = true;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    worker->start();
    while (!done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker->wait();
    delete worker;
    busyTimer.stop();
    if (busyShown)
        QApplication::restoreOverrideCursor();
}

ui::TextTableView* the_list()
{
    MainWindow* window = main_window();
    return window ? window->patient_list() : nullptr;
}

// The selected row, -1 when none is.
int selected_row()
{
    ui::TextTableView* list = the_list();
    return list ? list->chosenRow() : -1;
}

QString selected_cell(int column)
{
    const int row = selected_row();
    return row < 0 ? QString() : the_list()->table()->text(row, column);
}

void focus_the_list()
{
    if (ui::TextTableView* list = the_list())
        list->setFocus(Qt::OtherFocusReason);
}

void hint(const QString& text)
{
    ui::message_box(text, QStringLiteral("提示"), ui::Icon::Information);
}

// Whether a row is selected; without one, the hint and the list gets the
// focus.
bool row_selected_or_hint(const QString& hintText)
{
    if (selected_row() >= 0)
        return true;
    hint(hintText);
    focus_the_list();
    return false;
}

}  // namespace

int delete_patient_busy_after_ms = 500;

// --- the list ---------------------------------------------------------------

void fill_patient_list()
{
    ui::TextTableView* list = the_list();
    if (list)
        list->table()->clear();
    make_patients_current_or_end();
    if (!list)
        return;

    const int count = recorddb::db_get_record_count();
    // The file is read in runs side by side, each into rows of its own,
    // joined in record order afterwards: a clinic's years of patients are
    // listed in a fraction of one pass's time.
    const int parts = QThread::idealThreadCount();  // 1 when it cannot be told
    std::vector<ui::TextRows> pieces(size_t(parts), ui::TextRows{kColumns});
    for (ui::TextRows& piece : pieces)
        piece.reserve(count / parts + 1);
    recorddb::db_read_all(parts, [&pieces](int part, const recorddb::Record& record) {
        append_patient_row(pieces[size_t(part)], record);
    });
    // The last patient is current afterwards, as after a walk through them all.
    recorddb::db_go_to(count);
    // One change of the list for all rows: the view lays itself out once.
    list->table()->setRows(ui::TextRows::joined(std::move(pieces)));
}

void search_patients()
{
    MainWindow* window = main_window();
    if (!window)
        return;
    QLineEdit* box = window->search_box();
    ui::TextTableView* list = window->patient_list();
    const QString text = box->text();
    if (text.isEmpty()) {
        fill_patient_list();
        list->setFocus(Qt::OtherFocusReason);
        return;
    }

    // A case number is at least 15 bytes long, a mobile phone number shorter.
    const int keyField = gbk::byteLength(text) >= 15 ? patient_field::case_number : patient_field::mobile_phone;
    list->table()->clear();
    make_patients_current_or_end();
    recorddb::db_first_record();
    const bool found = recorddb::db_find_equal(keyField, text);
    if (!found) {
        ui::message_box(QStringLiteral("未找到患者！"), QStringLiteral("信息"), ui::Icon::Information);
        return;
    }
    ui::TextRows row(kColumns);
    append_patient_row(row, CurrentRecord());
    list->table()->setRows(std::move(row));
    list->setFocus(Qt::OtherFocusReason);
    list->setCurrentIndex(list->table()->index(0, 0));
    box->clear();
}

void open_patient_cases()
{
    if (selected_row() < 0)
        return;
    globals::state().selected_case_number = selected_cell(patient_column::case_number);
    open_case_view_window(main_window());
}

void show_patient_list_menu()
{
    MainWindow* window = main_window();
    if (!window || selected_row() < 0)
        return;
    // At the mouse pointer, also when the keyboard asked for the menu.
    window->patient_list_menu()->exec(QCursor::pos());
}

void open_add_case_window()
{
    if (!row_selected_or_hint(QStringLiteral("请在列表中选择患者。")))
        return;
    globals::state().selected_case_number = selected_cell(patient_column::case_number);
    open_add_case_record_window();
}

void open_patient_editor()
{
    if (!row_selected_or_hint(QStringLiteral("请选择您要修改的患者。")))
        return;
    globals::state().selected_case_number = selected_cell(patient_column::case_number);
    open_edit_patient_window();
}

void delete_patient()
{
    if (!row_selected_or_hint(QStringLiteral("请在列表中选择您要删除的患者。")))
        return;
    make_patients_current_or_end();
    const QString caseNumber = selected_cell(patient_column::case_number);
    if (!find_patient_by_case_number(caseNumber))
        return;
    const QString name = recorddb::db_read(patient_field::name).toString();

    if (ui::message_box(QStringLiteral("您确定要删除患者 ") + name +
                            QStringLiteral(" 吗？\r\n此操作将会删除该患者的全部个人信息及其全部的病例信息，且不可恢复。"),
                        QStringLiteral("删除警告！"), ui::Icon::Information, ui::Buttons::OkCancel) != ui::Answer::Ok)
        return;
    if (ui::message_box(QStringLiteral("再度确认：\r\n您确定删除患者 ") + name + QStringLiteral(" 吗？"),
                        QStringLiteral("删除确认！"), ui::Icon::Information, ui::Buttons::OkCancel) != ui::Answer::Ok)
        return;

    // The patient record found above is still the current one.
    const CloseHeldBack closeHeldBack(main_window());
    bool patientDeleted = false;
    bool casesDeleted = false;
    work_beside_the_window([&] {
        patientDeleted = recorddb::db_delete() && recorddb::db_purge_deleted();
        // Every visit of the patient goes, wherever it lies in the case
        // database: the visits are found through the index of 病例号, and
        // the purge costs what they cost, whatever else the file holds.
        casesDeleted = patientDeleted && recorddb::db_set_current_database(kCases)
            && recorddb::db_delete_equal(case_field::case_number, caseNumber) && recorddb::db_purge_deleted();
    }, QStringLiteral("正在删除…"));
    if (!patientDeleted)
        fail_and_exit(QStringLiteral("删除个人信息失败。"));
    if (!casesDeleted)
        fail_and_exit(QStringLiteral("患者病例数据删除失败。"));

    fill_patient_list();
    ui::services().playSound(globals::state().resource_folder_path + QStringLiteral("音效/删除成功.WAV"));
    ui::message_box(QStringLiteral("删除成功！"), QStringLiteral("恭喜"), ui::Icon::Information);
    focus_the_list();
}

// --- copy items -------------------------------------------------------------

void copy_patient_name()
{
    if (selected_row() >= 0)
        copy_text_to_clipboard(selected_cell(patient_column::name));
}

void copy_patient_phone()
{
    if (selected_row() >= 0)
        copy_text_to_clipboard(selected_cell(patient_column::mobile_phone));
}

void copy_patient_case_number()
{
    if (selected_row() >= 0)
        copy_text_to_clipboard(selected_cell(patient_column::case_number));
}

void copy_patient_full_info()
{
    if (selected_row() < 0)
        return;
    make_patients_current_or_end();
    if (!find_patient_by_case_number(selected_cell(patient_column::case_number)))
        return;
    PatientValues patient;
    for (int field = patient_field::name; field <= patient_field::occupation; ++field)
        patient.append(recorddb::db_read(field));
    copy_text_to_clipboard(patient_card_text(patient));
}
