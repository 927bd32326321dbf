#pragma once
// Other programs' top-level windows on the X11 display (xcb).  Every call
// opens its own connection to $DISPLAY (or uses the Session open on its
// thread) and gives an empty result (0, false, empty list) when there is no
// display.
#include <QList>
#include <QtGlobal>

namespace x11 {

using WindowId = quint32;

// Top-level client windows in the display's stacking order, bottom first:
// _NET_CLIENT_LIST_STACKING (or _NET_CLIENT_LIST) of a running window
// manager, else the root window's children.
QList<WindowId> topLevelWindows();

// Shown by its program: mapped (even while a window manager's frame or
// another desktop hides it), or iconified by the window manager.  A hidden
// (withdrawn) window is not visible.
bool isVisible(WindowId window);
qint64 windowProcessId(WindowId window);    // _NET_WM_PID, 0 when unset
bool hasParentOrOwner(WindowId window);     // WM_TRANSIENT_FOR set
// Iconic (WM_STATE) or _NET_WM_STATE_HIDDEN (and not withdrawn), and not
// viewable.
bool isMinimized(WindowId window);

// Maps the window and raises it above the other windows, without moving or
// sizing it.
void showOnTop(WindowId window);
// De-iconifies a minimised window.
void restore(WindowId window);
// Makes the window the active window: _NET_ACTIVE_WINDOW to the window
// manager, and without one the input focus and the top of the stack.
void activate(WindowId window);

// One connection for a series of calls on this thread (a window search
// asks several questions of every window).  Sessions may nest; the
// outermost one owns the connection.
class Session {
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

private:
    bool owner_ = false;
};

}  // namespace x11
