#pragma once
// What the tests of the patient and visit windows share: a run directory
// with the ten databases, the recording fake, controls by name, names as a
// screen reader reads them, and a way to act inside a modal window.
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

#include "fake_services.h"
#include "globals.h"
#include "main_window_fixture.h"
#include "recorddb/recorddb.h"
#include "records/case_editor.h"
#include "records/new_patient_window.h"

namespace records_testing {

using main_window_testing::Patient;
using main_window_testing::RunDirectory;
using testing_support::FakeServices;
using testing_support::ProgramExit;

inline QString s(const char* utf8) { return QString::fromUtf8(utf8); }

template <class T>
T* child(const QWidget* w, const QString& name)
{
    T* c = w->findChild<T*>(name);
    if (!c)
        qWarning("no control %s", qPrintable(name));
    return c;
}

template <class T>
T* child(const QWidget* w, const char* name)
{
    return child<T>(w, s(name));
}

// Text as an input method commits it: the way Chinese arrives from the
// keyboard.
inline void commit(QWidget* target, const QString& text)
{
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(target, &event);
}

// What a screen reader reads as the control's name and role.
inline QString accessibleName(QWidget* w)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    return iface ? iface->text(QAccessible::Name) : QString();
}
inline QAccessible::Role accessibleRole(QWidget* w)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    return iface ? iface->role() : QAccessible::NoRole;
}

// Runs the action on the modal window that opens next, once its event loop
// runs (a zero-time event, no real timer).  When no modal window has opened
// by then, the action gets nullptr.
inline void onNextModal(std::function<void(QWidget*)> action)
{
    QTimer::singleShot(0, qApp, [action = std::move(action)] { action(QApplication::activeModalWidget()); });
}

// The window's inputs in the order Tab visits them, from its first input
// round to it again.  The editable drop-down takes the focus in its edit
// line and counts by its own name.
inline QStringList tabOrder(QWidget* window, QWidget* first)
{
    QStringList names;
    QWidget* widget = first;
    do {
        names << widget->objectName();
        do {
            widget = widget->nextInFocusChain();
        } while (!(widget->focusPolicy() & Qt::TabFocus) || widget->parentWidget() != window);
    } while (widget != first && names.size() < 100);
    return names;
}

// The program-wide values the windows read, for a run directory.
inline void prepareGlobals()
{
    auto& st = globals::state();
    st.shared_font.points = 21;
    st.shared_font.colour = 0;
    st.phrase_kind = 0;
    st.picked_phrase_text.clear();
    st.selected_case_number.clear();
}

inline void addPhysician(const QString& name)
{
    QVERIFY(recorddb::db_set_current_database(s("数据3")));
    QVERIFY(recorddb::db_add_record({name, 0, s("13800000000"), s("001"), s("110101198001011234"), s("针灸")}));
}

// One visit with every field given.
inline QVariantList visitValues(const QString& caseNumber, const QString& physician, const QDateTime& when, int age)
{
    return {s("A-01"), s("头痛"), s("三天"), s("体温38度"), s("无"), s("感冒"), s("休息"), s("板蓝根"),
            s("复诊"), s("无备注"), physician, when, caseNumber, age};
}

// Fields 1 to 11 of a patient record (数据1) or 1 to 14 of a visit (数据2).
inline QVariantList readRecord(const QString& alias, int number)
{
    QVariantList values;
    if (!recorddb::db_set_current_database(alias) || !recorddb::db_go_to(number))
        return values;
    const int fields = alias == s("数据1") ? 11 : 14;
    for (int field = 1; field <= fields; ++field)
        values << recorddb::db_read(field);
    return values;
}

inline int recordCount(const QString& alias)
{
    if (!recorddb::db_set_current_database(alias))
        return -1;
    return recorddb::db_get_record_count();
}

// One test function's world: a run directory with the ten databases, the
// recording fake in place of the desktop, and the program-wide values; the
// new-patient window's set-up timer is held back while it lasts, so that a
// window's set-up runs only where a test runs it.
class RecordsRun {
public:
    RecordsRun()
    {
        prepareGlobals();
        NewPatientWindow::start_setup_timer() = [](QTimer&) {};
    }
    ~RecordsRun() { NewPatientWindow::start_setup_timer() = [](QTimer& timer) { timer.start(); }; }
    RecordsRun(const RecordsRun&) = delete;
    RecordsRun& operator=(const RecordsRun&) = delete;

    // What the windows told the desktop, and its scripted answers.
    FakeServices& fake() { return fake_; }

private:
    RunDirectory run_;
    FakeServices fake_;
};

// The patient 张三 with the visit A-01 by 张医生, chosen in the main list
// and shown in the case view, that visit the one being edited.
inline void chooseVisitedPatient(const QString& caseNumber)
{
    addPhysician(s("张医生"));
    main_window_testing::addPatient({s("张三"), s("13900000000"), caseNumber});
    main_window_testing::addVisit(caseNumber, s("A-01"));
    globals::state().selected_case_number = caseNumber;
    globals::state().edited_case_record = 1;
}

// A new-patient window whose set-up has run, as after its timer's first tick.
inline std::unique_ptr<NewPatientWindow> readyNewPatientWindow()
{
    auto w = std::make_unique<NewPatientWindow>();
    w->init_new_patient_window();
    return w;
}

// The visit editor as the case view opens it: on the first patient record.
inline std::unique_ptr<CaseEditor> openCaseEditor()
{
    if (!recorddb::db_set_current_database(s("数据1")) || !recorddb::db_go_to(1))
        return nullptr;
    return std::make_unique<CaseEditor>();
}

}  // namespace records_testing
