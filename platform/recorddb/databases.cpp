#include "recorddb_internal.h"

#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <limits>

namespace recorddb::internal {

namespace {

// Rows fetched at once when reading goes on record by record; a jump
// elsewhere fetches only a few.
constexpr int kSequentialBlock = 256;
constexpr int kRandomBlock = 8;

}  // namespace

QString columnList(int fieldCount)
{
    QString list = QStringLiteral("recno, deleted");
    for (int i = 1; i <= fieldCount; ++i)
        list += QStringLiteral(", f%1").arg(i);
    return list;
}

QByteArray createRecordsTableSql(const char* table, const QList<FieldDef>& fields)
{
    QByteArray sql = QByteArray("CREATE TABLE ") + table
        + "(recno INTEGER PRIMARY KEY, deleted INTEGER NOT NULL DEFAULT 0";
    for (int i = 0; i < fields.size(); ++i)
        sql += ", f" + QByteArray::number(i + 1) + ' ' + columnDeclaration(fields[i].type);
    return sql + ')';
}

namespace {

// Writes by one alias are seen by another alias of the same file in this
// process: each write moves the file's generation on, and a database whose
// cached view is of an older generation reads the file again.
std::shared_ptr<quint64> generationOf(const QString& canonicalPath)
{
    static QHash<QString, std::shared_ptr<quint64>> map;
    std::shared_ptr<quint64>& g = map[canonicalPath];
    if (!g)
        g = std::make_shared<quint64>(0);
    return g;
}

// A connection to the file with the key given, once the key has shown to
// be right; none otherwise.
sqlite3* connect(const QString& file, const QByteArray& key, int flags = SQLITE_OPEN_READWRITE)
{
    sqlite3* db = nullptr;
    // An absolute path never reads as a "file:" address.
    if (openConnection(file, &db, flags) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    if (!key.isEmpty())
        sqlite3_key(db, key.constData(), int(key.size()));
    // The key is only tried when the file is first read: a wrong or missing
    // password shows here.
    bool readable = false;
    {
        Statement probe(db, "SELECT count(*) FROM sqlite_master");
        readable = probe.ok() && sqlite3_step(probe.get()) == SQLITE_ROW;
    }
    if (!readable) {
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

}  // namespace

std::unique_ptr<Database> Database::open(const QString& file, const QString& password,
                                         const QList<int>& indexedFields, MissingIndexes missing)
{
    const QFileInfo info(file);
    if (!info.isFile())
        return nullptr;
    std::unique_ptr<Database> db(new Database);
    db->file = info.absoluteFilePath();
    db->password = password;
    const QString canonical = info.canonicalFilePath();
    db->m_fileGeneration = generationOf(canonical);
    db->m_lock = lockFile(canonical);
    if (!db->m_lock)
        return nullptr;
    const QByteArray passwordBytes = password.toUtf8();
    if (!password.isEmpty()) {
        const QByteArray key = keyFor(passwordBytes, db->m_lock->head(kSaltBytes));
        if (!key.isEmpty()) {
            db->m_key = rawKeyText(key);
            db->m_db = connect(db->file, db->m_key);
        }
    }
    // Without a key of its own (no password, or a file whose key is not
    // derived the known way), the library derives it from the password.
    if (!db->m_db) {
        db->m_key = passwordBytes;
        db->m_db = connect(db->file, passwordBytes);
    }
    if (!db->m_db)
        return nullptr;
    // A write of another connection in progress is waited for, not failed.
    sqlite3_busy_timeout(db->m_db, 5000);
    execute(db->m_db, "PRAGMA journal_mode=DELETE");
    execute(db->m_db, "PRAGMA synchronous=FULL");
    if (!db->loadFields() || !db->countRecords())
        return nullptr;
    // Without its indexes the file still gives every answer, only slower.
    if (missing == MissingIndexes::Make)
        db->keepIndexes(indexedFields);
    db->m_generation = *db->m_fileGeneration;
    db->current = db->count > 0 ? 1 : 0;
    return db;
}

bool Database::closeConnection()
{
    m_selectRange = {};
    m_insert = {};
    m_updateAll = {};
    m_mark = {};
    m_updateField.clear();
    forgetRows();
    if (!m_db)
        return true;
    const bool ok = sqlite3_close(m_db) == SQLITE_OK;
    m_db = nullptr;
    return ok;
}

bool Database::loadFields()
{
    Statement s(m_db, "SELECT no, name, type, length FROM fields ORDER BY no");
    if (!s.ok())
        return false;
    fields.clear();
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        if (sqlite3_column_int(s.get(), 0) != fields.size() + 1)
            return false;
        const auto type = typeFromName(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 2)));
        if (!type)
            return false;
        fields.append({columnText(s.get(), 1), *type, sqlite3_column_int(s.get(), 3)});
    }
    if (rc != SQLITE_DONE || fields.isEmpty())
        return false;
    // The records table must have a column for every field.
    const Statement probe(m_db, ("SELECT " + columnList(int(fields.size())) + " FROM records LIMIT 0").toUtf8());
    m_updateField.resize(size_t(fields.size()));
    return probe.ok();
}

// Record n is the row with the n-th smallest key: key n plus the keys that
// purges removed below it.  The highest key and the removed keys give the
// count without reading every record (a count of the rows would decipher
// the whole file at each open); a row missing in between shows when the
// rows are read.
bool Database::countRecords()
{
    Numbering numbering;
    Statement hasRemoved(m_db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'removed_keys'");
    if (!hasRemoved.ok())
        return false;
    const int rc = sqlite3_step(hasRemoved.get());
    if (rc == SQLITE_ROW) {
        Statement keys(m_db, "SELECT key FROM removed_keys ORDER BY key");
        if (!keys.ok())
            return false;
        int step;
        while ((step = sqlite3_step(keys.get())) == SQLITE_ROW) {
            const qint64 key = sqlite3_column_int64(keys.get(), 0);
            if (key < 1 || key > std::numeric_limits<int>::max())
                return false;
            numbering.removed.push_back(int(key));
        }
        if (step != SQLITE_DONE)
            return false;
    } else if (rc != SQLITE_DONE) {
        return false;
    }
    Statement highest(m_db, "SELECT max(recno) FROM records");
    Statement lowest(m_db, "SELECT min(recno) FROM records");
    if (!highest.ok() || !lowest.ok() || sqlite3_step(highest.get()) != SQLITE_ROW
        || sqlite3_step(lowest.get()) != SQLITE_ROW)
        return false;
    const qint64 top = sqlite3_column_int64(highest.get(), 0);  // 0 for no rows
    const qint64 n = top - qint64(numbering.removed.size());
    // Every removed key lies below the highest key in use.
    if (top < 0 || top > std::numeric_limits<int>::max() || n < 0
        || (!numbering.removed.empty() && numbering.removed.back() >= top)
        || (n > 0 && sqlite3_column_int64(lowest.get(), 0) != numbering.keyOf(1)))
        return false;
    m_numbering = std::move(numbering);
    count = int(n);
    return true;
}

void Database::sync()
{
    if (*m_fileGeneration == m_generation)
        return;
    m_generation = *m_fileGeneration;
    forgetRows();
    countRecords();
    if (current > count)
        current = count;
    if (current == 0 && count > 0)
        current = 1;
}

void Database::wrote()
{
    m_generation = ++*m_fileGeneration;
}

const Statement& Database::prepared(Statement& s, const QByteArray& sql)
{
    if (!s.ok())
        s = Statement(m_db, sql);
    return s;
}

bool Database::loadRows(int first, int howMany)
{
    forgetRows();
    const Statement& s = prepared(m_selectRange,
        ("SELECT " + columnList(int(fields.size())) + " FROM records WHERE recno BETWEEN ?1 AND ?2 ORDER BY recno")
            .toUtf8());
    if (!s.ok())
        return false;
    sqlite3_bind_int(s.get(), 1, m_numbering.keyOf(first));
    sqlite3_bind_int(s.get(), 2, m_numbering.keyOf(first + howMany - 1));
    m_block.reserve(size_t(howMany));
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        if (m_numbering.numberOf(sqlite3_column_int(s.get(), 0)) != first + int(m_block.size()))
            break;
        Row row;
        row.deleted = sqlite3_column_int(s.get(), 1) != 0;
        row.cells.reserve(fields.size());
        for (int i = 0; i < fields.size(); ++i)
            row.cells.append(cellFromColumn(s.get(), i + 2, fields[i].type));
        m_block.push_back(std::move(row));
    }
    s.reset();
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        forgetRows();
        return false;
    }
    m_blockFirst = first;
    return true;
}

