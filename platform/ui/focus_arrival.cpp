#include "focus_arrival.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include "presentation.h"

namespace ui {
namespace {

// Never destroyed: a library's own interface thread may still take the
// focus while the process's exit handlers run.
QPointer<QWidget>& arriving()
{
    static auto* widget = new QPointer<QWidget>;
    return *widget;
}

class FocusArrivalWatcher final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Nothing is reported while no screen reader listens.
        if (event->type() == QEvent::FocusIn && watched->isWidgetType() && QAccessible::isActive()
            && presents(watched)) {
            arriving() = static_cast<QWidget*>(watched);
            // Whatever happens, the hold ends once the focus change has been
            // handled as a whole.
            QMetaObject::invokeMethod(
                this, [widget = QPointer<QWidget>(arriving())] {
                    if (arriving() == widget)
                        arriving() = nullptr;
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
    QWidget* taking = arriving();
    QObject* source = event->object();
    if (!taking || !source || !source->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(source);
    return widget == taking || taking->isAncestorOf(widget) || taking->focusProxy() == widget;
}

void focus_reported(QObject* object)
{
    QWidget* taking = arriving();
    if (!taking || !object || !object->isWidgetType())
        return;
    auto* widget = static_cast<QWidget*>(object);
    if (widget == taking || widget->isAncestorOf(taking) || taking->focusProxy() == widget)
        arriving() = nullptr;
}

}  // namespace ui
