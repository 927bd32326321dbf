#pragma once
// A box taking the focus reports its text's selection and caret (a one-line
// box reached by Tab chooses all its text) while it handles the focus, before
// the toolkit reports the focus itself.  A screen reader that hears of the
// selection first reads the text out, then reads it again with the box's
// name when it hears of the focus.  These reports are held back: the box's
// focus is heard with its whole text and what is chosen of it.
class QAccessibleEvent;
class QObject;

namespace ui {

// From now on, which widget is taking the focus is known until its focus
// has been reported (or, at the latest, until the program goes back to
// waiting for input).  Safe to call more than once.
void watch_focus_arrivals();

// Whether the event is a selection or caret report of a widget taking the
// focus (or of a part of it, such as an editable drop-down's edit line)
// before its focus has been reported.
bool reports_before_its_focus(QAccessibleEvent* event);

// The focus of the object has been reported.
void focus_reported(QObject* object);

}  // namespace ui
