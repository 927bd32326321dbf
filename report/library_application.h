#pragma once
// The application the report's windows live in.  A host with a window
// interface has its own, and the windows live on its interface thread.  A
// host without any Qt application (a plain C program) gets one of the
// library's own: brought up at the first report on a thread of the
// library's own, kept for later reports, and stopped first thing when the
// host ends, so that the host ends as it would without it.  From then on the
// library stays loaded to the end of the process, even if the host unloads
// it: its application can only go with the process.
class QApplication;
class QWidget;

namespace report::library_application {

// On the host's thread: starts bringing the library's own application up
// when the host has none; returns at once.
void start_if_host_has_none();

// On a build thread: the application to show the window in, once it is up;
// nullptr when there is none (a host with a console application only, or
// no display to show a window on), with the reason in *reason.
QApplication* application(const char** reason);

// Whether the application is the library's own.
bool is_own(const QApplication* app);

// Makes sure the library's own application stops before the toolkit's
// process-wide parts that were made since are torn down at the host's
// exit, also for a host that ends from a thread other than its main one;
// called on the library's own thread after a window was made.
void renew_exit_hook();

// The same, once the window has been drawn for the first time.
void renew_exit_hook_after_first_paint(QWidget* window);

}  // namespace report::library_application
