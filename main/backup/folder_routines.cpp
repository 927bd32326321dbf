#include "folder_routines.h"

#include "backup/trash.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace {

QString collapsed(QString path)
{
    while (path.contains(QStringLiteral("//")))
        path.replace(QStringLiteral("//"), QStringLiteral("/"));
    return path;
}

// Keeps the windows repainting during a long listing; input waits, so no
// other handler runs in the middle of this one.
void pump_messages()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace

// What a root folder or a relative path would make of an emptied folder is
// never wanted.
bool folder_path_passes(const QString& folder)
{
    const QString copy = collapsed(folder);
    return copy.startsWith(QLatin1Char('/')) && copy != QStringLiteral("/");
}

bool clear_folder_contents(const QString& folder, const QString& patterns, QList<backup::TrashedFile>* trashed)
{
    QString path = folder;
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    // Every file, as the desktop's "*.*" means.
    const QString wanted = patterns.isEmpty() ? QStringLiteral("*") : patterns;
    if (!folder_path_passes(path))
        return false;
    if (!QFileInfo(path).isDir())
        return false;

    QStringList files;
    const QDir dir(path);
    for (const QString& pattern : wanted.split(QLatin1Char('|'))) {
        const QStringList names = dir.entryList({pattern}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
        for (const QString& name : names) {
            files.append(path + name);
            pump_messages();
        }
    }
    bool all = true;
    for (const QString& file : files) {
        backup::TrashedFile where;
        if (backup::move_to_trash(file, &where)) {
            if (trashed)
                trashed->append(where);
        } else {
            all = false;
            // The caller puts back what went: the rest stays where it is.
            if (trashed)
                break;
        }
    }
    return all;
}

bool shell_delete_path(const QString& path, int options)
{
    Q_UNUSED(options);
    return backup::move_to_trash(path);
}
