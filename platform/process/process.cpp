#include "process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <unistd.h>

namespace process {

QList<Entry> snapshot()
{
    QList<Entry> entries;
    const QStringList names = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        bool ok = false;
        const qint64 pid = name.toLongLong(&ok);
        if (!ok)
            continue;
        const QString base = QStringLiteral("/proc/") + name;
        QString file = QFileInfo(QFile::symLinkTarget(base + QStringLiteral("/exe"))).fileName();
        // A replaced program file reads as "name (deleted)".
        if (file.endsWith(QStringLiteral(" (deleted)")))
            file.chop(10);
        if (file.isEmpty()) {
            QFile comm(base + QStringLiteral("/comm"));
            if (comm.open(QIODevice::ReadOnly))
                file = QString::fromUtf8(comm.readAll()).trimmed();
        }
        if (!file.isEmpty())
            entries.append({pid, file});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.pid < b.pid; });
    return entries;
}

static QString ownProgramPath()
{
    return QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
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
    return !folder.isEmpty() && QDir::setCurrent(folder);
}

}  // namespace process
