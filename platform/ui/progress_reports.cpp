/*
 * Marks a progress bar with a property, so that the handler for accessibility updates can tell the
 * value-change reports of marked bars and hold them back.
 */
#include "progress_reports.h"

#include <QAccessible>
#include <QProgressBar>
#include <QVariant>

namespace ui {
namespace {

const char* const kNoticesOnlyProperty = "qm_progress_by_notices_only";

}  // namespace

void tell_progress_by_notices_only(QProgressBar* bar)
{
    bar->setProperty(kNoticesOnlyProperty, true);
}

bool is_held_back_progress_report(QAccessibleEvent* event)
{
    if (event->type() != QAccessible::ValueChanged)
        return false;
    const QObject* source = event->object();
    return source && source->property(kNoticesOnlyProperty).toBool();
}

}  // namespace ui
