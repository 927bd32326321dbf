#pragma once
// The restart of the main program after a restore or a clear: a small shell
// script in the run directory waits until this process has ended, starts the
// program anew and deletes itself; this process ends at once meanwhile.
#include <QByteArray>
#include <QString>

namespace backup {

// The script's name in the run directory.
inline const QString kRestartScript = QStringLiteral("Restart.sh");

// The script's text for the program file, the process to wait for, and the
// longest wait in units of ten seconds.  The program's path is quoted so
// that no character in it is read by the shell.
QByteArray restart_script_text(const QString& programFile, qint64 oldProcess, int seconds);

// Quotes a text for /bin/sh as one word that the shell reads literally.
QByteArray shell_quote(const QByteArray& text);

// How this process ends at once; tests put a hook in its place that must
// not return (nullptr restores the real end).
using TerminateHook = void (*)();
void set_terminate_hook(TerminateHook hook);

}  // namespace backup

// Writes and starts the restart script and ends this process.  Returns only
// when the program's own file is not in the run directory.  Seconds below 1
// mean 2.
void restart_program(int seconds = 0);

// Ends this process at once with code 0: no exit routine, window event or
// handler runs.
[[noreturn]] void terminate_process();
