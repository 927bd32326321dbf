#pragma once
// Start-up of the main program: the program entry, the created handler of
// 窗口_主界面 with its steps, and the update timer's tick.
#include <QString>

class MainWindow;

int program_entry(int argc, char** argv);
int startup_routine();
void startup_placeholder();

// Whether a library can be loaded by the dynamic linker; tests replace it
// to play a machine without the PDF library.
using LibraryProbe = bool (*)(const QString& library);
void set_library_probe(LibraryProbe probe);  // nullptr: the real one

// The single-instance guard's event name.  Tests give a name of their own so
// that a copy of the program running on the same desktop does not end them:
// in the test's process by set_instance_event_name, in a program the test
// starts by the environment variable QM_TEST_INSTANCE_NAME.
QString instance_event_name();
void set_instance_event_name(const QString& name);  // empty: the program's own

void on_main_window_created(MainWindow& window);
void init_folders_and_components();
void write_default_print_settings();
void require_a_physician();
void on_update_timer();
