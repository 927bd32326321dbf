#include "recorddb_internal.h"

#include <openssl/evp.h>

#include <QFile>
#include <QRandomGenerator>

#include <future>

namespace recorddb::internal {

// SQLCipher derives a file's key from the password and the 16 random bytes
// (the salt) at the head of the file, by PBKDF2 with many rounds: tens of
// milliseconds each time.  The facility derives the key itself, once per
// password and salt, and gives SQLCipher the key; the file is exactly what
// SQLCipher makes from the password, and any tool that has the password
// reads it.  A new file takes the salt of a key derived already, so a set
// of files made together opens with a single derivation.
namespace {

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

}  // namespace

int derivationRounds()
{
    KeyStore& store = keyStore();
    std::lock_guard lock(store.mutex);
    if (store.rounds >= 0)
        return store.rounds;
    store.rounds = 0;
    sqlite3* db = nullptr;
    if (openConnection(QStringLiteral(":memory:"), &db) == SQLITE_OK) {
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

namespace {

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

}  // namespace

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

QByteArray rawKeyText(const QByteArray& key, const QByteArray& salt)
{
    return "x'" + key.toHex() + salt.toHex() + '\'';
}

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

}  // namespace recorddb::internal