const Row* Database::currentRow()
{
    sync();
    if (current < 1 || current > count)
        return nullptr;
    const int end = m_blockFirst + int(m_block.size());
    if (m_block.empty() || current < m_blockFirst || current >= end) {
        const bool onward = !m_block.empty() && current == end;
        if (!loadRows(current, onward ? kSequentialBlock : kRandomBlock))
            return nullptr;
    }
    const int index = current - m_blockFirst;
    return index < int(m_block.size()) ? &m_block[size_t(index)] : nullptr;
}

bool Database::find(const Condition& condition)
{
    sync();
    if (!condition || current < 1)
        return false;
    Statement s(m_db,
        ("SELECT " + columnList(int(fields.size())) + " FROM records WHERE recno >= ?1 ORDER BY recno").toUtf8());
    if (!s.ok())
        return false;
    sqlite3_bind_int(s.get(), 1, m_numbering.keyOf(current));
    const StatementRecord record(s.get(), fields, m_numbering);
    while (sqlite3_step(s.get()) == SQLITE_ROW) {
        if (condition(record)) {
            current = record.number();
            return true;
        }
    }
    return false;
}

namespace {

// A run reads at least this much of the file: a connection of its own
// costs about as much as deciphering a few dozen pages, a run of this size
// hundreds of times that.
constexpr qint64 kLeastBytesPerPart = 1 << 20;

// Steps through the records first..last of the connection, handing each
// row of the statement (recno, deleted, f1 .. fN) to `row`; false when the
// run ended on an error.
bool readRun(sqlite3* db, const QList<FieldDef>& fields, const Numbering& numbering, int first, int last,
             const std::function<void(sqlite3_stmt*)>& row)
{
    Statement s(db, ("SELECT " + columnList(int(fields.size())) + " FROM records WHERE recno BETWEEN ?1 AND ?2 ORDER BY recno")
                        .toUtf8());
    if (!s.ok())
        return false;
    sqlite3_bind_int(s.get(), 1, numbering.keyOf(first));
    sqlite3_bind_int(s.get(), 2, numbering.keyOf(last));
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW)
        row(s.get());
    return rc == SQLITE_DONE;
}

}  // namespace

