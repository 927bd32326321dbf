#include "backup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

#include "backup/folder_routines.h"
#include "databases.h"
#include "fatal.h"
#include "globals.h"
#include "profile/profile.h"
#include "recorddb/recorddb.h"
#include "text/date_time_text.h"
#include "ui/services.h"
#include "zip/zip.h"

namespace backup {
namespace {

const QString kSection = QStringLiteral("数据库");
const QString kArchivePrefix = QStringLiteral("qm病例管理数据");

QString settingsFile()
{
    return globals::state().resource_folder_path + QStringLiteral("qm_setting.ini");
}

QString withoutTrailingSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// The absolute path with links, "." and ".." resolved as far as it
// exists; the part below that is kept as written.
QString resolvedPath(const QString& path)
{
    const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    QString head = absolute, tail;
    // Each turn takes one level off the end: bounded by the path's depth.
    for (;;) {
        const QString canonical = QFileInfo(head).canonicalFilePath();
        if (!canonical.isEmpty())
            return QDir::cleanPath(canonical + tail);
        if (head == QStringLiteral("/") || head.isEmpty())
            return absolute;
        const QFileInfo info(head);
        tail.prepend(QLatin1Char('/') + info.fileName());
        head = info.path();
    }
}

}  // namespace

bool inside_data_folder(const QString& folder)
{
    if (folder.isEmpty())
        return false;
    const QString data = resolvedPath(withoutTrailingSlash(globals::state().data_folder_path));
    const QString path = resolvedPath(folder);
    return path == data || path.startsWith(data + QLatin1Char('/'));
}

QStringList backed_up_files()
{
    QStringList files;
    for (const databases::Spec& spec : databases::all())
        if (spec.folder == databases::Folder::Data)
            files.append(spec.file);
    return files;
}

void remove_abandoned_backups()
{
    const QString folder = read_setting(kFolderKey);
    if (!folder.isEmpty())
        zip::zip_remove_abandoned(folder, kArchivePrefix);
}

QString read_setting(const QString& key)
{
    return profile::read_ini_value(settingsFile(), kSection, key);
}

bool write_setting(const QString& key, const QString& value)
{
    return profile::write_ini_value(settingsFile(), kSection, key, value);
}

QString archive_path(const QString& backupFolder, const QDateTime& moment)
{
    return backupFolder + QLatin1Char('/') + kArchivePrefix + text::date_time_text(moment) + QStringLiteral(".zip");
}

void close_record_databases()
{
    for (const databases::Spec& spec : databases::all())
        recorddb::db_close(spec.alias);
}

void make_automatic_backup()
{
    if (read_setting(kSwitchKey) != QStringLiteral("真"))
        return;
    const QString folder = read_setting(kFolderKey);
    const QString archive = archive_path(folder, ui::services().now());
    const QString data = withoutTrailingSlash(globals::state().data_folder_path);
    const QString failure =
        QStringLiteral("自动备份数据失败，请检查设置的自动备份目录是否存在，或重新设置备份目录。");
    // Archives kept in the data folder would be emptied into the trash by
    // a restore, and a folder of them there is nothing a restore takes.
    if (inside_data_folder(folder))
        fail_and_exit(failure);
    // A backup cut short (power, kill) leaves its partial archive behind:
    // a full copy of patient data nobody would ever find or remove.
    zip::zip_remove_abandoned(folder, kArchivePrefix);
    // Exactly what a restore takes: the record databases, nothing else the
    // data folder may hold.
    if (zip::zip_compress_files(data, backed_up_files(), archive) == 0)
        fail_and_exit(failure);
}

}  // namespace backup
