#pragma once
// What a screen reader is told beyond what the toolkit tells it by itself:
// the item a list or tree stands on once the view has the focus, and
// whether a one-line box can be edited.
class QAbstractItemView;
class QLineEdit;
class QString;
class QTextEdit;
class QWidget;

namespace ui {

// The toolkit tells of a view's current item before it tells of the view
// getting the focus, and a screen reader keeps the last focus it was told
// of: the view alone.  From now on, each time the view gets the focus, its
// current item is told as focused once the view's own focus has been told.
void tell_current_item_after_focus(QAbstractItemView* view);

// A read-only one-line box tells a screen reader that it cannot be edited
// (the toolkit's own report calls every one-line box editable), and an
// editable one that it can; the report follows the box's read-only switch.
// Its text is reported in one whole run of attributes: the toolkit reports
// an empty run at every offset, and a screen reader (Orca) then leaves out
// the last character.  Only the interface of the program or library that
// marked the box claims it, so a library marks its own boxes only.
void report_editable_state(QLineEdit* box);

// A multi-line box is read through an interface of ours (see
// multi_line_access.h) that answers every question about its text at once;
// as for one-line boxes, only the program or library that marked the box
// claims it.
void read_multi_line_box(QTextEdit* box);

// For a program, not a library: every one-line box of the process is read
// as report_editable_state makes it read, whoever made it (the toolkit's
// file dialogs, a library's windows), except the edit line inside a spin or
// date box.  The question for the text ranges inside a rectangle, which
// every text box gets, is answered too (see text_ranges_bus.h).
void read_every_line_box_whole();

// Has a screen reader say the text at once, as a desktop notification of
// the window, without moving the focus; nothing is shown.
void say(QWidget* window, const QString& text);

}  // namespace ui
