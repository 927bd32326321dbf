#include "recorddb_internal.h"

namespace recorddb::internal {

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