bool Database::readRuns(int parts, const std::function<void(int part, sqlite3_stmt* row)>& read)
{
    sync();
    const qint64 runs = QFileInfo(file).size() / kLeastBytesPerPart;
    parts = int(std::clamp<qint64>(std::min<qint64>({parts, runs, count}), 1, 64));
    // Part p holds the records after the first p * count / parts.
    const auto firstOf = [this, parts](int part) { return int(qint64(count) * part / parts) + 1; };
    const auto runOf = [&read](int part) { return [&read, part](sqlite3_stmt* row) { read(part, row); }; };
    // Each further run reads the file through a connection of its own, read
    // only, keyed as this one; this one reads the first run meanwhile.
    std::vector<std::future<bool>> others;
    for (int part = 1; part < parts; ++part)
        others.push_back(std::async(std::launch::async, [&, part] {
            sqlite3* db = connect(file, m_key, SQLITE_OPEN_READONLY);
            if (!db)
                return false;
            sqlite3_busy_timeout(db, 5000);
            // A run is read once, front to back: a small cache keeps the
            // tree's inner pages, and memory is not taken for pages never
            // read again.
            execute(db, "PRAGMA cache_size=64");
            const bool ok = readRun(db, fields, m_numbering, firstOf(part), firstOf(part + 1) - 1, runOf(part));
            sqlite3_close(db);
            return ok;
        }));
    bool ok = readRun(m_db, fields, m_numbering, 1, firstOf(1) - 1, runOf(0));
    for (std::future<bool>& other : others)
        ok = other.get() && ok;
    return ok;
}

bool Database::readAll(int parts, const PartReader& read)
{
    return readRuns(parts, [this, &read](int part, sqlite3_stmt* row) { read(part, StatementRecord(row, fields, m_numbering)); });
}

