#include "recorddb_internal.h"

#include <QFileInfo>

#include <algorithm>

// Searches for the records whose field holds a given text, by an index on
// the field's column.  They must find exactly what a db_find loop with the
// condition "record.text(field) == text" finds, marked records included:
//
// - Text and memo columns hold UTF-8 texts, which SQLite compares byte by
//   byte; two texts are equal as QStrings exactly when their UTF-8 bytes
//   are.  Each row the index gives is still checked against the condition
//   itself, so the index can only narrow the rows read, never add one.
// - A NULL cell reads as the empty text, so the empty text also looks for
//   NULL cells.
// - Integer and date-time fields read back as texts of another form than
//   the one stored ("7" for 7, "2024-03-05T09:07:00" for a date-time), so
//   they are searched by reading every record with the condition.

namespace recorddb::internal {

namespace {

bool searchedByIndex(FieldType type)
{
    return type == FieldType::Text || type == FieldType::Memo;
}

QByteArray column(int field)
{
    return "f" + QByteArray::number(field);
}

// The WHERE clause for field = ?1, an empty ?1 matching NULL cells too.
QByteArray equalClause(int field, const QString& text)
{
    const QByteArray c = column(field);
    return text.isEmpty() ? "(" + c + " = ?1 OR " + c + " IS NULL)" : c + " = ?1";
}

}  // namespace

QByteArray createIndexSql(int field)
{
    return "CREATE INDEX IF NOT EXISTS records_" + column(field) + " ON records(" + column(field) + ")";
}

std::optional<QList<int>> indexedFieldsOf(sqlite3* db)
{
    Statement s(db, "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'records'");
    if (!s.ok())
        return std::nullopt;
    QList<int> fields;
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        const QByteArray name = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
        if (!name.startsWith("records_f"))
            continue;
        bool ok = false;
        const int field = name.mid(9).toInt(&ok);
        if (ok && field > 0 && name == "records_" + column(field))
            fields.append(field);
    }
    if (rc != SQLITE_DONE)
        return std::nullopt;
    return fields;
}

std::optional<QList<int>> Database::missingIndexes(const QList<int>& indexedFields) const
{
    const std::optional<QList<int>> present = indexedFieldsOf(m_db);
    if (!present)
        return std::nullopt;
    QList<int> missing;
    for (int field : indexedFields)
        if (field >= 1 && field <= fields.size() && !present->contains(field) && !missing.contains(field))
            missing.append(field);
    return missing;
}

