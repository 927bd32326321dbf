#include "recorddb_internal.h"

namespace recorddb::internal {

int openConnection(const QString& path, sqlite3** db, int flags)
{
    // The library's count of the memory it holds takes one lock of the whole
    // process at every allocation; connections reading side by side would
    // queue on it.  Nothing here asks for that count.  The setting only
    // takes before the library's first use.
    static const bool configured = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return true;
    }();
    Q_UNUSED(configured);
    return sqlite3_open_v2(path.toUtf8().constData(), db, flags, nullptr);
}

bool execute(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool runToEnd(const Statement& s)
{
    int rc;
    do
        rc = sqlite3_step(s.get());
    while (rc == SQLITE_ROW);
    s.reset();
    return rc == SQLITE_DONE;
}

void bindText(sqlite3_stmt* s, int index, const QByteArray& utf8)
{
    // A null pointer would bind SQL NULL; an empty text must stay a text.
    sqlite3_bind_text(s, index, utf8.isNull() ? "" : utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

}  // namespace recorddb::internal
