#pragma once
// The helper module that the main program, the settings library, the
// quick-phrase manager and the updater link: start-up, single-instance guard,
// lookup and activation of another program's window, code-page conversions,
// file and folder tests, folder creation.
//
// Texts inside the programs are QString; the conversions work on bytes, the
// way files and interfaces carry them ("ansi" bytes are GBK by default, wide
// bytes are UTF-16 little-endian).
#include <QByteArray>
#include <QString>

#include "ui/x11window.h"

namespace utility {

// Code page of every conversion between the programs' texts and UTF-16.
extern int text_code_page;

// Start-up of the module: text_code_page := 936.  Returns 0.
int init_utility_module();

// Returns only when this is the first running copy of the program that uses
// the event name; otherwise brings the running copy's window to the front and
// ends this program with exit code 0, without a message.
void ensure_single_instance(const QString& eventName);

// The guard's test alone, for the guard itself and its tests: true when this
// process now holds the name (and keeps it until it ends), false when another
// process holds it.  Two processes asking at the same moment never both get
// true.  The name is held per user; programs this process starts do not
// inherit it.  When no lock can be had at all the answer is true, so that
// the program runs as a first copy.
bool claim_instance_name(const QString& eventName);

// Id of the first process, in snapshot order, whose program file name equals
// the name without regard to case; 0 when none.
qint64 find_process_id_by_name(const QString& fileName);
// The process's first visible top-level window without parent or owner,
// searched within 100 ms; 0 when none.
x11::WindowId find_top_window_of_process(qint64 pid);
// find_top_window_of_process of find_process_id_by_name; -1 when no such
// process runs.
qint64 find_process_main_window(const QString& fileName);

void set_window_topmost(x11::WindowId window);
bool is_window_minimized(x11::WindowId window);
void restore_minimized_window(x11::WindowId window);
void activate_foreign_window(x11::WindowId window);

// Conversions.  Each reads its input up to the first terminator (a zero byte,
// or a NUL character for wide bytes); empty input gives empty bytes.
QByteArray text_to_wide_bytes(const QByteArray& text);  // with text_code_page, NUL-terminated
QByteArray ansi_bytes_to_wide_bytes(const QByteArray& bytes, int codePage);  // NUL-terminated
QByteArray wide_bytes_to_ansi_bytes(const QByteArray& wide, int codePage);   // no terminator
QByteArray wide_to_ansi_with_code_page(const QByteArray& wide, int codePage);
QByteArray wide_to_ansi(const QByteArray& wide);
QByteArray text_to_utf8(const QByteArray& text);  // GBK text -> UTF-8

bool file_exists(const QString& path);    // an entry that is not a folder
bool folder_exists(const QString& path);
// Creates the folder and every missing parent, then gives folder_exists of
// the path.  Paths of fewer than three characters create nothing.
bool create_folder_tree(const QString& path);

}  // namespace utility
