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

// An entry that unpacks to a file directly inside the data folder.
bool plainFileName(const zip::Entry& entry)
{
    const QString& name = entry.name;
    return !entry.folder && !entry.link && !name.isEmpty() && !name.contains(QLatin1Char('/'))
        && !name.contains(QLatin1Char('\\')) && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QChar(0));
}

}  // namespace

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
    // A backup cut short (power, kill) leaves its partial archive behind:
    // a full copy of patient data nobody would ever find or remove.
    zip::zip_remove_abandoned(folder, kArchivePrefix);
    if (zip::zip_compress(data, archive) == 0)
        fail_and_exit(QStringLiteral("自动备份数据失败，请检查设置的自动备份目录是否存在，或重新设置备份目录。"));
}

bool restore_data_folder(const QString& archive)
{
    QList<zip::Entry> entries;
    if (!zip::zip_list(archive, &entries) || !std::all_of(entries.begin(), entries.end(), plainFileName))
        return false;

    const QString data = withoutTrailingSlash(globals::state().data_folder_path);
    // Beside the data folder, so that the unpacked files move in by rename.
    QTemporaryDir staging(QFileInfo(data).absolutePath() + QStringLiteral("/.qm-restore-XXXXXX"));
    if (!staging.isValid() || zip::zip_extract(archive, staging.path()) != 1)
        return false;
    for (const zip::Entry& entry : entries)
        if (!QFileInfo(staging.filePath(entry.name)).isFile())
            return false;
    if (!QDir().mkpath(data))
        return false;

    clear_folder_contents(globals::state().data_folder_path);
    // A file the trash would not take stays, and is not overwritten: the
    // restore stops there, losing nothing.
    if (!QDir(data).entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty())
        return false;
    bool ok = true;
    QSet<QString> moved;
    for (const zip::Entry& entry : entries) {
        if (moved.contains(entry.name))
            continue;  // a name stored twice: its last copy was unpacked
        moved.insert(entry.name);
        const QByteArray from = QFile::encodeName(staging.filePath(entry.name));
        const QByteArray to = QFile::encodeName(data + QLatin1Char('/') + entry.name);
        if (std::rename(from.constData(), to.constData()) != 0)
            ok = false;
    }
    return ok;
}

}  // namespace backup
