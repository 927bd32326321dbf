#pragma once
// How the report library lives inside its host: the reports' temporary files
// are kept in a folder of the library's own, one per process, and the host's
// quit stops every build and print still under way and removes this
// process's files, so that no patient data outlives the host and no thread
// of ours touches the toolkit after the host has torn it down.
#include <QString>

#include <functional>

class QCoreApplication;

namespace report::lifetime {

// True once the host is quitting: builds and prints stop where they are.
bool abandoned();

// Hooks the host's quit, once per process.  A new report after a quit (a
// host that runs its event loop again) is built as usual.
void watch_host(QCoreApplication* app);

// Runs one build on a thread of its own; false when no thread could be
// started.  The host's quit waits until the thread of every started build
// has ended altogether: a thread that has only finished its build still
// clears up the toolkit's parts it made for itself, and must not do so
// while the host tears the toolkit down.
bool start_build(std::function<void()> build);

// What the host's quit does: stop builds and prints, wait for the builds'
// threads to end, remove this process's temporary files.  Never called on
// a build's thread.
void abandon_all();

// The folder for this process's temporary report files, owner-only, made on
// first use; empty with the reason in error when it cannot be made safely.
QString process_folder(QString* error);

// Removes the folders that ended processes left behind (a host that was
// killed with a print window open).
void remove_leftovers();

}  // namespace report::lifetime
