#include "recorddb.h"

#include "text/date_time_text.h"
#include "text/gbk.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <future>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

// File layout: a table `fields(no, name, type, length)` holds the field list;
// a table `records(recno, deleted, f1 .. fN)` holds one row per record with
// `recno` equal to the record number, so record numbers stay 1..N (purge
// renumbers).  Integer fields are INTEGER columns; text, memo and date-time
// fields are TEXT (date-times as local "yyyy-MM-dd HH:mm:ss").
//
// The journal is SQLite's rollback journal with full sync: every operation is
// one transaction, durable when it returns, and a crash leaves each record
// either as it was or as written.  After every write the database file alone
// holds every record (no log beside it to fold in), and a session that only
// reads leaves the file and its folder untouched.

namespace recorddb {
namespace {

constexpr int kFormatVersion = 1;
// Rows fetched at once when reading goes on record by record; a jump
// elsewhere fetches only a few.
constexpr int kSequentialBlock = 256;
constexpr int kRandomBlock = 8;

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

// Runs one statement to its end; true when it finished without error.
bool execute(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Steps a prepared (and bound) statement that returns no rows, then resets it.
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

const char* typeName(FieldType type)
{
    switch (type) {
    case FieldType::Integer: return "integer";
    case FieldType::DateTime: return "datetime";
    case FieldType::Text: return "text";
    case FieldType::Memo: return "memo";
    }
    return "";
}

std::optional<FieldType> typeFromName(const QByteArray& name)
{
    for (FieldType t : {FieldType::Integer, FieldType::DateTime, FieldType::Text, FieldType::Memo})
        if (name == typeName(t))
            return t;
    return std::nullopt;
}

const char* columnDeclaration(FieldType type)
{
    return type == FieldType::Integer ? "INTEGER" : "TEXT";
}

std::optional<int> int32FromWide(qlonglong v)
{
    if (v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return int(v);
}

std::optional<int> int32FromDouble(double d)
{
    if (!std::isfinite(d))
        return std::nullopt;
    d = std::trunc(d);
    if (d < double(std::numeric_limits<qint32>::min()) || d > double(std::numeric_limits<qint32>::max()))
        return std::nullopt;
    return int(d);
}

// Integer fields take numbers and numeric texts; fractions are cut toward
// zero; an empty text is 0; anything else, or a value beyond 32 bits, fails.
std::optional<int> toInteger(const QVariant& v)
{
    if (!v.isValid())
        return 0;
    switch (v.typeId()) {
    case QMetaType::Bool: return v.toBool() ? 1 : 0;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Long:
    case QMetaType::LongLong: return int32FromWide(v.toLongLong());
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong u = v.toULongLong();
        if (u > qulonglong(std::numeric_limits<qint32>::max()))
            return std::nullopt;
        return int(u);
    }
    case QMetaType::Double:
    case QMetaType::Float: return int32FromDouble(v.toDouble());
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        const QString s = v.toString().trimmed();
        if (s.isEmpty())
            return 0;
        bool ok = false;
        const qlonglong wide = s.toLongLong(&ok, 10);
        if (ok)
            return int32FromWide(wide);
        const double d = s.toDouble(&ok);
        if (ok)
            return int32FromDouble(d);
        return std::nullopt;
    }
    default: return std::nullopt;
    }
}

QString storedDateTimeText(const QDateTime& dt)
{
    return dt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QDateTime localDateTime(int y, int mo, int d, int h, int mi, int s)
{
    const QDate date(y, mo, d);
    const QTime time(h, mi, s);
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, Qt::LocalTime);
}

// The date-time texts the system writes and ISO forms.
QDateTime parseDateTimeText(const QString& text)
{
    const QDateTime chinese = text::date_time_from_text(text);
    if (chinese.isValid())
        return chinese;
    for (const char* format : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-dd"}) {
        const QDateTime dt = QDateTime::fromString(text, QString::fromLatin1(format));
        if (dt.isValid())
            return dt;
    }
    return QDateTime::fromString(text, Qt::ISODate);
}

// Date-time fields take QDateTime, QDate or a date-time text; an empty value
// leaves the field empty; anything else fails.  The result is empty (null)
// for an empty value.
std::optional<QDateTime> toDateTime(const QVariant& v)
{
    if (!v.isValid())
        return QDateTime();
    switch (v.typeId()) {
    case QMetaType::QDateTime: return v.toDateTime();
    case QMetaType::QDate: {
        const QDate d = v.toDate();
        return d.isValid() ? d.startOfDay() : QDateTime();
    }
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        const QString s = v.toString().trimmed();
        if (s.isEmpty())
            return QDateTime();
        const QDateTime dt = parseDateTimeText(s);
        if (!dt.isValid())
            return std::nullopt;
        return dt;
    }
    default: return std::nullopt;
    }
}

std::optional<QString> toText(const QVariant& v)
{
    if (!v.isValid())
        return QString(QStringLiteral(""));
    switch (v.typeId()) {
    case QMetaType::QString: return v.toString();
    case QMetaType::QByteArray: return QString::fromUtf8(v.toByteArray());
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        return dt.isValid() ? storedDateTimeText(dt) : QString();
    }
    default:
        if (!v.canConvert<QString>())
            return std::nullopt;
        return v.toString();
    }
}

