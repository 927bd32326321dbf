#pragma once
// The accessibility events of the program's windows as the desktop's
// screen-reader bridge receives them, recorded in order.  The headless test
// desktop runs no screen reader, so the recorder switches the toolkit's
// accessibility on itself, as a screen reader's arrival does.
#include <QAccessible>
#include <QList>
#include <QPointer>
#include <QString>

#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

namespace testing_support {

struct AccessEvent {
    QAccessible::Event type = QAccessible::InvalidEvent;
    QPointer<QObject> object;   // the widget that sent it
    int child = -1;             // an item of the widget, or -1
    int index = -1;             // an item told by itself: its index in the widget that holds it
    QString name;               // of the item, or of the widget
    QAccessible::Role role = QAccessible::NoRole;
};

class AccessEventRecorder {
public:
    AccessEventRecorder()
    {
        current() = this;
        QAccessible::installUpdateHandler(&AccessEventRecorder::record);
        if (QPlatformAccessibility* access = QGuiApplicationPrivate::platformIntegration()->accessibility())
            access->setActive(true);
    }
    ~AccessEventRecorder()
    {
        if (QPlatformAccessibility* access = QGuiApplicationPrivate::platformIntegration()->accessibility())
            access->setActive(false);
        QAccessible::installUpdateHandler(nullptr);
        current() = nullptr;
    }
    AccessEventRecorder(const AccessEventRecorder&) = delete;
    AccessEventRecorder& operator=(const AccessEventRecorder&) = delete;

    bool active() const { return QAccessible::isActive(); }
    void clear() { events.clear(); }

    // The events of one kind, in order.
    QList<AccessEvent> of(QAccessible::Event type) const
    {
        QList<AccessEvent> found;
        for (const AccessEvent& e : events)
            if (e.type == type)
                found << e;
        return found;
    }

    QList<AccessEvent> events;

private:
    static AccessEventRecorder*& current()
    {
        static AccessEventRecorder* recorder = nullptr;
        return recorder;
    }

    static void record(QAccessibleEvent* event)
    {
        if (!current())
            return;
        AccessEvent e;
        e.type = event->type();
        e.object = event->object();
        e.child = event->child();
        if (QAccessibleInterface* iface = event->accessibleInterface()) {
            e.name = iface->text(QAccessible::Name);
            e.role = iface->role();
            // An item told of by itself belongs to the widget that holds it.
            if (!e.object && iface->parent()) {
                e.object = iface->parent()->object();
                e.index = iface->parent()->indexOfChild(iface);
            }
        }
        current()->events << e;
    }
};

}  // namespace testing_support
