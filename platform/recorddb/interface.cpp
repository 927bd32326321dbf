#include "recorddb_internal.h"

#include <openssl/crypto.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThread>

#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace recorddb {

using namespace internal;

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

bool db_open(const QString& file, const QString& alias, const QString& password, const QList<int>& indexedFields,
             MissingIndexes missing)
{
    std::lock_guard lock(registryMutex());
    if (alias.isEmpty())
        return false;
    closeAlias(alias);
    std::unique_ptr<Database> db = Database::open(file, password, indexedFields, missing);
    if (!db)
        return false;
    Registry& r = registry();
    r.open[alias] = std::move(db);
    r.setCurrent(alias);
    return true;
}

bool db_indexes_to_build(const QString& file, const QString& password, const QList<int>& indexedFields)
{
    std::lock_guard lock(registryMutex());
    // Only asked: what is missing is made under the caller's notice, not here.
    const std::unique_ptr<Database> db = Database::open(file, password, {}, MissingIndexes::Leave);
    return db && db->indexesToBuild(indexedFields);
}

bool db_build_indexes(const QString& file, const QString& password, const QList<int>& indexedFields,
                      const std::function<void(int percent)>& progress)
{
    // The registry is held while the file is opened and closed, not while
    // the indexes are made: the thread that waits for them stays free.
    std::unique_ptr<Database> db;
    {
        std::lock_guard lock(registryMutex());
        db = Database::open(file, password, {}, MissingIndexes::Leave);
    }
    const bool ok = db && db->keepIndexes(indexedFields, progress);
    std::lock_guard lock(registryMutex());
    db.reset();
    return ok;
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

bool db_read_all(int parts, const PartReader& read)
{
    std::lock_guard lock(registryMutex());
    Database* db = currentDatabase();
    return db && read && db->readAll(parts, read);
}

bool db_read_all_stored(int parts)
{
    std::lock_guard lock(registryMutex());
    Database* db = currentDatabase();
    return db && db->readAllStored(parts);
}

bool db_find_equal(int field, const QString& text)
{
    std::lock_guard lock(registryMutex());
    Database* db = currentDatabase();
    return db && db->findEqual(field, text);
}

QList<RecordRow> db_select_equal(int field, const QString& text)
{
    std::lock_guard lock(registryMutex());
    Database* db = currentDatabase();
    return db ? db->selectEqual(field, text) : QList<RecordRow>();
}

bool db_delete(const Condition& condition)
{
    std::lock_guard lock(registryMutex());
    Database* db = currentDatabase();
    if (!db)
        return false;
    return condition ? db->markWhere(condition) : db->markCurrent();
}

bool db_delete_equal(int field, const QString& text)
{
    std::lock_guard lock(registryMutex());
    Database* db = currentDatabase();
    return db && db->markEqual(field, text);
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
