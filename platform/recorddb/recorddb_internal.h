#pragma once
// The record-database facility's own parts, shared by its source files and
// by nothing else: programs use recorddb.h.
//
// File layout: a table `fields(no, name, type, length)` holds the field list;
// a table `records(recno, deleted, f1 .. fN)` holds one row per record.
// `recno` is the record's key, handed out in the order records are added and
// never changed; a purge removes rows and leaves their keys unused.  The keys
// a purge removed below the highest key in use are kept in a table
// `removed_keys(key)`, so that record numbers are counted without reading the
// records: record n is the row with the n-th smallest key, that is key n plus
// the removed keys below it.  A file whose records were never purged has no
// such table and keys equal to its record numbers.  A partial index
// `records_marked` holds the keys of the marked rows, so a purge finds them
// without reading the records.
// Integer fields are INTEGER columns; text, memo and date-time fields are
// TEXT (date-times as local "yyyy-MM-dd HH:mm:ss").
//
// The journal is SQLite's rollback journal with full sync: every operation is
// one transaction, durable when it returns, and a crash leaves each record
// either as it was or as written.  After every write the database file alone
// holds every record (no log beside it to fold in), and a session that only
// reads leaves the file and its folder untouched.
#include "recorddb.h"

#include <sqlite3.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace recorddb::internal {

constexpr int kFormatVersion = 1;

// ---------------------------------------------------------------- statements

