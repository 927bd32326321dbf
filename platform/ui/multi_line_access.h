#pragma once
// A multi-line box as a screen reader reads it: its plain text, its caret
// and selection, its lines as shown, and whether it can be edited.
class QAccessibleInterface;
class QTextEdit;

namespace ui {

// The interface the accessibility factory gives one of our multi-line boxes.
// Every question about the text before, at or after an offset is answered
// at once and within the text (the toolkit's own interface hangs on some and
// wraps offsets past the end to the start); the box is editable to a screen
// reader only while it is not read-only; its text is one whole run of
// attributes.
QAccessibleInterface* multi_line_box_interface(QTextEdit* box);

}  // namespace ui