// The longest prefix of the text that fits in maxBytes of GBK.
QString fitText(const QString& text, int maxBytes)
{
    // No UTF-16 unit takes more than four bytes of GB18030: short texts fit
    // without encoding them.
    if (text.size() <= maxBytes / 4)
        return text;
    bool ascii = true;
    for (QChar c : text)
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii)
        return text.left(maxBytes);
    return gbk::truncateToBytes(text, maxBytes);
}

// The value as the field stores it; nullopt when it cannot be typed so.
std::optional<Cell> toCell(const FieldDef& field, const QVariant& v)
{
    switch (field.type) {
    case FieldType::Integer: {
        const std::optional<int> i = toInteger(v);
        if (!i)
            return std::nullopt;
        return Cell(*i);
    }
    case FieldType::DateTime: {
        const std::optional<QDateTime> dt = toDateTime(v);
        if (!dt)
            return std::nullopt;
        if (!dt->isValid())
            return Cell();
        const int year = dt->toLocalTime().date().year();
        if (year < 1 || year > 9999)
            return std::nullopt;
        return Cell(storedDateTimeText(*dt));
    }
    case FieldType::Text: {
        const std::optional<QString> s = toText(v);
        if (!s)
            return std::nullopt;
        return Cell(fitText(*s, field.length));
    }
    case FieldType::Memo: {
        const std::optional<QString> s = toText(v);
        if (!s)
            return std::nullopt;
        return Cell(*s);
    }
    }
    return std::nullopt;
}

void bindCell(sqlite3_stmt* s, int index, const Cell& cell)
{
    if (!cell.isValid())
        sqlite3_bind_null(s, index);
    else if (cell.typeId() == QMetaType::Int)
        sqlite3_bind_int(s, index, cell.toInt());
    else
        bindText(s, index, cell.toString().toUtf8());
}

QString columnText(sqlite3_stmt* s, int col)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(s, col)) : QString(QStringLiteral(""));
}

Cell cellFromColumn(sqlite3_stmt* s, int col, FieldType type)
{
    switch (type) {
    case FieldType::Integer: return Cell(int(sqlite3_column_int64(s, col)));
    case FieldType::DateTime:
        if (sqlite3_column_type(s, col) == SQLITE_NULL)
            return Cell();
        return Cell(columnText(s, col));
    case FieldType::Text:
    case FieldType::Memo: return Cell(columnText(s, col));
    }
    return Cell();
}

int digits(const QString& s, int from, int count)
{
    int v = 0;
    for (int i = from; i < from + count; ++i) {
        const char16_t c = s.at(i).unicode();
        if (c < u'0' || c > u'9')
            return -1;
        v = v * 10 + (c - u'0');
    }
    return v;
}

QDateTime parseStoredDateTime(const QString& s)
{
    if (s.size() == 19 && s.at(4) == u'-' && s.at(7) == u'-' && s.at(10) == u' ' && s.at(13) == u':'
        && s.at(16) == u':') {
        const int y = digits(s, 0, 4), mo = digits(s, 5, 2), d = digits(s, 8, 2);
        const int h = digits(s, 11, 2), mi = digits(s, 14, 2), sec = digits(s, 17, 2);
        if (y >= 0 && mo >= 0 && d >= 0 && h >= 0 && mi >= 0 && sec >= 0)
            return localDateTime(y, mo, d, h, mi, sec);
    }
    return parseDateTimeText(s);
}

// The value a reader gets for a stored cell.
QVariant publicValue(const Cell& cell, FieldType type)
{
    if (type == FieldType::DateTime)
        return cell.isValid() ? QVariant(parseStoredDateTime(cell.toString())) : QVariant(QDateTime());
    return cell;
}

// ---------------------------------------------------------------- files

QString uniqueSibling(const QString& path, const char* tag)
{
    for (;;) {
        const QString candidate = path + QLatin1String(tag)
            + QString::number(QRandomGenerator::global()->generate64(), 36);
        if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink())
            return candidate;
    }
}

void removeWithCompanions(const QString& path)
{
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
}

