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

}  // namespace records_testing
