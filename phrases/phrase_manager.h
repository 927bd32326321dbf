#pragma once
// The quick-phrase manager 语汇匣: its program-wide state, its entry, the
// seven quick-phrase databases it maintains and the names it shows for them.
#include <QString>

namespace phrase_manager {

struct State {
    QString run_directory;       // folder of the program file, no trailing separator
    QString phrase_folder_path;  // run directory + "/快捷短语/"
};

// Valid from phrase_manager_init_globals until phrase_manager_free_globals.
State& state();
void phrase_manager_init_globals();
void phrase_manager_free_globals();

// Starts the application, shows 窗口_快捷短语设置 and runs until it is gone.
int phrase_manager_entry(int argc, char** argv);

// The name of the single-instance guard; tests use one of their own, since
// the guard holds its name for the whole user.
QString instance_event_name();
void set_instance_event_name(const QString& name);

// One quick-phrase database: file, alias, and the message that ends the
// program when it cannot be opened.
struct PhraseDatabase {
    QString file;
    QString alias;
    QString missingMessage;
};

// 数据4 to 数据10, in the order of the kinds of 组合框_短语实用.
const QList<PhraseDatabase>& phrase_databases();

// The alias of the database of a kind index of 组合框_短语实用; every index
// beyond the sixth, and any negative one, is the 处方 database.
QString alias_of_kind(int kindIndex);

// The name shown for a 部位 code.
QString region_name(double code);

// Opens the seven databases, or shows the first failing kind's message and
// ends the program with exit code 0.
void open_phrase_databases();

// Sets id := record number in every record of the current database.
void renumber_phrases();

}  // namespace phrase_manager
