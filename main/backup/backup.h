#pragma once
// Backup and restore of the data folder 病例数据, and the two settings that
// drive the automatic backup.
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace backup {

// Section 数据库 of qm_setting.ini.
inline const QString kSwitchKey = QStringLiteral("备份开关");   // "真" on, anything else off
inline const QString kFolderKey = QStringLiteral("备份目录");

QString read_setting(const QString& key);
bool write_setting(const QString& key, const QString& value);

// The archive's path: the backup folder, "/qm病例管理数据", the date-time
// text of the moment, ".zip".
QString archive_path(const QString& backupFolder, const QDateTime& moment);

// Closes 数据1 to 数据10 in that order.
void close_record_databases();

// Steps of the main window's destruction after the databases are closed:
// packs the data folder's record databases when the backup is switched on;
// a failure, a backup folder inside the data folder among them, ends the
// program after its message.
void make_automatic_backup();

// What a backup archive holds: the file names of the data folder's record
// databases.
QStringList backed_up_files();

// Whether the folder is the data folder or lies inside it, links followed.
bool inside_data_folder(const QString& folder);

// Removes from the backup folder the partial archives of backups that were
// cut short.
void remove_abandoned_backups();

}  // namespace backup
