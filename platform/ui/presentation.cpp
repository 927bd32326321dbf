#include "presentation.h"

#include <QObject>
#include <QVariant>
#include <QWidget>

#include <atomic>

namespace ui {
namespace {

std::atomic<bool> g_ownWindowsOnly{false};

// Each copy of this code in the process has its own copy of this variable:
// its address tells the copies' windows apart.
const char g_thisCopy = 0;
const char* const kOwnerProperty = "qm_presented_by";

quintptr thisCopy()
{
    return reinterpret_cast<quintptr>(&g_thisCopy);
}

}  // namespace

void present_own_windows_only()
{
    g_ownWindowsOnly.store(true, std::memory_order_release);
}

bool presents_own_windows_only()
{
    return g_ownWindowsOnly.load(std::memory_order_acquire);
}

void mark_own_window(QWidget* window)
{
    window->setProperty(kOwnerProperty, QVariant::fromValue(thisCopy()));
}

bool presents(const QObject* object)
{
    if (!g_ownWindowsOnly.load(std::memory_order_acquire))
        return true;
    // A dialog or box of a window has that window as its parent.
    for (const QObject* o = object; o; o = o->parent()) {
        const QVariant owner = o->property(kOwnerProperty);
        if (owner.isValid())
            return owner.value<quintptr>() == thisCopy();
    }
    return false;
}

}  // namespace ui
