#pragma once
// How the report library lives inside its host: the reports' temporary files
// are kept in a folder of the library's own, one per process, and the host's
// quit stops every build and print still under way and removes this
// process's files, so that no patient data outlives the host and no thread
// of ours touches the toolkit after the host has torn it down.
#include <QString>

class QCoreApplication;

namespace report::lifetime {

// True once the host is quitting: builds and prints stop where they are.
bool abandoned();

// Hooks the host's quit, once per process.  A new report after a quit (a
// host that runs its event loop again) is built as usual.
void watch_host(QCoreApplication* app);

// Brackets one build thread: the quit waits until every started build has
// ended.  build_started is called before the thread starts.
void build_started();
void build_ended();

// What the host's quit does: stop builds and prints, wait for the builds,
// remove this process's temporary files.
void abandon_all();

// The folder for this process's temporary report files, owner-only, made on
// first use; empty with the reason in error when it cannot be made safely.
QString process_folder(QString* error);

// Removes the folders that ended processes left behind (a host that was
// killed with a print window open).
void remove_leftovers();

}  // namespace report::lifetime
