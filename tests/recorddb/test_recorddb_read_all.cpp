// Reading every record in parts side by side (db_read_all), against reading
// the records one by one: every record once, each part's records
// consecutive and in order, the parts in record order, the same values and
// texts, each part on a thread of its own, and the current record kept.
#include "one_field_of_each_type.h"
#include "recorddb/recorddb.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace recorddb;

namespace {

QString s(const char* utf8) { return QString::fromUtf8(utf8); }

const QString kAlias = QStringLiteral("数据2");
const QString kPassword = QStringLiteral("读取口令-7");

const QList<FieldDef>& fields() { return test_fields::oneOfEachType(); }
constexpr int kFieldCount = test_fields::kOneOfEachTypeCount;

// Enough records, and memos long enough, for a file of several megabytes:
// large enough to be read in several runs.
constexpr int kManyRecords = 12300;
constexpr int kUsualMemo = 100;
constexpr int kLongMemo = 200000;

// Record n, with a memo of about memoChars characters.
QVariantList valuesOf(int n, int memoChars)
{
    const QDateTime visit = n % 11 == 0 ? QDateTime() : QDateTime(QDate(2024, 3, 5), QTime(9, 7)).addSecs(60 * n);
    return {n % 97 == 0 ? QString() : QStringLiteral("BL%1").arg(n, 5, 10, QLatin1Char('0')),
            n % 5 == 0 ? s("咳嗽\r\n三天") : QStringLiteral("病情 %1 ").arg(n) + QString(memoChars, QChar(u'咳')), n % 7,
            visit};
}

// What one record holds, read by record number: values and their texts.
struct Seen {
    int number = 0;
    QVariantList values;
    QStringList texts;
};

Seen seenIn(const Record& record)
{
    Seen seen{record.number(), {}, {}};
    for (int f = 1; f <= kFieldCount; ++f) {
        seen.values.append(record.value(f));
        seen.texts.append(record.text(f));
    }
    return seen;
}

// Every record read one by one, by number.
std::vector<Seen> readOneByOne()
{
    std::vector<Seen> all;
    const int keep = db_get_record_number();
    for (int n = 1; n <= db_get_record_count(); ++n) {
        db_go_to(n);
        Seen seen{n, {}, {}};
        for (int f = 1; f <= kFieldCount; ++f) {
            seen.values.append(db_read(f));
            seen.texts.append(db_read(f).toString());
        }
        all.push_back(std::move(seen));
    }
    db_go_to(keep);
    return all;
}

// What a read in parts handed over, kept part by part.
struct PartsRead {
    bool ok = false;
    std::vector<std::vector<Seen>> parts;
    std::vector<std::thread::id> threads;  // the thread of each part's calls
    bool partOutOfRange = false;
    bool threadChanged = false;
};

PartsRead readInParts(int parts)
{
    PartsRead read;
    read.parts.resize(size_t(parts));
    read.threads.resize(size_t(parts));
    std::atomic<bool> outOfRange{false}, threadChanged{false};
    read.ok = db_read_all(parts, [&](int part, const Record& record) {
        if (part < 0 || part >= parts) {
            outOfRange = true;
            return;
        }
        std::thread::id& thread = read.threads[size_t(part)];
        if (read.parts[size_t(part)].empty())
            thread = std::this_thread::get_id();
        else if (thread != std::this_thread::get_id())
            threadChanged = true;
        read.parts[size_t(part)].push_back(seenIn(record));
    });
    read.partOutOfRange = outOfRange;
    read.threadChanged = threadChanged;
    return read;
}

// Writes the records into the file's table in one transaction of a plain
// connection (the facility writes one transaction a record, which for many
// thousand records would take most of the test's time).
bool writeManyRecords(const QString& file, int count, int memoChars)
{
    sqlite3* db = nullptr;
    bool ok = sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    ok = ok && sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt* insert = nullptr;
    ok = ok
        && sqlite3_prepare_v2(db, "INSERT INTO records(recno, deleted, f1, f2, f3, f4) VALUES(?1, ?2, ?3, ?4, ?5, ?6)",
                              -1, &insert, nullptr)
            == SQLITE_OK;
    for (int n = 1; ok && n <= count; ++n) {
        const QVariantList v = valuesOf(n, memoChars);
        const QByteArray key = v[0].toString().toUtf8(), memo = v[1].toString().toUtf8();
        const QByteArray visit = v[3].toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
        sqlite3_bind_int(insert, 1, n);
        sqlite3_bind_int(insert, 2, n % 13 == 0 ? 1 : 0);
        sqlite3_bind_text(insert, 3, key.constData(), int(key.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, memo.constData(), int(memo.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 5, v[2].toInt());
        if (v[3].toDateTime().isValid())
            sqlite3_bind_text(insert, 6, visit.constData(), int(visit.size()), SQLITE_TRANSIENT);
        else
            sqlite3_bind_null(insert, 6);
        ok = sqlite3_step(insert) == SQLITE_DONE;
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

}  // namespace

class TestRecordDbReadAll : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // A protected database of `count` records, open under kAlias and current.
    bool openDatabase(const QString& name, int count, int memoChars = kUsualMemo)
    {
        const QString file = m_dir.filePath(name);
        if (!db_create(file, fields()))
            return false;
        if (count > 20) {
            if (!writeManyRecords(file, count, memoChars) || !db_open(file, kAlias, QString()))
                return false;
        } else {
            if (!db_open(file, kAlias, QString()))
                return false;
            for (int n = 1; n <= count; ++n) {
                if (!db_add_record(valuesOf(n, memoChars)) || (n % 13 == 0 && !db_delete()))
                    return false;
            }
        }
        // Under a password the runs read on connections of their own must be
        // keyed as the first one.
        return db_set_password(kPassword) && db_open(file, kAlias, kPassword)
            && db_get_record_count() == count;
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    void cleanup() { db_close_all(); }

    void everyRecordOnceInOrder_data()
    {
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("memoChars");
        QTest::addColumn<int>("parts");
        QTest::addColumn<bool>("severalRuns");  // more than one part is read

        QTest::newRow("empty") << 0 << kUsualMemo << 8 << false;
        QTest::newRow("few records, one run") << 13 << kUsualMemo << 8 << false;
        QTest::newRow("few long records, runs side by side") << 14 << kLongMemo << 8 << true;
        QTest::newRow("many records, one part asked") << kManyRecords << kUsualMemo << 1 << false;
        QTest::newRow("many records, runs side by side") << kManyRecords << kUsualMemo << 8 << true;
        QTest::newRow("many records, more parts asked than are read") << kManyRecords << kUsualMemo << 64 << true;
    }
    void everyRecordOnceInOrder()
    {
        QFETCH(int, records);
        QFETCH(int, memoChars);
        QFETCH(int, parts);
        QFETCH(bool, severalRuns);
        QVERIFY(openDatabase(QStringLiteral("%1-%2-%3.edb").arg(records).arg(memoChars).arg(parts), records, memoChars));
        const std::vector<Seen> expected = readOneByOne();
        QCOMPARE(int(expected.size()), records);
        const int current = records > 0 ? (records + 1) / 2 : 0;
        if (current > 0)
            QVERIFY(db_go_to(current));

        const PartsRead read = readInParts(parts);
        QVERIFY(read.ok);
        QVERIFY(!read.partOutOfRange);
        QVERIFY(!read.threadChanged);
        QCOMPARE(db_get_record_number(), current);

        // The parts, taken in order, are the records in order.
        int next = 1, partsRead = 0;
        std::vector<std::thread::id> threads;
        for (size_t p = 0; p < read.parts.size(); ++p) {
            if (read.parts[p].empty())
                continue;
            ++partsRead;
            threads.push_back(read.threads[p]);
            for (const Seen& seen : read.parts[p]) {
                QCOMPARE(seen.number, next);
                const Seen& want = expected[size_t(next - 1)];
                QCOMPARE(seen.values, want.values);
                QCOMPARE(seen.texts, want.texts);
                ++next;
            }
        }
        QCOMPARE(next - 1, records);
        QCOMPARE(partsRead > 1, severalRuns);
        if (records > 0)
            QVERIFY(!read.parts[0].empty());
        // Each run read has a thread of its own.
        std::sort(threads.begin(), threads.end());
        QCOMPARE(std::unique(threads.begin(), threads.end()) - threads.begin(), qsizetype(partsRead));
    }

    void aRecordsTextIsItsValuesText()
    {
        QVERIFY(openDatabase(QStringLiteral("texts.edb"), 13));
        // Empty and null texts, line breaks, an integer, a date-time and an
        // empty one, a marked record (13).
        QVERIFY(db_add_record({QString(), QString(), -4, QDateTime()}));
        int checked = 0;
        db_first_record();
        db_find([&checked](const Record& record) {
            for (int f = 1; f <= kFieldCount; ++f)
                if (record.text(f) == record.value(f).toString())
                    ++checked;
            return false;
        });
        QCOMPARE(checked, 14 * kFieldCount);
    }

    // Reading every value as stored (the restore's record check): true for
    // a whole file, false for one with a record missing in between or a
    // damaged page, also a page that holds only the middle of a long text,
    // which reading the records' numbers alone would not meet.
    void storedReadMeetsEveryPage_data()
    {
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("memoChars");
        QTest::addColumn<QString>("harm");
        QTest::addColumn<bool>("readWhole");

        QTest::newRow("many records, whole") << kManyRecords << kUsualMemo << "" << true;
        QTest::newRow("long texts, whole") << 14 << kLongMemo << "" << true;
        QTest::newRow("empty") << 0 << kUsualMemo << "" << true;
        QTest::newRow("many records, one missing in between") << kManyRecords << kUsualMemo << "missing" << false;
        QTest::newRow("many records, a page damaged") << kManyRecords << kUsualMemo << "damaged" << false;
        QTest::newRow("long texts, a page inside a text damaged") << 14 << kLongMemo << "damaged" << false;
    }
    void storedReadMeetsEveryPage()
    {
        QFETCH(int, records);
        QFETCH(int, memoChars);
        QFETCH(QString, harm);
        QFETCH(bool, readWhole);
        const QString name = QStringLiteral("stored-%1-%2-%3.edb").arg(records).arg(memoChars).arg(harm);
        QVERIFY(openDatabase(name, records, memoChars));
        db_close_all();
        const QString file = m_dir.filePath(name);
        if (harm == QLatin1String("missing")) {
            sqlite3* db = nullptr;
            QCOMPARE(sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
            const QByteArray key = kPassword.toUtf8();
            sqlite3_key(db, key.constData(), int(key.size()));
            const QByteArray sql = "DELETE FROM records WHERE recno = " + QByteArray::number(records / 2);
            const int rc = sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
            const int changed = sqlite3_changes(db);
            sqlite3_close(db);
            QCOMPARE(rc, SQLITE_OK);
            QCOMPARE(changed, 1);
        } else if (harm == QLatin1String("damaged")) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadWrite));
            // A page in the middle of the file, far from the pages an open reads.
            const qint64 page = 4096;
            QVERIFY(f.size() > 64 * page);
            QVERIFY(f.seek((f.size() / 2 / page) * page + 100));
            QCOMPARE(f.write(QByteArray(64, '\x5a')), qint64(64));
        }
        QVERIFY(db_open(file, kAlias, kPassword));
        QCOMPARE(db_get_record_count(), records);
        const int current = db_get_record_number();
        QCOMPARE(db_read_all_stored(8), readWhole);
        QCOMPARE(db_get_record_number(), current);
    }

    void withoutACurrentDatabaseNothingIsRead()
    {
        bool called = false;
        QVERIFY(!db_read_all(4, [&called](int, const Record&) { called = true; }));
        QVERIFY(!called);
        QVERIFY(!db_read_all_stored(4));
    }
};

QTEST_GUILESS_MAIN(TestRecordDbReadAll)
#include "test_recorddb_read_all.moc"