std::optional<bool> Database::markedIndexMissing() const
{
    // Every file keeps the index of its marked rows, whatever its fields'.
    Statement marked(m_db, "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = 'records_marked'");
    if (!marked.ok())
        return std::nullopt;
    const int rc = sqlite3_step(marked.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        return std::nullopt;
    return rc == SQLITE_DONE;
}

namespace {

// How far the making of indexes has come.  Making one reads the whole
// records table once and then writes the index, which is small beside it;
// so the share done is the pages read from the file (the connection's cache
// misses) against the file's pages once per index.  It is told rising, and
// 100 only once every index is in.
struct IndexProgress {
    sqlite3* db = nullptr;
    const std::function<void(int)>* report = nullptr;
    qint64 missesBefore = 0;
    qint64 pagesToRead = 1;
    int told = -1;

    qint64 misses() const
    {
        int current = 0, highest = 0;
        sqlite3_db_status(db, SQLITE_DBSTATUS_CACHE_MISS, &current, &highest, 0);
        return current;
    }

    void tell(int percent)
    {
        if (percent > told) {
            told = percent;
            (*report)(percent);
        }
    }

    static int step(void* self)
    {
        auto* p = static_cast<IndexProgress*>(self);
        p->tell(int(std::clamp<qint64>((p->misses() - p->missesBefore) * 100 / p->pagesToRead, 0, 99)));
        return 0;  // never interrupts
    }
};

// SQLite's virtual machine steps between two looks at the progress: a few
// hundred rows of the table each time; a look costs next to nothing.
constexpr int kStepsBetweenLooks = 1000;

}  // namespace

bool Database::keepIndexes(const QList<int>& indexedFields, const std::function<void(int)>& progress)
{
    const std::optional<QList<int>> missing = missingIndexes(indexedFields);
    const std::optional<bool> markedMissing = markedIndexMissing();
    if (!missing || !markedMissing)
        return false;
    if (missing->isEmpty() && !*markedMissing) {
        if (progress)
            progress(100);
        return true;
    }
    IndexProgress state;
    if (progress) {
        state.db = m_db;
        state.report = &progress;
        state.missesBefore = state.misses();
        Statement pageSize(m_db, "PRAGMA page_size");
        const qint64 bytesPerPage =
            pageSize.ok() && sqlite3_step(pageSize.get()) == SQLITE_ROW ? sqlite3_column_int64(pageSize.get(), 0) : 4096;
        state.pagesToRead = std::max<qint64>(1, QFileInfo(file).size() / std::max<qint64>(bytesPerPage, 512))
            * (missing->size() + (*markedMissing ? 1 : 0));
        state.tell(0);
        sqlite3_progress_handler(m_db, kStepsBetweenLooks, &IndexProgress::step, &state);
    }
    bool ok = false;
    {
        // All or none: a process ended midway, or a full disk, leaves the
        // file as it was, to gain its indexes at the next open.
        Transaction transaction(m_db);
        ok = transaction.begun();
        for (int i = 0; ok && i < missing->size(); ++i)
            ok = execute(m_db, createIndexSql((*missing)[i]).constData());
        if (ok && *markedMissing)
            ok = execute(m_db, kCreateMarkedIndexSql) && execute(m_db, kCreateRemovedKeysSql);
        ok = ok && transaction.commit();
    }
    if (progress) {
        sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
        if (ok)
            state.tell(100);
    }
    return ok;
}

bool Database::indexesToBuild(const QList<int>& indexedFields) const
{
    const std::optional<QList<int>> missing = missingIndexes(indexedFields);
    const std::optional<bool> markedMissing = markedIndexMissing();
    return missing && markedMissing && (!missing->isEmpty() || *markedMissing) && count > 0;
}

bool Database::findEqual(int field, const QString& text)
{
    sync();
    if (field < 1 || field > fields.size() || current < 1)
        return false;
    if (!searchedByIndex(fields[field - 1].type))
        return find([field, &text](const Record& record) { return record.text(field) == text; });
    Statement s(m_db, "SELECT recno, " + column(field) + " FROM records WHERE " + equalClause(field, text)
                          + " AND recno >= ?2 ORDER BY recno");
    if (!s.ok())
        return false;
    bindText(s.get(), 1, text.toUtf8());
    sqlite3_bind_int(s.get(), 2, m_numbering.keyOf(current));
    while (sqlite3_step(s.get()) == SQLITE_ROW) {
        if (columnText(s.get(), 1) == text) {
            current = m_numbering.numberOf(sqlite3_column_int(s.get(), 0));
            return true;
        }
    }
    return false;
}

bool Database::markEqual(int field, const QString& text)
{
    sync();
    if (field < 1 || field > fields.size())
        return false;
    if (!searchedByIndex(fields[field - 1].type))
        return markWhere([field, &text](const Record& record) { return record.text(field) == text; });
    std::vector<int> keys;
    {
        Statement s(m_db, "SELECT recno, " + column(field) + " FROM records WHERE " + equalClause(field, text)
                              + " ORDER BY recno");
        if (!s.ok())
            return false;
        bindText(s.get(), 1, text.toUtf8());
        int rc;
        while ((rc = sqlite3_step(s.get())) == SQLITE_ROW)
            if (columnText(s.get(), 1) == text)
                keys.push_back(sqlite3_column_int(s.get(), 0));
        if (rc != SQLITE_DONE)
            return false;
    }
    return markKeys(keys);
}

QList<RecordRow> Database::selectEqual(int field, const QString& text)
{
    sync();
    QList<RecordRow> rows;
    if (field < 1 || field > fields.size())
        return rows;
    const bool byIndex = searchedByIndex(fields[field - 1].type);
    QByteArray sql = "SELECT " + columnList(int(fields.size())).toUtf8() + " FROM records";
    if (byIndex)
        sql += " WHERE " + equalClause(field, text);
    Statement s(m_db, sql + " ORDER BY recno");
    if (!s.ok())
        return rows;
    if (byIndex)
        bindText(s.get(), 1, text.toUtf8());
    const StatementRecord record(s.get(), fields, m_numbering);
    while (sqlite3_step(s.get()) == SQLITE_ROW) {
        if (record.text(field) != text)
            continue;
        RecordRow row;
        row.number = record.number();
        row.deleted = sqlite3_column_int(s.get(), 1) != 0;
        row.values.reserve(fields.size());
        for (int i = 1; i <= fields.size(); ++i)
            row.values.append(record.value(i));
        rows.append(std::move(row));
    }
    return rows;
}

}  // namespace recorddb::internal