bool Database::readAllStored(int parts)
{
    // Each value's bytes as stored: a text's overflow pages are read and
    // deciphered with it, and nothing is decoded or converted (a date-time
    // made local time takes a lock the whole process shares).
    std::atomic<qint64> rows{0};
    const int fieldCount = int(fields.size());
    const bool ok = readRuns(parts, [&rows, fieldCount](int, sqlite3_stmt* row) {
        for (int column = 2; column < fieldCount + 2; ++column) {
            sqlite3_column_blob(row, column);
            sqlite3_column_bytes(row, column);
        }
        rows.fetch_add(1, std::memory_order_relaxed);
    });
    return ok && rows.load() == count;
}

std::optional<QList<Cell>> Database::cellsOf(const QVariantList& values) const
{
    if (values.size() != fields.size())
        return std::nullopt;
    QList<Cell> cells;
    cells.reserve(fields.size());
    for (int i = 0; i < fields.size(); ++i) {
        std::optional<Cell> c = toCell(fields[i], values[i]);
        if (!c)
            return std::nullopt;
        cells.append(std::move(*c));
    }
    return cells;
}

bool Database::add(const QVariantList& values)
{
    sync();
    const auto cells = cellsOf(values);
    if (!cells)
        return false;
    QByteArray sql = "INSERT INTO records(" + columnList(int(fields.size())).toUtf8() + ") VALUES(?1, 0";
    for (int i = 0; i < fields.size(); ++i)
        sql += ", ?" + QByteArray::number(i + 2);
    const Statement& s = prepared(m_insert, sql + ')');
    if (!s.ok())
        return false;
    // The new record takes the next key; a stale count makes the insert
    // collide with an existing record and fail rather than misnumber.
    sqlite3_bind_int(s.get(), 1, m_numbering.keyOf(count + 1));
    for (int i = 0; i < cells->size(); ++i)
        bindCell(s.get(), i + 2, (*cells)[i]);
    if (!runToEnd(s))
        return false;
    wrote();
    current = ++count;
    return true;
}

bool Database::modify(const QVariantList& values)
{
    sync();
    if (current < 1)
        return false;
    const auto cells = cellsOf(values);
    if (!cells)
        return false;
    QByteArray sql = "UPDATE records SET ";
    for (int i = 0; i < fields.size(); ++i)
        sql += (i ? ", f" : "f") + QByteArray::number(i + 1) + " = ?" + QByteArray::number(i + 1);
    sql += " WHERE recno = ?" + QByteArray::number(fields.size() + 1);
    const Statement& s = prepared(m_updateAll, sql);
    if (!s.ok())
        return false;
    for (int i = 0; i < cells->size(); ++i)
        bindCell(s.get(), i + 1, (*cells)[i]);
    sqlite3_bind_int(s.get(), int(fields.size()) + 1, m_numbering.keyOf(current));
    if (!runToEnd(s) || sqlite3_changes(m_db) != 1)
        return false;
    wrote();
    const int index = current - m_blockFirst;
    if (index >= 0 && index < int(m_block.size()))
        m_block[size_t(index)].cells = *cells;
    return true;
}

bool Database::write(int field, const QVariant& value)
{
    sync();
    if (current < 1 || field < 1 || field > fields.size())
        return false;
    const std::optional<Cell> cell = toCell(fields[field - 1], value);
    if (!cell)
        return false;
    const Statement& s = prepared(m_updateField[size_t(field - 1)],
        "UPDATE records SET f" + QByteArray::number(field) + " = ?1 WHERE recno = ?2");
    if (!s.ok())
        return false;
    bindCell(s.get(), 1, *cell);
    sqlite3_bind_int(s.get(), 2, m_numbering.keyOf(current));
    if (!runToEnd(s) || sqlite3_changes(m_db) != 1)
        return false;
    wrote();
    const int index = current - m_blockFirst;
    if (index >= 0 && index < int(m_block.size()))
        m_block[size_t(index)].cells[field - 1] = *cell;
    return true;
}

bool Database::markCurrent()
{
    sync();
    if (current < 1)
        return false;
    const Statement& s = prepared(m_mark, "UPDATE records SET deleted = 1 WHERE recno = ?1");
    if (!s.ok())
        return false;
    sqlite3_bind_int(s.get(), 1, m_numbering.keyOf(current));
    if (!runToEnd(s) || sqlite3_changes(m_db) != 1)
        return false;
    wrote();
    const int index = current - m_blockFirst;
    if (index >= 0 && index < int(m_block.size()))
        m_block[size_t(index)].deleted = true;
    return true;
}

