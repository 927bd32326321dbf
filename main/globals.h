#pragma once
// Program-wide state of the main program: created at the program entry by
// init_globals and released by the exit routine free_globals_at_exit.
#include <QString>

#include <memory>

class layout_manager;

namespace globals {

// A font record as the rich-edit boxes take it.
struct FontRecord {
    QString face;
    int points = 9;
    int offset = 0;     // vertical offset in points
    int effects = 0;    // 1 bold, 2 italic, 4 underline, 8 strike-out, 16 protected
    quint32 colour = kAutomaticColour;
    static constexpr quint32 kAutomaticColour = 0xFF000000u;
};

struct State {
    QString run_directory;          // folder of the program file, no trailing separator
    int screen_dpi = 96;
    QString resource_folder_path;   // ends in "/"
    QString data_folder_path;       // ends in "/"
    QString phrase_folder_path;     // ends in "/"
    QString settings_ini_path;
    FontRecord shared_font;
    FontRecord case_text_font;
    std::unique_ptr<::layout_manager> layout_manager;
    QString selected_case_number;
    int phrase_kind = 0;
    QString picked_phrase_text;
    int edited_case_record = 0;
    int new_case_age = 0;
};

// The one set of values; valid between init_globals and free_globals_at_exit.
State& state();

void init_globals();
// The run directory and the folders in it, as start-up names them: 病例数据,
// 资源数据 and 快捷短语, each ending in "/".  Makes nothing on the disk.
void use_run_directory(const QString& runDirectory);
void free_globals_at_exit();

}  // namespace globals
