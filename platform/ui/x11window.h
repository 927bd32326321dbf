#pragma once
// Other programs' top-level windows on the X11 display (xcb).  Every call
// opens its own connection to $DISPLAY and gives an empty result (0, false,
// empty list) when there is no display.
#include <QList>
#include <QtGlobal>

namespace x11 {

using WindowId = quint32;

// Top-level client windows in the display's stacking order, bottom first:
// _NET_CLIENT_LIST_STACKING (or _NET_CLIENT_LIST) of a window manager, else
// the root window's children.
QList<WindowId> topLevelWindows();

bool isVisible(WindowId window);            // mapped (viewable)
qint64 windowProcessId(WindowId window);    // _NET_WM_PID, 0 when unset
bool hasParentOrOwner(WindowId window);     // WM_TRANSIENT_FOR set
bool isMinimized(WindowId window);          // iconic (WM_STATE) or _NET_WM_STATE_HIDDEN

// Maps the window and raises it above the other windows, without moving or
// sizing it.
void showOnTop(WindowId window);
// De-iconifies a minimised window.
void restore(WindowId window);
// Makes the window the active window (_NET_ACTIVE_WINDOW, input focus).
void activate(WindowId window);

}  // namespace x11
