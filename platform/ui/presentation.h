#pragma once
// Which widgets this copy of the interface code presents to a screen reader.
//
// An accessible-interface factory and an update handler are process-wide,
// and the one installed last is asked first.  A program presents every
// widget of its process.  A library loaded into a host carries a copy of
// this code of its own: that copy presents only the library's own windows
// and what they hold, and leaves every widget of the host to the host, so
// that opening a library's window never changes what a screen reader hears
// of the host.
class QObject;
class QWidget;

namespace ui {

// From now on this copy presents only the windows marked as its own.  Called
// by a library before it makes its first window.
void present_own_windows_only();

// Whether this copy is a library's (present_own_windows_only was called).
bool presents_own_windows_only();

// Marks a top-level window as this copy's, before its controls are made;
// its children, and the boxes and dialogs it owns, are its own too.
void mark_own_window(QWidget* window);

// Whether this copy's factories and update handler may present the object.
bool presents(const QObject* object);

}  // namespace ui
