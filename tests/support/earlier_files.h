#pragma once
// Record files as earlier versions of the program left them, made from
// files of this version by taking away what the earlier ones did not make:
//
// - The version before this one: the indexes of the searched fields
//   (records_f<N>, made at its opens), but no index of marked records
//   (records_marked) and no table of removed keys (removed_keys); its purge
//   renumbered the records, so the keys run 1..N.
// - The versions before that: no index at all.
//
// The records stay as they are.  Includers build with SQLITE_HAS_CODEC
// and link SQLCipher.
#include <sqlite3.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace testing_support {

enum class EarlierVersion {
    FieldIndexes,  // the version before this one
    NoIndexes,     // the versions before the indexes
};

namespace earlier_files_detail {

// A connection to the file with the password (none when empty).
class Connection {
public:
    Connection(const QString& file, const QString& password, bool readOnly)
    {
        if (sqlite3_open_v2(file.toUtf8().constData(), &m_db, readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE,
                            nullptr)
            != SQLITE_OK)
            return;
        const QByteArray key = password.toUtf8();
        if (!key.isEmpty())
            sqlite3_key(m_db, key.constData(), int(key.size()));
        m_ok = sqlite3_exec(m_db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~Connection() { sqlite3_close(m_db); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool ok() const { return m_ok; }
    bool exec(const QByteArray& sql) { return sqlite3_exec(m_db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK; }
    // The rows the query gives, each as the texts of its columns joined by
    // '|'; false on an error.
    bool rows(const char* sql, QStringList* out)
    {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &s, nullptr) != SQLITE_OK)
            return false;
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            QStringList columns;
            for (int c = 0; c < sqlite3_column_count(s); ++c)
                columns << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, c)));
            out->append(columns.join(u'|'));
        }
        sqlite3_finalize(s);
        return rc == SQLITE_DONE;
    }

private:
    sqlite3* m_db = nullptr;
    bool m_ok = false;
};

}  // namespace earlier_files_detail

// The names of the file's indexes and tables ("index records_f1", "table
// records", ...), sorted; empty when it does not open.
inline QStringList schemaOf(const QString& file, const QString& password)
{
    earlier_files_detail::Connection db(file, password, true);
    QStringList names;
    if (!db.ok() || !db.rows("SELECT type || ' ' || name FROM sqlite_master WHERE type IN ('index', 'table') "
                               "ORDER BY type, name",
                               &names))
        return {};
    return names;
}

// Every record of the file as stored, a line each (key, mark, fields), in
// key order; empty when it does not open.
inline QStringList recordsOf(const QString& file, const QString& password)
{
    earlier_files_detail::Connection db(file, password, true);
    QStringList columns, rows;
    if (!db.ok() || !db.rows("PRAGMA table_info(records)", &columns) || columns.isEmpty())
        return {};
    // Each value quoted as SQL writes it: a NULL, a number and a text differ.
    QStringList quoted;
    for (const QString& column : std::as_const(columns))
        quoted << QStringLiteral("quote(") + column.section(u'|', 1, 1) + u')';
    const QByteArray sql = "SELECT " + quoted.join(QStringLiteral(" || '|' || ")).toUtf8() + " FROM records ORDER BY recno";
    if (!db.rows(sql.constData(), &rows))
        return {};
    return rows;
}

// Leaves the file, made by this version, as the earlier version left it.
// Empty when done, else what went wrong.  A file this version has purged
// cannot be made so: the earlier ones kept no gaps in their keys.
inline QString leaveAsEarlierVersion(const QString& file, const QString& password, EarlierVersion version)
{
    earlier_files_detail::Connection db(file, password, false);
    if (!db.ok())
        return QStringLiteral("the file does not open: ") + file;
    QStringList keys, removed, fieldIndexes;
    if (!db.rows("SELECT ifnull(max(recno), 0) = count(*) FROM records", &keys) || keys != QStringList{QStringLiteral("1")}
        || (db.rows("SELECT count(*) FROM removed_keys", &removed) && removed != QStringList{QStringLiteral("0")}))
        return QStringLiteral("the file's keys do not run 1..N: ") + file;
    if (!db.rows("SELECT name FROM sqlite_master WHERE type = 'index' AND name GLOB 'records_f[0-9]*'",
                   &fieldIndexes))
        return QStringLiteral("the file's schema cannot be read: ") + file;
    QByteArray sql = "BEGIN; DROP INDEX IF EXISTS records_marked; DROP TABLE IF EXISTS removed_keys;";
    if (version == EarlierVersion::NoIndexes)
        for (const QString& index : fieldIndexes)
            sql += " DROP INDEX " + index.toUtf8() + ';';
    if (!db.exec(sql + " COMMIT;"))
        return QStringLiteral("the file could not be changed: ") + file;
    return {};
}

}  // namespace testing_support