bool Database::markWhere(const Condition& condition)
{
    sync();
    if (!condition)
        return false;
    std::vector<int> matching;
    {
        Statement s(m_db, ("SELECT " + columnList(int(fields.size())) + " FROM records ORDER BY recno").toUtf8());
        if (!s.ok())
            return false;
        const StatementRecord record(s.get(), fields, m_numbering);
        int rc;
        while ((rc = sqlite3_step(s.get())) == SQLITE_ROW)
            if (condition(record))
                matching.push_back(record.key());
        if (rc != SQLITE_DONE)
            return false;
    }
    return markKeys(matching);
}

// Marks the rows of the keys, all or none.
bool Database::markKeys(const std::vector<int>& keys)
{
    Transaction transaction(m_db);
    if (!transaction.begun())
        return false;
    const Statement& mark = prepared(m_mark, "UPDATE records SET deleted = 1 WHERE recno = ?1");
    if (!mark.ok())
        return false;
    for (int key : keys) {
        sqlite3_bind_int(mark.get(), 1, key);
        if (!runToEnd(mark))
            return false;
    }
    if (!transaction.commit())
        return false;
    wrote();
    for (int key : keys) {
        const int index = m_numbering.numberOf(key) - m_blockFirst;
        if (index >= 0 && index < int(m_block.size()))
            m_block[size_t(index)].deleted = true;
    }
    return true;
}

// Purging costs what the removed rows cost, whatever the file holds besides:
// the marked rows are found through their index, deleted where they lie
// (their pages go to the file's free list and are used again by later
// writes, so the file does not grow), and their keys are noted as removed.
// No other row is read or written, and the record numbers close up by the
// noted keys.
bool Database::purge()
{
    sync();
    {
        Transaction transaction(m_db);
        if (!transaction.begun())
            return false;
        std::vector<int> keys;
        {
            Statement marked(m_db, "SELECT recno FROM records WHERE deleted <> 0 ORDER BY recno");
            if (!marked.ok())
                return false;
            int rc;
            while ((rc = sqlite3_step(marked.get())) == SQLITE_ROW)
                keys.push_back(sqlite3_column_int(marked.get(), 0));
            if (rc != SQLITE_DONE)
                return false;
        }
        if (!keys.empty()) {
            if (!execute(m_db, "DELETE FROM records WHERE deleted <> 0")
                || !execute(m_db, kCreateRemovedKeysSql))
                return false;
            // Keys above the highest one left are not noted (and notes of
            // such keys are dropped): records added later take them again.
            Statement highest(m_db, "SELECT ifnull(max(recno), 0) FROM records");
            if (!highest.ok() || sqlite3_step(highest.get()) != SQLITE_ROW)
                return false;
            const int top = sqlite3_column_int(highest.get(), 0);
            Statement note(m_db, "INSERT INTO removed_keys(key) VALUES(?1)");
            Statement drop(m_db, "DELETE FROM removed_keys WHERE key > ?1");
            if (!note.ok() || !drop.ok())
                return false;
            for (int key : keys) {
                if (key > top)
                    break;
                sqlite3_bind_int(note.get(), 1, key);
                if (!runToEnd(note))
                    return false;
            }
            sqlite3_bind_int(drop.get(), 1, top);
            if (!runToEnd(drop))
                return false;
        }
        if (!transaction.commit())
            return false;
    }
    wrote();
    forgetRows();
    if (!countRecords())
        return false;
    current = count > 0 ? 1 : 0;
    return true;
}

bool Database::clear()
{
    sync();
    {
        Transaction transaction(m_db);
        if (!transaction.begun() || !execute(m_db, "DELETE FROM records"))
            return false;
        // Without records no key is noted as removed.
        if (!execute(m_db, kCreateRemovedKeysSql) || !execute(m_db, "DELETE FROM removed_keys") || !transaction.commit())
            return false;
    }
    wrote();
    forgetRows();
    m_numbering = {};
    count = 0;
    current = 0;
    return true;
}

}  // namespace recorddb::internal
