#pragma once
// A progress bar whose share done is told to a screen reader by notices of
// its own window (ui::say), not by the bar's report of each new value.
//
// A bar reports every step: a hundred reports in a second or two.  A screen
// reader that falls behind drops the notices that come with them (Orca
// leaves out what is shown, such as a notice, while more than a hundred
// reports wait), and reads the reports that are left after the bar's window
// has gone, naming the bar by its role alone.
class QAccessibleEvent;
class QProgressBar;

namespace ui {

// From now on the bar's value reports stay with the program; its value is
// still read with the bar whenever a screen reader asks.
void tell_progress_by_notices_only(QProgressBar* bar);

// Whether the report is a held-back value report of such a bar.
bool is_held_back_progress_report(QAccessibleEvent* event);

}  // namespace ui
