#pragma once
// The settings library: its two paths, its start-up and end, and the bodies
// of its two exports.
#include <QString>

namespace settings_library {

// The library's state: two paths, both replaced on every call of an export.
struct LibraryState {
    QString library_ini_path;    // folder argument + "qm_setting.ini"
    QString library_sound_path;  // folder argument + "音效/设置成功.WAV"
};

// Created by settings_library_init_globals (or at first use), released by
// settings_library_free_globals when the library ends.
LibraryState& state();

// Run when the library is loaded into its host.
void settings_library_init();
void settings_library_init_globals();
void settings_library_free_globals();
int settings_library_startup_routine();
void settings_library_startup_placeholder();

// The export bodies: set the paths from the GBK folder text (null counts as
// empty), show the window modally on the calling thread and return 1 once it
// has closed, or 0 when it could not be shown (no QApplication, or not its
// interface thread).
int show_print_content_window(const char* folder);
int show_clinic_settings_window(const char* folder);

// A settings value read as an integer: its leading decimal number with an
// optional sign; 0 for an empty or non-numeric text.
int value_as_integer(const QString& value);

}  // namespace settings_library