bool syncPath(const QString& path, bool directory)
{
    const int fd = ::open(QFile::encodeName(path).constData(), directory ? (O_RDONLY | O_DIRECTORY) : O_RDWR);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Moves from onto to, failing when to exists: a half-made file is never seen
// under the final name, and an existing one is never overwritten.
bool renameNoReplace(const QString& from, const QString& to)
{
    const QByteArray f = QFile::encodeName(from), t = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without the flag: a hard link fails on an existing name too.
    if (::link(f.constData(), t.constData()) == 0) {
        ::unlink(f.constData());
        return true;
    }
    return false;
}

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
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

bool lockDescriptor(int fd, int operation)
{
    while (::flock(fd, operation) != 0)
        if (errno != EINTR)
            return false;
    return true;
}

// A lock refused because another holds it, not because the file system
// keeps no locks.
bool heldElsewhere()
{
    return errno == EWOULDBLOCK || errno == EAGAIN;
}

// Temporary files of the facility (a database being made, a database being
// re-keyed) lie beside the file they are for, and their maker holds an
// exclusive lock on each while it works: one that nobody holds is left over
// from a process that ended midway.  The folder's lock keeps the making of a
// temporary file and the removal of left-overs apart, so that a file just
// made is never taken for one left over.
class TempFile {
public:
    TempFile(const QString& path, const char* tag)
    {
        const Descriptor folder(::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                                       O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!folder.valid())
            return;
        lockDescriptor(folder.get(), LOCK_SH);
        for (int attempt = 0; attempt < 100 && !m_fd.valid(); ++attempt) {
            m_path = uniqueSibling(path, tag);
            // Owner-only from the start: the file holds patient data.
            m_fd.reset(::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
            if (!m_fd.valid() && errno != EEXIST)
                break;
        }
        // Nobody else knows the new name yet: only a file system without
        // locks refuses this one, and then the file goes on unlocked.
        if (m_fd.valid())
            lockDescriptor(m_fd.get(), LOCK_EX | LOCK_NB);
        if (!m_fd.valid())
            m_path.clear();
    }
    ~TempFile()
    {
        if (!m_kept && !m_path.isEmpty())
            removeWithCompanions(m_path);
    }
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

const char* const kTempTags[] = {".creating-", ".rekey-"};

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
    QByteArray head(int bytes) const
    {
        QByteArray data(bytes, Qt::Uninitialized);
        const ssize_t n = ::pread(m_fd.get(), data.data(), size_t(bytes), 0);
        return n == bytes ? data : QByteArray();
    }

private:
    Descriptor m_fd;
};

std::map<QString, std::weak_ptr<FileLock>>& fileLocks()
{
    static std::map<QString, std::weak_ptr<FileLock>> locks;
    return locks;
}

// The holder of the file's lock; none while another process holds it.
std::shared_ptr<FileLock> lockFile(const QString& canonicalPath)
{
    std::weak_ptr<FileLock>& slot = fileLocks()[canonicalPath];
    if (std::shared_ptr<FileLock> held = slot.lock())
        return held;
    const QByteArray name = QFile::encodeName(canonicalPath);
    // The lock taken may be on a file that was replaced meanwhile: then
    // the new one is locked instead.
    for (int attempt = 0; attempt < 10; ++attempt) {
        Descriptor fd(::open(name.constData(), O_RDONLY | O_CLOEXEC));
        if (!fd.valid())
            return nullptr;
        // On a file system that keeps no locks the file opens unguarded
        // rather than not at all.
        if (!lockDescriptor(fd.get(), LOCK_EX | LOCK_NB) && heldElsewhere())
            return nullptr;
        struct stat opened {}, named {};
        if (::fstat(fd.get(), &opened) != 0 || ::stat(name.constData(), &named) != 0)
            return nullptr;
        if (opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
            auto lock = std::make_shared<FileLock>(std::move(fd));
            slot = lock;
            return lock;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------- keys

// SQLCipher derives a file's key from the password and the 16 random bytes
// (the salt) at the head of the file, by PBKDF2 with many rounds: tens of
// milliseconds each time.  The facility derives the key itself, once per
// password and salt, and gives SQLCipher the key; the file is exactly what
// SQLCipher makes from the password, and any tool that has the password
// reads it.  A new file takes the salt of a key derived already, so a set
// of files made together opens with a single derivation.
constexpr int kSaltBytes = 16;
constexpr int kKeyBytes = 32;

struct KeyStore {
    std::mutex mutex;
    // (password, salt) -> key, ready or still being derived on some thread
    std::map<std::pair<QByteArray, QByteArray>, std::shared_future<QByteArray>> keys;
    std::map<QByteArray, QByteArray> lastSalt;  // password -> salt
    int rounds = -1;  // 0: the library's derivation is not the one known here
};

KeyStore& keyStore()
{
    // Never destroyed: a derivation started ahead may still run while the
    // process ends.
    static KeyStore* store = new KeyStore;
    return *store;
}

// The rounds of the library's derivation (PBKDF2-HMAC-SHA1 in SQLCipher 3),
// or 0 when it is another.
int derivationRounds()
{
    KeyStore& store = keyStore();
    std::lock_guard lock(store.mutex);
    if (store.rounds >= 0)
        return store.rounds;
    store.rounds = 0;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_key(db, "k", 1);
        QByteArray version;
        int rounds = 0;
        if (Statement s(db, "PRAGMA cipher_version"); s.ok() && sqlite3_step(s.get()) == SQLITE_ROW)
            version = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
        if (Statement s(db, "PRAGMA kdf_iter"); s.ok() && sqlite3_step(s.get()) == SQLITE_ROW)
            rounds = sqlite3_column_int(s.get(), 0);
        if (version.startsWith("3.") && rounds > 0)
            store.rounds = rounds;
    }
    sqlite3_close(db);
    return store.rounds;
}

QByteArray deriveKey(const QByteArray& password, const QByteArray& salt, int rounds)
{
    QByteArray key(kKeyBytes, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC_SHA1(password.constData(), int(password.size()),
                               reinterpret_cast<const unsigned char*>(salt.constData()), int(salt.size()), rounds,
                               kKeyBytes, reinterpret_cast<unsigned char*>(key.data()))
        != 1)
        return {};
    return key;
}

// The key for the password and salt, derived at most once: a derivation
// under way on another thread is waited for.
QByteArray keyFor(const QByteArray& password, const QByteArray& salt)
{
    const int rounds = derivationRounds();
    if (rounds <= 0 || salt.size() != kSaltBytes)
        return {};
    KeyStore& store = keyStore();
    std::promise<QByteArray> promise;
    std::shared_future<QByteArray> key;
    bool derive = false;
    {
        std::lock_guard lock(store.mutex);
        store.lastSalt[password] = salt;
        const auto it = store.keys.find({password, salt});
        if (it != store.keys.end()) {
            key = it->second;
        } else {
            key = promise.get_future().share();
            store.keys.emplace(std::make_pair(password, salt), key);
            derive = true;
        }
    }
    if (derive)
        promise.set_value(deriveKey(password, salt, rounds));
    return key.get();
}

QByteArray fileSalt(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray salt = f.read(kSaltBytes);
    return salt.size() == kSaltBytes ? salt : QByteArray();
}

// What SQLCipher takes as a key already derived: x'…' with the key in hex,
// followed for a new file by the salt to write into it.
QByteArray rawKeyText(const QByteArray& key, const QByteArray& salt = {})
{
    return "x'" + key.toHex() + salt.toHex() + '\'';
}

// The key text that makes a new protected file: the salt of the last key of
// this password, or a new random one.  Empty when the library must derive.
QByteArray newFileKeyText(const QByteArray& password)
{
    QByteArray salt;
    {
        KeyStore& store = keyStore();
        std::lock_guard lock(store.mutex);
        const auto it = store.lastSalt.find(password);
        if (it != store.lastSalt.end())
            salt = it->second;
    }
    if (salt.isEmpty()) {
        salt.resize(kSaltBytes);
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()), kSaltBytes / 4);
    }
    const QByteArray key = keyFor(password, salt);
    return key.isEmpty() ? QByteArray() : rawKeyText(key, salt);
}

// ---------------------------------------------------------------- databases

struct Row {
    bool deleted = false;
    QList<Cell> cells;
};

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

// One open database: its connection, field list, record count, current
// record and the rows read ahead around the current record.
class Database {
public:
    ~Database() { closeConnection(); }

    static std::unique_ptr<Database> open(const QString& file, const QString& password);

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

    // ---- writing
    bool add(const QVariantList& values);
    bool modify(const QVariantList& values);
    bool write(int field, const QVariant& value);
    bool markCurrent();
    bool markWhere(const Condition& condition);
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
    bool countRecords();
    void forgetRows() { m_block.clear(); m_blockFirst = 0; }
    bool loadRows(int first, int howMany);
    std::optional<QList<Cell>> cellsOf(const QVariantList& values) const;
    const Statement& prepared(Statement& s, const QByteArray& sql);
    void wrote();

    std::shared_ptr<FileLock> m_lock;            // released after the connection closes
    sqlite3* m_db = nullptr;
    std::shared_ptr<quint64> m_fileGeneration;  // shared by all opens of the file
    quint64 m_generation = 0;                   // the one the cached view is of
    int m_blockFirst = 0;
    std::vector<Row> m_block;
    Statement m_selectRange, m_insert, m_updateAll, m_mark;
    std::vector<Statement> m_updateField;
};

class StatementRecord final : public Record {
public:
    StatementRecord(sqlite3_stmt* s, const QList<FieldDef>& fields) : m_stmt(s), m_fields(fields) {}
    int number() const override { return sqlite3_column_int(m_stmt, 0); }
    QVariant value(int field) const override
    {
        if (field < 1 || field > m_fields.size())
            return {};
        const FieldType type = m_fields[field - 1].type;
        return publicValue(cellFromColumn(m_stmt, field + 1, type), type);
    }

private:
    sqlite3_stmt* m_stmt;
    const QList<FieldDef>& m_fields;
};

// A connection to the file with the key given, once the key has shown to
// be right; none otherwise.
sqlite3* connect(const QString& file, const QByteArray& key)
{
    sqlite3* db = nullptr;
    // An absolute path never reads as a "file:" address.
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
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

std::unique_ptr<Database> Database::open(const QString& file, const QString& password)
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
        if (!key.isEmpty())
            db->m_db = connect(db->file, rawKeyText(key));
    }
    // Without a key of its own (no password, or a file whose key is not
    // derived the known way), the library derives it from the password.
    if (!db->m_db)
        db->m_db = connect(db->file, passwordBytes);
    if (!db->m_db)
        return nullptr;
    // A write of another connection in progress is waited for, not failed.
    sqlite3_busy_timeout(db->m_db, 5000);
    execute(db->m_db, "PRAGMA journal_mode=DELETE");
    execute(db->m_db, "PRAGMA synchronous=FULL");
    if (!db->loadFields() || !db->countRecords())
        return nullptr;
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

// Record numbers are the recno column, which runs 1..N: every add takes the
// next number and a purge renumbers.  So the highest number is the count,
// found in the table's index without reading every record (a count of the
// rows would decipher the whole file at each open); a row missing in
// between shows when the rows are read.
bool Database::countRecords()
{
    Statement highest(m_db, "SELECT max(recno) FROM records");
    Statement lowest(m_db, "SELECT min(recno) FROM records");
    if (!highest.ok() || !lowest.ok() || sqlite3_step(highest.get()) != SQLITE_ROW
        || sqlite3_step(lowest.get()) != SQLITE_ROW)
        return false;
    const qint64 n = sqlite3_column_int64(highest.get(), 0);  // 0 for no rows
    if ((n > 0 && sqlite3_column_int64(lowest.get(), 0) != 1) || n < 0 || n > std::numeric_limits<int>::max())
        return false;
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
    sqlite3_bind_int(s.get(), 1, first);
    sqlite3_bind_int(s.get(), 2, first + howMany - 1);
    m_block.reserve(size_t(howMany));
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        if (sqlite3_column_int(s.get(), 0) != first + int(m_block.size()))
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
    sqlite3_bind_int(s.get(), 1, current);
    const StatementRecord record(s.get(), fields);
    while (sqlite3_step(s.get()) == SQLITE_ROW) {
        if (condition(record)) {
            current = record.number();
            return true;
        }
    }
    return false;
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
    // The new record takes the next number; a stale count makes the insert
    // collide with an existing record and fail rather than misnumber.
    sqlite3_bind_int(s.get(), 1, count + 1);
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
    sqlite3_bind_int(s.get(), int(fields.size()) + 1, current);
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
    sqlite3_bind_int(s.get(), 2, current);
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
    sqlite3_bind_int(s.get(), 1, current);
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
    Transaction transaction(m_db);
    if (!transaction.begun())
        return false;
    std::vector<int> matching;
    {
        Statement s(m_db, ("SELECT " + columnList(int(fields.size())) + " FROM records ORDER BY recno").toUtf8());
        if (!s.ok())
            return false;
        const StatementRecord record(s.get(), fields);
        int rc;
        while ((rc = sqlite3_step(s.get())) == SQLITE_ROW)
            if (condition(record))
                matching.push_back(record.number());
        if (rc != SQLITE_DONE)
            return false;
    }
    const Statement& mark = prepared(m_mark, "UPDATE records SET deleted = 1 WHERE recno = ?1");
    if (!mark.ok())
        return false;
    for (int n : matching) {
        sqlite3_bind_int(mark.get(), 1, n);
        if (!runToEnd(mark))
            return false;
    }
    if (!transaction.commit())
        return false;
    wrote();
    for (int n : matching) {
        const int index = n - m_blockFirst;
        if (index >= 0 && index < int(m_block.size()))
            m_block[size_t(index)].deleted = true;
    }
    return true;
}

bool Database::purge()
{
    sync();
    {
        Transaction transaction(m_db);
        if (!transaction.begun() || !execute(m_db, "DELETE FROM records WHERE deleted <> 0"))
            return false;
        if (sqlite3_changes(m_db) > 0) {
            // Renumber 1..N in record order: copy into a fresh table, whose
            // row numbers are handed out in insertion order.
            const QByteArray columns = columnList(int(fields.size())).toUtf8();
            const QByteArray copy = "INSERT INTO records_renumbered(" + columns + ") SELECT NULL"
                + columns.mid(columns.indexOf(',')) + " FROM records ORDER BY recno";
            if (!execute(m_db, createRecordsTableSql("records_renumbered", fields).constData())
                || !execute(m_db, copy.constData()) || !execute(m_db, "DROP TABLE records")
                || !execute(m_db, "ALTER TABLE records_renumbered RENAME TO records"))
                return false;
        }
        if (!transaction.commit())
            return false;
    }
    wrote();
    forgetRows();
    // The statements refer to the old table; they are made again when needed.
    m_selectRange = {};
    m_insert = {};
    m_updateAll = {};
    m_mark = {};
    for (Statement& s : m_updateField)
        s = {};
    countRecords();
    current = count > 0 ? 1 : 0;
    return true;
}

bool Database::clear()
{
    sync();
    if (!execute(m_db, "DELETE FROM records"))
        return false;
    wrote();
    forgetRows();
    count = 0;
    current = 0;
    return true;
}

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

std::recursive_mutex& registryMutex()
{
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

// Makes the file's tables in the empty file, under the key when one is
// given; the caller removes the file when this fails.
bool writeNewDatabase(const QString& path, const QList<FieldDef>& fields, const QByteArray& key)
{
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    bool ok = rc == SQLITE_OK;
    if (ok && !key.isEmpty())
        ok = sqlite3_key(db, key.constData(), int(key.size())) == SQLITE_OK;
    if (ok) {
        Transaction transaction(db);
        ok = transaction.begun()
            && execute(db, "CREATE TABLE fields(no INTEGER PRIMARY KEY, name TEXT NOT NULL, "
                           "type TEXT NOT NULL, length INTEGER NOT NULL)")
            && execute(db, createRecordsTableSql("records", fields).constData())
            && execute(db, ("PRAGMA user_version = " + QByteArray::number(kFormatVersion)).constData());
        Statement insert(db, "INSERT INTO fields(no, name, type, length) VALUES(?1, ?2, ?3, ?4)");
        ok = ok && insert.ok();
        for (int i = 0; ok && i < fields.size(); ++i) {
            sqlite3_bind_int(insert.get(), 1, i + 1);
            bindText(insert.get(), 2, fields[i].name.toUtf8());
            bindText(insert.get(), 3, typeName(fields[i].type));
            sqlite3_bind_int(insert.get(), 4, fields[i].type == FieldType::Text ? fields[i].length : 0);
            ok = runToEnd(insert);
        }
        insert = {};
        ok = ok && transaction.commit();
    }
    return sqlite3_close(db) == SQLITE_OK && ok;
}

}  // namespace

// ---------------------------------------------------------------- interface

bool db_create(const QString& file, const QList<FieldDef>& fields, const QString& password)
{
    std::lock_guard lock(registryMutex());
    if (file.isEmpty() || !validFieldList(fields))
        return false;
    const QFileInfo info(file);
    const QString path = info.absoluteFilePath();
    if (info.exists() || info.isSymLink() || !QFileInfo(info.absolutePath()).isDir())
        return false;
    // Built, protected and flushed under a temporary name and then moved
    // into place, so that the real name only ever shows a whole database
    // with its password, whenever the process ends or the disk fills up.
    TempFile temp(path, ".creating-");
    if (!temp.ok())
        return false;
    QByteArray key;
    if (!password.isEmpty()) {
        key = newFileKeyText(password.toUtf8());
        if (key.isEmpty())
            key = password.toUtf8();
    }
    if (!writeNewDatabase(temp.path(), fields, key) || !syncPath(temp.path(), false)
        || !renameNoReplace(temp.path(), path))
        return false;
    temp.keep();
    syncPath(info.absolutePath(), true);
    return true;
}

void db_remove_leftovers(const QString& file)
{
    std::lock_guard lock(registryMutex());
    const QFileInfo info(file);
    const QString name = info.fileName();
    if (name.isEmpty())
        return;
    const QString folder = info.absolutePath();
    const Descriptor folderFd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folderFd.valid() || !lockDescriptor(folderFd.get(), LOCK_EX))
        return;
    QSet<QString> temps;
    for (const QString& entry : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        bool ours = false;
        for (const char* tag : kTempTags)
            ours = ours || entry.startsWith(name + QLatin1String(tag));
        if (!ours)
            continue;
        QString base = entry;
        for (const char* companion : {"-journal", "-wal", "-shm"})
            if (base.endsWith(QLatin1String(companion)))
                base.chop(qsizetype(qstrlen(companion)));
        temps.insert(folder + u'/' + base);
    }
    for (const QString& temp : std::as_const(temps)) {
        // A temporary file whose maker still works on it is locked.
        // Where the file system keeps no locks nothing tells, and it stays.
        const Descriptor fd(::open(QFile::encodeName(temp).constData(), O_RDONLY | O_CLOEXEC));
        if (fd.valid() && !lockDescriptor(fd.get(), LOCK_EX | LOCK_NB))
            continue;
        removeWithCompanions(temp);
    }
}

void db_derive_keys(const QStringList& files, const QString& password)
{
    if (password.isEmpty() || derivationRounds() <= 0)
        return;
    const QByteArray passwordBytes = password.toUtf8();
    QSet<QByteArray> salts;
    for (const QString& file : files) {
        const QByteArray salt = fileSalt(file);
        if (!salt.isEmpty())
            salts.insert(salt);
    }
    std::vector<std::thread> threads;
    for (const QByteArray& salt : std::as_const(salts))
        threads.emplace_back([passwordBytes, salt] { keyFor(passwordBytes, salt); });
    for (std::thread& t : threads)
        t.join();
}

namespace {

std::mutex& aheadMutex()
{
    static std::mutex* m = new std::mutex;
    return *m;
}

std::vector<std::thread>& aheadThreads()
{
    static auto* threads = new std::vector<std::thread>;
    return *threads;
}

void joinAheadThreads()
{
    std::lock_guard lock(aheadMutex());
    for (std::thread& t : aheadThreads())
        if (t.joinable())
            t.join();
}

}  // namespace

void db_derive_keys_ahead(const QStringList& files, const QString& password)
{
    // A process may end while a derivation runs (a second copy of a program
    // ends at once).  The exit handler below waits for the derivations; the
    // crypto library is told to leave its own clean-up out altogether, so
    // that no order of exit handlers can pull its state from under a
    // derivation (the memory goes back with the process anyway).
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    // Qt takes the first thread that touches it for its main thread.  A
    // program calls this before it makes its application object; the
    // derivation reads the files through Qt and would otherwise take that
    // place whenever it got there first, and the application then runs on a
    // thread Qt does not count as the main one.
    QThread::currentThread();
    static const bool waitsAtExit = std::atexit(joinAheadThreads) == 0;
    Q_UNUSED(waitsAtExit);
    std::lock_guard lock(aheadMutex());
    aheadThreads().emplace_back([files, password] { db_derive_keys(files, password); });
}

bool db_open(const QString& file, const QString& alias, const QString& password)
{
    std::lock_guard lock(registryMutex());
    if (alias.isEmpty())
        return false;
    closeAlias(alias);
    std::unique_ptr<Database> db = Database::open(file, password);
    if (!db)
        return false;
    Registry& r = registry();
    r.open[alias] = std::move(db);
    r.setCurrent(alias);
    return true;
}

bool db_set_password(const QString& password)
{
    std::lock_guard lock(registryMutex());
    Database* db = currentDatabase();
    if (!db)
        return false;
    // The file is replaced as a whole: another alias of it would go on with
    // the old one, and its writes would be lost.
    for (const auto& [otherAlias, other] : registry().open)
        if (other.get() != db && other->sameFile(*db))
            return false;
    db->sync();
    const QString alias = registry().current;
    const QString path = db->file;
    const int keepCurrent = db->current;

    // An unprotected SQLite file cannot be re-keyed in place: the records are
    // exported into a new file under the new key, which then replaces the old
    // one in a single rename.  The same way serves a change of password.
    // The connection may not create files, so the new file is made empty
    // first, which SQLite takes for a new database.
    // The new file is owner-only, whatever the old one was.
    TempFile temp(path, ".rekey-");
    bool exported = false;
    if (temp.ok()) {
        QByteArray key = password.toUtf8();
        if (!password.isEmpty())
            if (const QByteArray raw = newFileKeyText(key); !raw.isEmpty())
                key = raw;
        Statement attach(db->handle(), "ATTACH DATABASE ?1 AS qm_rekey KEY ?2");
        if (attach.ok()) {
            bindText(attach.get(), 1, temp.path().toUtf8());
            bindText(attach.get(), 2, key);
            if (runToEnd(attach)) {
                exported = execute(db->handle(), "SELECT sqlcipher_export('qm_rekey')")
                    && execute(db->handle(), ("PRAGMA qm_rekey.user_version = " + QByteArray::number(kFormatVersion)).constData());
                exported = execute(db->handle(), "DETACH DATABASE qm_rekey") && exported;
            }
        }
    }
    if (!exported || !syncPath(temp.path(), false))
        return false;

    // A journal beside the file belongs to a write still going on elsewhere;
    // the file is not replaced under it.
    const bool closed = db->closeConnection();
    const bool noJournal = !QFileInfo::exists(path + QStringLiteral("-journal"))
        && !QFileInfo::exists(path + QStringLiteral("-wal"));
    const bool replaced = closed && noJournal
        && ::rename(QFile::encodeName(temp.path()).constData(), QFile::encodeName(path).constData()) == 0;
    if (replaced) {
        // The lock held moves to the new file under the name.
        db->lock().replace(temp.keep());
        syncPath(QFileInfo(path).absolutePath(), true);
    }

    std::unique_ptr<Database> reopened = Database::open(path, replaced ? password : db->password);
    Registry& r = registry();
    if (!reopened) {
        closeAlias(alias);
        return false;
    }
    reopened->current = std::min(keepCurrent, reopened->count);
    if (replaced)
        reopened->fileReplaced();
    r.open[alias] = std::move(reopened);
    r.setCurrent(alias);
    return replaced;
}

bool db_set_current_database(const QString& alias)
{
    std::lock_guard lock(registryMutex());
    Registry& r = registry();
    if (r.open.find(alias) == r.open.end())
        return false;
    r.setCurrent(alias);
    return true;
}

void db_close(const QString& alias)
{
    std::lock_guard lock(registryMutex());
    closeAlias(alias);
}

void db_close_all()
{
    std::lock_guard lock(registryMutex());
    registry().open.clear();
    registry().setCurrent(QString());
}

QString db_current_alias()
{
    std::lock_guard lock(registryMutex());
    return currentDatabase() ? registry().current : QString();
}

QList<FieldDef> db_field_list()
{
    std::lock_guard lock(registryMutex());
    const Database* db = currentDatabase();
    return db ? db->fields : QList<FieldDef>{};
}

int db_get_record_count()
{
    std::lock_guard lock(registryMutex());
    Database* db = currentDatabase();
    if (!db)
        return 0;
    db->sync();
    return db->count;
}

void db_first_record()
{
    std::lock_guard lock(registryMutex());
    if (Database* db = currentDatabase()) {
        db->sync();
        db->current = db->count > 0 ? 1 : 0;
    }
}

int db_get_record_number()
{
    std::lock_guard lock(registryMutex());
    Database* db = currentDatabase();
    if (!db)
        return 0;
    db->sync();
    return db->current;
}

bool db_go_to(int recordNumber)
{
    std::lock_guard lock(registryMutex());
    Database* db = currentDatabase();
    if (!db)
        return false;
    db->sync();
    if (recordNumber < 1 || recordNumber > db->count)
        return false;
    db->current = recordNumber;
    return true;
}

QVariant db_read(int field)
{
    std::lock_guard lock(registryMutex());
    Database* db = currentDatabase();
    if (!db || field < 1 || field > db->fields.size())
        return {};
    const Row* row = db->currentRow();
    if (!row)
        return {};
    return publicValue(row->cells[field - 1], db->fields[field - 1].type);
}

bool db_write(int field, const QVariant& value)
{
    std::lock_guard lock(registryMutex());
    Database* db = currentDatabase();
    return db && db->write(field, value);
}

bool db_add_record(const QVariantList& values)
{
    std::lock_guard lock(registryMutex());
    Database* db = currentDatabase();
    return db && db->add(values);
}

bool db_modify_record(const QVariantList& values)
{
    std::lock_guard lock(registryMutex());
    Database* db = currentDatabase();
    return db && db->modify(values);
}

bool db_find(const Condition& condition)
{
    std::lock_guard lock(registryMutex());
    Database* db = currentDatabase();
    return db && db->find(condition);
}

bool db_delete(const Condition& condition)
{
    std::lock_guard lock(registryMutex());
    Database* db = currentDatabase();
    if (!db)
        return false;
    return condition ? db->markWhere(condition) : db->markCurrent();
}

bool db_is_deleted()
{
    std::lock_guard lock(registryMutex());
    Database* db = currentDatabase();
    if (!db)
        return false;
    const Row* row = db->currentRow();
    return row && row->deleted;
}

bool db_purge_deleted()
{
    std::lock_guard lock(registryMutex());
    Database* db = currentDatabase();
    return db && db->purge();
}

bool db_clear()
{
    std::lock_guard lock(registryMutex());
    Database* db = currentDatabase();
    return db && db->clear();
}

}  // namespace recorddb
