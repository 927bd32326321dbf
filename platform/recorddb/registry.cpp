/*
 * Keeps the process-wide registry of open aliases and the current database, and creates new
 * database files. writeNewDatabase opens a connection and, when given a key, sets it. In one
 * transaction it then creates the schema, stamps the format version and inserts one fields row per
 * definition.
 */
#include "recorddb_internal.h"

namespace recorddb::internal {

std::recursive_mutex& registryMutex()
{
    // A function-local static is built once, with thread-safe initialization; being recursive, it
    // can be locked again by the thread already holding it.
    static std::recursive_mutex m;
    return m;
}

Registry& registry()
{
    static Registry r;
    return r;
}

Database* currentDatabase()
{
    return registry().currentDb;
}

void closeAlias(const QString& alias)
{
    Registry& r = registry();
    r.open.erase(alias);
    // Closing the alias that is current also leaves no alias current.
    if (r.current == alias)
        r.setCurrent(QString());
}

bool validFieldList(const QList<FieldDef>& fields)
{
    if (fields.isEmpty())
        return false;
    for (const FieldDef& f : fields)
        if (f.type == FieldType::Text && f.length <= 0)
            return false;
    return true;
}

bool writeNewDatabase(const QString& path, const QList<FieldDef>& fields, const QByteArray& key)
{
    sqlite3* db = nullptr;
    const int rc = openConnection(path, &db);
    bool ok = rc == SQLITE_OK;
    // An empty key skips sqlite3_key entirely.
    if (ok && !key.isEmpty())
        ok = sqlite3_key(db, key.constData(), int(key.size())) == SQLITE_OK;
    if (ok) {
        Transaction transaction(db);
        ok = transaction.begun()
            && execute(db, "CREATE TABLE fields(no INTEGER PRIMARY KEY, name TEXT NOT NULL, "
                           "type TEXT NOT NULL, length INTEGER NOT NULL)")
            && execute(db, createRecordsTableSql("records", fields).constData())
            && execute(db, kCreateMarkedIndexSql) && execute(db, kCreateRemovedKeysSql)
            && execute(db, ("PRAGMA user_version = " + QByteArray::number(kFormatVersion)).constData());
        Statement insert(db, "INSERT INTO fields(no, name, type, length) VALUES(?1, ?2, ?3, ?4)");
        ok = ok && insert.ok();
        for (int i = 0; ok && i < fields.size(); ++i) {
            // Fields are numbered from 1 in list order; non-text fields store length 0.
            sqlite3_bind_int(insert.get(), 1, i + 1);
            bindText(insert.get(), 2, fields[i].name.toUtf8());
            bindText(insert.get(), 3, typeName(fields[i].type));
            sqlite3_bind_int(insert.get(), 4, fields[i].type == FieldType::Text ? fields[i].length : 0);
            ok = runToEnd(insert);
        }
        // Drops the prepared statement before commit and close, since sqlite3_close returns
        // SQLITE_BUSY while a statement is unfinalized.
        insert = {};
        ok = ok && transaction.commit();
    }
    // The handle is closed even when opening failed; a failed close also makes the result false.
    return sqlite3_close(db) == SQLITE_OK && ok;
}

}  // namespace recorddb::internal
