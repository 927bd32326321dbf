#pragma once
// Backup and restore of the data folder 病例数据, and the two settings that
// drive the automatic backup.
#include <QDateTime>
#include <QString>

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
// packs the data folder when the backup is switched on; a failure ends the
// program after its message.
void make_automatic_backup();

}  // namespace backup
