#include "restart.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "globals.h"
#include "process/process.h"
#include "ui/services.h"

namespace backup {
namespace {

TerminateHook g_terminate_hook = nullptr;

bool writeScript(const QString& path, const QByteArray& text)
{
    const QByteArray name = QFile::encodeName(path);
    // Replaced, never written through a link of that name.
    if (::unlink(name.constData()) != 0 && errno != ENOENT)
        return false;
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd < 0)
        return false;
    bool ok = ::write(fd, text.constData(), size_t(text.size())) == ssize_t(text.size());
    if (::close(fd) != 0)
        ok = false;
    return ok;
}

}  // namespace

QByteArray shell_quote(const QByteArray& text)
{
    // Inside single quotes the shell reads every byte literally; a single
    // quote itself closes, escapes and reopens.
    QByteArray quoted = text;
    quoted.replace('\'', QByteArray("'\\''"));
    return '\'' + quoted + '\'';
}

QByteArray restart_script_text(const QString& programFile, qint64 oldProcess, int seconds)
{
    const QByteArray pid = QByteArray::number(oldProcess);
    const QByteArray status = "/proc/" + pid + "/status";
    // The new copy starts only once the old one has ended (a zombie has
    // ended too), so that its single-instance guard does not find the old.
    return "#!/bin/sh\n"
           "n=0\n"
           "while [ \"$n\" -lt "
        + QByteArray::number(seconds * 100) + " ] && [ -e " + status + " ] && ! grep -q '^State:[[:space:]]*Z' "
        + status
        + " 2>/dev/null; do\n"
          "    sleep 0.1\n"
          "    n=$((n + 1))\n"
          "done\n"
        + shell_quote(QFile::encodeName(programFile))
        + " </dev/null >/dev/null 2>&1 &\n"
          "rm -f -- \"$0\"\n";
}

void set_terminate_hook(TerminateHook hook)
{
    g_terminate_hook = hook;
}

}  // namespace backup

void restart_program(int seconds)
{
    if (seconds < 1)
        seconds = 2;
    const QString runDirectory = globals::state().run_directory;
    const QString programFile = runDirectory + QStringLiteral("/") + process::ownProgramFileName();
    if (!QFileInfo::exists(programFile))
        return;
    const QString script = runDirectory + QStringLiteral("/") + backup::kRestartScript;
    backup::writeScript(script, backup::restart_script_text(programFile, ::getpid(), seconds));
    ui::services().startProgram(script);
    terminate_process();
}

void terminate_process()
{
    if (backup::g_terminate_hook)
        backup::g_terminate_hook();
    ::_exit(0);
}
