#pragma once
// One-line boxes and the line breaks of what is pasted into them.
//
// A line copied from a multi-line text carries its line break; a one-line
// box that took it would look empty or odd, search for nothing, and store
// the break in a record field.  Every one-line box of ours takes a text
// through join_lines, whatever brought it: a key, an input method, a paste
// (Ctrl+V, Shift+Insert, the context menu, a middle click), a drop, a screen
// reader's edit or the program's own setText.
class QLineEdit;
class QString;

namespace ui {

// Makes a one-line text of the box's whole text, with the caret at the same
// place in it.  The characters a one-line box cannot show as one line, and
// that its keys cannot type, count as breaks: CR, LF, vertical tab, form
// feed, NEL, the Unicode line and paragraph separators, and the tab.
//
// A run of breaks at the start or the end of the text, or just before the
// caret (the end of what was pasted), is dropped; any other run becomes one
// blank.  So a copied line keeps none of its break, and a text of several
// lines keeps every word, its lines side by side: nothing pasted is lost
// unseen, and nothing the box held before is touched.
void join_lines(QString& text, int& caret);

// Makes the box take every text through join_lines before its own checks
// (its validator, if it has one, then sees the joined text, so that a limit
// counts what the box keeps).  For boxes this program or library made;
// calling it again does nothing more.
void keep_on_one_line(QLineEdit* box);

}  // namespace ui
