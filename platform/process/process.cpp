/*
 * Lists processes by scanning the numeric entries of /proc, naming each by the file its exe link
 * points to, or by its comm text when that link cannot be read. The process's own program path
 * comes from /proc/self/exe, with the deleted mark removed.
 */
#include "process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <unistd.h>

namespace process {
namespace {

// A program file replaced or deleted while its process runs reads as
// "name (deleted)"; the process still ran that file name.
QString withoutDeletedMark(QString path)
{
    // Ten is the length of " (deleted)".
    if (path.endsWith(QStringLiteral(" (deleted)")))
        path.chop(10);
    return path;
}

}  // namespace

QList<Entry> snapshot()
{
    QList<Entry> entries;
    const QStringList names = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        bool ok = false;
        const qint64 pid = name.toLongLong(&ok);
        // Entries such as "self" are not process ids.
        if (!ok)
            continue;
        const QString base = QStringLiteral("/proc/") + name;
        // An unreadable link gives an empty target, hence an empty name and the comm fallback.
        QString file = QFileInfo(withoutDeletedMark(QFile::symLinkTarget(base + QStringLiteral("/exe")))).fileName();
        if (file.isEmpty()) {
            QFile comm(base + QStringLiteral("/comm"));
            if (comm.open(QIODevice::ReadOnly))
                file = QString::fromUtf8(comm.readAll()).trimmed();
        }
        // A process with neither name is left out.
        if (!file.isEmpty())
            entries.append({pid, file});
    }
    // The listing is in name order, where "100" comes before "20", so the pids are sorted here.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.pid < b.pid; });
    return entries;
}

static QString ownProgramPath()
{
    return withoutDeletedMark(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")));
}

QString ownProgramFileName()
{
    return QFileInfo(ownProgramPath()).fileName();
}

QString ownProgramFolder()
{
    return QFileInfo(ownProgramPath()).absolutePath();
}

bool enterProgramFolder()
{
    const QString folder = ownProgramFolder();
    // An unreadable /proc/self/exe gives an empty folder and false.
    return !folder.isEmpty() && QDir::setCurrent(folder);
}

}  // namespace process