class Statement {
public:
    Statement() = default;
    Statement(sqlite3* db, const QByteArray& sql)
    {
        if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &m_stmt, nullptr) != SQLITE_OK) {
            sqlite3_finalize(m_stmt);
            m_stmt = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement(Statement&& other) noexcept : m_stmt(std::exchange(other.m_stmt, nullptr)) {}
    Statement& operator=(Statement&& other) noexcept
    {
        if (this != &other) {
            sqlite3_finalize(m_stmt);
            m_stmt = std::exchange(other.m_stmt, nullptr);
        }
        return *this;
    }

    bool ok() const { return m_stmt != nullptr; }
    sqlite3_stmt* get() const { return m_stmt; }
    void reset() const
    {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

// Opens a connection as sqlite3_open_v2 does (every connection of the
// facility is opened here).
int openConnection(const QString& path, sqlite3** db, int flags = SQLITE_OPEN_READWRITE);

// Runs one statement to its end; true when it finished without error.
bool execute(sqlite3* db, const char* sql);

// Steps a prepared (and bound) statement that returns no rows, then resets it.
bool runToEnd(const Statement& s);

void bindText(sqlite3_stmt* s, int index, const QByteArray& utf8);

// An all-or-nothing transaction: rolled back unless committed.
class Transaction {
public:
    explicit Transaction(sqlite3* db) : m_db(db), m_open(execute(db, "BEGIN IMMEDIATE")) {}
    ~Transaction()
    {
        if (m_open)
            execute(m_db, "ROLLBACK");
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    bool begun() const { return m_open; }
    bool commit()
    {
        if (!m_open || !execute(m_db, "COMMIT"))
            return false;
        m_open = false;
        return true;
    }

private:
    sqlite3* m_db;
    bool m_open;
};

// ---------------------------------------------------------------- values

// What a record holds for one field, as stored: an int (integer fields), a
// QString (text, memo, and date-time as "yyyy-MM-dd HH:mm:ss"), or an invalid
// QVariant for an empty date-time.
using Cell = QVariant;

const char* typeName(FieldType type);
std::optional<FieldType> typeFromName(const QByteArray& name);
const char* columnDeclaration(FieldType type);

// The value as the field stores it; nullopt when it cannot be typed so.
std::optional<Cell> toCell(const FieldDef& field, const QVariant& v);

void bindCell(sqlite3_stmt* s, int index, const Cell& cell);
QString columnText(sqlite3_stmt* s, int col);
Cell cellFromColumn(sqlite3_stmt* s, int col, FieldType type);

// The value a reader gets for a stored cell.
QVariant publicValue(const Cell& cell, FieldType type);

// ---------------------------------------------------------------- files

QString uniqueSibling(const QString& path, const char* tag);
void removeWithCompanions(const QString& path);
bool syncPath(const QString& path, bool directory);

// Moves from onto to, failing when to exists: a half-made file is never seen
// under the final name, and an existing one is never overwritten.
bool renameNoReplace(const QString& from, const QString& to);

// A file descriptor that closes itself.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        if (this != &other)
            reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void reset(int fd = -1);

private:
    int m_fd;
};

bool lockDescriptor(int fd, int operation);

// A lock refused because another holds it, not because the file system
// keeps no locks.
bool heldElsewhere();

// Temporary files of the facility (a database being made, a database being
// re-keyed) lie beside the file they are for, and their maker holds an
// exclusive lock on each while it works: one that nobody holds is left over
// from a process that ended midway.  The folder's lock keeps the making of a
// temporary file and the removal of left-overs apart, so that a file just
// made is never taken for one left over.
class TempFile {
public:
    TempFile(const QString& path, const char* tag);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    bool ok() const { return m_fd.valid(); }
    const QString& path() const { return m_path; }
    // The file was moved into place: it stays, and its locked descriptor
    // goes to the caller.
    Descriptor keep()
    {
        m_kept = true;
        return std::move(m_fd);
    }

private:
    QString m_path;
    Descriptor m_fd;
    bool m_kept = false;
};

inline const char* const kTempTags[] = {".creating-", ".rekey-"};

// ---------------------------------------------------------------- locks

// A database file is open in one process at a time: the process holds an
// exclusive lock (flock) on the file while it has it open, and an open that
// finds the lock taken fails.  Such a lock belongs to an open descriptor,
// not to the process, so all aliases of one file in this process share one
// holder; a file replaced by a rename is held through the descriptor of the
// new file.  SQLite's own locks (fcntl) are of another kind and unaffected.
class FileLock {
public:
    explicit FileLock(Descriptor fd) : m_fd(std::move(fd)) {}
    void replace(Descriptor fd) { m_fd = std::move(fd); }
    // The first bytes of the file, read through the lock's own descriptor:
    // closing another descriptor of a file would drop SQLite's locks on it.
    QByteArray head(int bytes) const;

private:
    Descriptor m_fd;
};

// The holder of the file's lock; none while another process holds it.
std::shared_ptr<FileLock> lockFile(const QString& canonicalPath);

// ---------------------------------------------------------------- keys

constexpr int kSaltBytes = 16;

// The rounds of the library's derivation (PBKDF2-HMAC-SHA1 in SQLCipher 3),
// or 0 when it is another.
int derivationRounds();

// The key for the password and salt, derived at most once: a derivation
// under way on another thread is waited for.
QByteArray keyFor(const QByteArray& password, const QByteArray& salt);

QByteArray fileSalt(const QString& path);

// What SQLCipher takes as a key already derived: x'…' with the key in hex,
// followed for a new file by the salt to write into it.
QByteArray rawKeyText(const QByteArray& key, const QByteArray& salt = {});

// The key text that makes a new protected file: the salt of the last key of
// this password, or a new random one.  Empty when the library must derive.
QByteArray newFileKeyText(const QByteArray& password);

// ---------------------------------------------------------------- databases

struct Row {
    bool deleted = false;
    QList<Cell> cells;
};

// The keys a purge removed below the highest key in use, ascending: they
// turn keys into record numbers and back.
class Numbering {
public:
    std::vector<int> removed;

    // The record number of the row with this key.
    int numberOf(int key) const
    {
        return key - int(std::lower_bound(removed.begin(), removed.end(), key) - removed.begin());
    }
    // The key of record n (n >= 1; beyond the last record, the keys that
    // records added afterwards take).  With c removed keys below it, the
    // key is n + c; c is the first index i whose removed key lies above
    // n + i (removed[i] - i never falls, so it is found by halving).
    int keyOf(int number) const
    {
        size_t low = 0, high = removed.size();
        while (low < high) {
            const size_t middle = low + (high - low) / 2;
            if (removed[middle] - int(middle) <= number)
                low = middle + 1;
            else
                high = middle;
        }
        return number + int(low);
    }
};

QString columnList(int fieldCount);
QByteArray createRecordsTableSql(const char* table, const QList<FieldDef>& fields);

// A record as a statement's current row gives it: recno, deleted, f1 .. fN.
class StatementRecord final : public Record {
public:
    StatementRecord(sqlite3_stmt* s, const QList<FieldDef>& fields, const Numbering& numbering)
        : m_stmt(s), m_fields(fields), m_numbering(numbering)
    {
    }
    int number() const override { return m_numbering.numberOf(key()); }
    int key() const { return sqlite3_column_int(m_stmt, 0); }
    QVariant value(int field) const override
    {
        if (field < 1 || field > m_fields.size())
            return {};
        const FieldType type = m_fields[field - 1].type;
        return publicValue(cellFromColumn(m_stmt, field + 1, type), type);
    }
    // A text or memo field's text comes straight from its column: lists of
    // many records read little else.
    QString text(int field) const override
    {
        if (field >= 1 && field <= m_fields.size()
            && (m_fields[field - 1].type == FieldType::Text || m_fields[field - 1].type == FieldType::Memo))
            return columnText(m_stmt, field + 1);
        return Record::text(field);
    }

private:
    sqlite3_stmt* m_stmt;
    const QList<FieldDef>& m_fields;
    const Numbering& m_numbering;
};

// One open database: its connection, field list, record count, current
// record and the rows read ahead around the current record.
class Database {
public:
    ~Database() { closeConnection(); }

    // With MissingIndexes::Make, the file gains the indexes it lacks (see
    // keepIndexes); with Leave, opening reads nothing beyond the file's
    // schema and the ends of its records table.
    static std::unique_ptr<Database> open(const QString& file, const QString& password,
                                          const QList<int>& indexedFields = {},
                                          MissingIndexes missing = MissingIndexes::Make);

    bool closeConnection();

    QString file;
    QString password;
    QList<FieldDef> fields;
    int count = 0;
    int current = 0;

    // ---- reading
    void sync();
    const Row* currentRow();
    bool find(const Condition& condition);
    bool readAll(int parts, const PartReader& read);
    bool readAllStored(int parts);
    bool findEqual(int field, const QString& text);
    QList<RecordRow> selectEqual(int field, const QString& text);

    // Gives the file the indexes on the fields that it lacks, and the index
    // of marked rows when it lacks that, telling the share done (0 to 100)
    // to progress, when one is given.
    bool keepIndexes(const QList<int>& indexedFields, const std::function<void(int)>& progress = {});
    // The file lacks one of those indexes and holds records to index: asked
    // of the file's schema, nothing made.
    bool indexesToBuild(const QList<int>& indexedFields) const;

    // ---- writing
    bool add(const QVariantList& values);
    bool modify(const QVariantList& values);
    bool write(int field, const QVariant& value);
    bool markCurrent();
    bool markWhere(const Condition& condition);
    bool markEqual(int field, const QString& text);
    bool purge();
    bool clear();

    sqlite3* handle() const { return m_db; }
    bool sameFile(const Database& other) const { return m_fileGeneration == other.m_fileGeneration; }
    // Other opens of the file must read it again.
    void fileReplaced() { wrote(); }
    FileLock& lock() const { return *m_lock; }

private:
    Database() = default;
    bool loadFields();
    std::optional<QList<int>> missingIndexes(const QList<int>& indexedFields) const;
    bool countRecords();
    std::optional<bool> markedIndexMissing() const;
    bool markKeys(const std::vector<int>& keys);
    bool readRuns(int parts, const std::function<void(int part, sqlite3_stmt* row)>& read);
    void forgetRows() { m_block.clear(); m_blockFirst = 0; }
    bool loadRows(int first, int howMany);
    std::optional<QList<Cell>> cellsOf(const QVariantList& values) const;
    const Statement& prepared(Statement& s, const QByteArray& sql);
    void wrote();

    std::shared_ptr<FileLock> m_lock;            // released after the connection closes
    sqlite3* m_db = nullptr;
    QByteArray m_key;                           // what m_db was keyed with, for more connections
    Numbering m_numbering;
    std::shared_ptr<quint64> m_fileGeneration;  // shared by all opens of the file
    quint64 m_generation = 0;                   // the one the cached view is of
    int m_blockFirst = 0;
    std::vector<Row> m_block;
    Statement m_selectRange, m_insert, m_updateAll, m_mark;
    std::vector<Statement> m_updateField;
};

// ---------------------------------------------------------------- indexes

// An index of the facility is named after its field, records_f<N>, and
// holds the field's column (the record number comes with every entry).
QByteArray createIndexSql(int field);

// The partial index of the marked rows' keys, by which a purge finds them.
inline constexpr char kCreateMarkedIndexSql[] =
    "CREATE INDEX IF NOT EXISTS records_marked ON records(recno) WHERE deleted <> 0";
// The keys purges removed.  Made with the file (or with the index above in
// an older file), so that a purge, which frees no page when it removes a
// short record, never has to add one for it.
inline constexpr char kCreateRemovedKeysSql[] = "CREATE TABLE IF NOT EXISTS removed_keys(key INTEGER PRIMARY KEY)";

// The fields of the records table that have such an index in the file;
// nullopt when the file cannot be asked.
std::optional<QList<int>> indexedFieldsOf(sqlite3* db);

// ---------------------------------------------------------------- registry

struct Registry {
    std::map<QString, std::unique_ptr<Database>> open;
    QString current;
    Database* currentDb = nullptr;  // open[current], looked up once

    void setCurrent(const QString& alias)
    {
        const auto it = open.find(alias);
        current = it == open.end() ? QString() : alias;
        currentDb = it == open.end() ? nullptr : it->second.get();
    }
};

std::recursive_mutex& registryMutex();
Registry& registry();
Database* currentDatabase();
void closeAlias(const QString& alias);
bool validFieldList(const QList<FieldDef>& fields);

// Makes the file's tables in the empty file, under the key when one is
// given; the caller removes the file when this fails.
bool writeNewDatabase(const QString& path, const QList<FieldDef>& fields, const QByteArray& key);

}  // namespace recorddb::internal
