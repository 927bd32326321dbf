#include "focus_arrival.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include "presentation.h"

namespace ui {
namespace {

QPointer<QWidget> g_arriving;

class FocusArrivalWatcher final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Nothing is reported while no screen reader listens.
        if (event->type() == QEvent::FocusIn && watched->isWidgetType() && QAccessible::isActive()
            && presents(watched)) {
            g_arriving = static_cast<QWidget*>(watched);
            // Whatever happens, the hold ends once the focus change has been
            // handled as a whole.
            QMetaObject::invokeMethod(
                this, [arriving = QPointer<QWidget>(g_arriving)] {
                    if (g_arriving == arriving)
                        g_arriving = nullptr;
                },
                Qt::QueuedConnection);
        }
        return false;
    }
};

}  // namespace

void watch_focus_arrivals()
{
    static FocusArrivalWatcher* watcher = nullptr;
    if (watcher || !QCoreApplication::instance())
        return;
    watcher = new FocusArrivalWatcher;
    watcher->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(watcher);
}

bool reports_before_its_focus(QAccessibleEvent* event)
{
    if (event->type() != QAccessible::TextSelectionChanged && event->type() != QAccessible::TextCaretMoved)
        return false;
    QWidget* arriving = g_arriving;
    QObject* source = event->object();
    if (!arriving || !source || !source->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(source);
    return widget == arriving || arriving->isAncestorOf(widget) || arriving->focusProxy() == widget;
}

void focus_reported(QObject* object)
{
    QWidget* arriving = g_arriving;
    if (!arriving || !object || !object->isWidgetType())
        return;
    auto* widget = static_cast<QWidget*>(object);
    if (widget == arriving || widget->isAncestorOf(arriving) || arriving->focusProxy() == widget)
        g_arriving = nullptr;
}

}  // namespace ui
