#pragma once
// Actions asked through the accessibility interface, and a window that a
// modal window blocks.
//
// While a modal window is open the toolkit keeps mouse and keyboard from
// the windows it blocks, but an action a screen reader asks for (press,
// toggle, open the list, set the focus, change the text or value) still
// reaches a control of such a window: a doctor could press a button of the
// main window behind an open case view.  Every interface of ours that acts
// on a control asks first.
class QAccessibleInterface;
class QObject;
class QString;
class QWidget;

namespace ui {

// Whether a modal window blocks the widget's window, so that a click there
// would do nothing: an application-modal window blocks every window but
// itself and its own child windows, a window-modal one the windows it
// belongs to.  The same decision as the toolkit's for mouse and keyboard.
bool blocked_by_modal(const QWidget* widget);

// The interface of a push button or check box: what the toolkit's own
// interface reports (role, name, states, mnemonic, actions), with no action
// while a modal window blocks its window.  Null for any other object.
QAccessibleInterface* button_interface(const QString& className, QObject* object);

}  // namespace ui
