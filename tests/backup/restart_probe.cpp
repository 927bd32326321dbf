// Started from a run directory: notes its process id and whether the copy
// that started before it was still running, then, when the file
// "restart-once" is there, removes it and restarts itself.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include "backup/restart.h"
#include "globals.h"
#include "process/process.h"

namespace {

// A process that has ended but not yet been collected by its parent counts
// as ended.
bool running(const QByteArray& pid)
{
    QFile status("/proc/" + pid + "/status");
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("State:"))
            return !line.contains('Z');
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    process::enterProgramFolder();
    globals::state().run_directory = process::ownProgramFolder();

    QFile log(QStringLiteral("probe.log"));
    QByteArray previous;
    if (log.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = log.readAll().split('\n');
        for (const QByteArray& line : lines)
            if (!line.isEmpty())
                previous = line.split(' ').value(0);
        log.close();
    }
    if (!log.open(QIODevice::Append))
        return 1;
    log.write(QByteArray::number(QCoreApplication::applicationPid()) + ' '
              + (previous.isEmpty() ? "first" : running(previous) ? "overlap" : "after") + '\n');
    log.close();

    if (QFile::remove(QStringLiteral("restart-once")))
        restart_program();
    return 0;
}
