// The equal-text searches (db_find_equal, db_select_equal) against the
// programs' own find loop, with and without the indexes kept in the file;
// the indexes through writes, purges and changes of password, their making
// at open, and what the command-line tool of the same library makes of them.
#include "find_loop.h"
#include "one_field_of_each_type.h"
#include "earlier_files.h"
#include "recorddb/recorddb.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <memory>
#include <thread>

using namespace recorddb;
using testing_support::EarlierVersion;

namespace {

QString s(const char* utf8) { return QString::fromUtf8(utf8); }

const QString kAlias = QStringLiteral("数据2");

const QList<FieldDef>& fields() { return test_fields::oneOfEachType(); }
constexpr int kFieldCount = test_fields::kOneOfEachTypeCount;
const QList<int> kAllFields = {1, 2, 3, 4};

QDateTime baseTime() { return QDateTime(QDate(2024, 3, 5), QTime(9, 7, 0)); }

// Records 1 to 13: texts equal to "BL001" and "咳嗽" and ones that differ
// from them in case, blanks, width, length or line breaks; 5 and 12 marked.
struct FixtureRecord {
    const char* key;
    const char* memo;
    bool marked;
};
const FixtureRecord kRecords[] = {
    {"BL001", "咳嗽", false},           // 1
    {"bl001", "咳嗽 ", false},          // 2
    {"BL001 ", "咳嗽\r\n三天", false},  // 3
    {" BL001", "", false},              // 4
    {"BL001", "咳嗽", true},            // 5
    {"", "咳嗽\r\n三天", false},        // 6
    {"ＢＬ００１", "咳嗽", false},      // 7
    {"BL0011", "", false},              // 8
    {"BL001", "咳嗽", false},           // 9
    {"病例一", "咳 嗽", false},         // 10
    {"BL00", "", false},                // 11
    {"病例一", "咳嗽", true},           // 12
    {"BL001", "咳嗽\r\n三天", false},   // 13
};

QVariantList valuesOf(int number)
{
    const FixtureRecord& r = kRecords[number - 1];
    return {s(r.key), s(r.memo), number % 3, baseTime().addSecs(3600 * (number % 2))};
}

// What a plain connection to the file sees: the indexes on the records
// table's fields (besides the index of marked records, which every file
// has) and the result of SQLite's integrity check, which also compares
// every index with its table.
struct FileFacts {
    QStringList indexes;
    QString integrity;
};

FileFacts inspect(const QString& file, const QString& password = QString())
{
    FileFacts facts;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        if (!password.isEmpty())
            sqlite3_key(db, password.toUtf8().constData(), int(password.toUtf8().size()));
        auto query = [db](const char* sql) {
            QStringList out;
            sqlite3_stmt* s = nullptr;
            if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK)
                while (sqlite3_step(s) == SQLITE_ROW)
                    out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
            sqlite3_finalize(s);
            return out;
        };
        facts.indexes = query("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'records' "
                              "AND name <> 'records_marked' ORDER BY name");
        facts.integrity = query("PRAGMA integrity_check").join(u'\n');
    }
    sqlite3_close(db);
    return facts;
}

// Both searches against the loop for one text: every record found, in
// order, with its mark and values, the current record left as it was; and
// db_find_equal against db_find from every record on.
void compareWithLoop(int field, const QString& text)
{
    const int recordCount = db_get_record_count();
    const int keep = recordCount > 1 ? 2 : recordCount;
    db_go_to(keep);
    const QList<RecordRow> selected = db_select_equal(field, text);
    QCOMPARE(db_get_record_number(), keep);
    const QList<RecordRow> looped = find_loop::rows(field, text, kFieldCount);
    QCOMPARE(find_loop::numbers(selected), find_loop::numbers(looped));
    QVERIFY(find_loop::sameRows(selected, looped));

    for (int start = 1; start <= recordCount; ++start) {
        QVERIFY(db_go_to(start));
        const bool byIndex = db_find_equal(field, text);
        const int atByIndex = db_get_record_number();
        QVERIFY(db_go_to(start));
        const bool byLoop = db_find([&](const Record& r) { return r.text(field) == text; });
        QCOMPARE(byIndex, byLoop);
        QCOMPARE(atByIndex, db_get_record_number());
    }
}

QString runTool(const QString& file, const QString& password, const QString& sql)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("sqlcipher"));
    QProcess p;
    p.start(tool, {file});
    QString script = QStringLiteral("PRAGMA key = '%1';\n").arg(QString(password).replace(u'\'', QStringLiteral("''")));
    p.write((script + sql + u'\n').toUtf8());  // by standard input, never on the command line
    p.closeWriteChannel();
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

}  // namespace

class TestRecordDbIndex : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_fixtureDir;
    QString m_fixture;  // the thirteen records, made once, without indexes
    std::unique_ptr<QTemporaryDir> m_dir;

    // A copy of the fixture, open under kAlias and current.
    QString openCopy(const QList<int>& indexed, const QString& password = QString())
    {
        const QString file = m_dir->filePath(s("病例信息.edb"));
        if (!QFile::copy(m_fixture, file))
            return QString();
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
        return db_open(file, kAlias, password, indexed) ? file : QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_fixtureDir.isValid());
        m_fixture = m_fixtureDir.filePath(s("fixture.edb"));
        QVERIFY(db_create(m_fixture, fields()));
        QVERIFY(db_open(m_fixture, kAlias, QString()));
        for (int n = 1; n <= int(std::size(kRecords)); ++n) {
            QVERIFY(db_add_record(valuesOf(n)));
            if (kRecords[n - 1].marked)
                QVERIFY(db_delete());
        }
        db_close_all();
        QCOMPARE(inspect(m_fixture).indexes, QStringList());
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }
    void cleanup() { db_close_all(); }

    void searchesFindWhatTheLoopFinds_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");  // record numbers, * marked

        QTest::newRow("copies of a text, a marked one among them") << 1 << s("BL001") << "1 5* 9 13";
        QTest::newRow("case differs") << 1 << s("bl001") << "2";
        QTest::newRow("a blank after") << 1 << s("BL001 ") << "3";
        QTest::newRow("a blank before") << 1 << s(" BL001") << "4";
        QTest::newRow("full-width letters") << 1 << s("ＢＬ００１") << "7";
        QTest::newRow("a prefix of stored texts") << 1 << s("BL00") << "11";
        QTest::newRow("longer than any stored text") << 1 << s("BL0012") << "";
        QTest::newRow("Chinese, the last one marked") << 1 << s("病例一") << "10 12*";
        QTest::newRow("the empty text") << 1 << QString() << "6";
        QTest::newRow("memo") << 2 << s("咳嗽") << "1 5* 7 9 12*";
        QTest::newRow("memo with a blank after") << 2 << s("咳嗽 ") << "2";
        QTest::newRow("memo with a blank inside") << 2 << s("咳 嗽") << "10";
        QTest::newRow("memo with a line break") << 2 << s("咳嗽\r\n三天") << "3 6 13";
        QTest::newRow("memo without line end") << 2 << s("咳嗽\n三天") << "";
        QTest::newRow("empty memo") << 2 << QString() << "4 8 11";
        QTest::newRow("integer") << 3 << s("1") << "1 4 7 10 13";
        QTest::newRow("integer zero, a marked one among them") << 3 << s("0") << "3 6 9 12*";
        QTest::newRow("integer with a blank") << 3 << s(" 1") << "";
        QTest::newRow("integer with a leading zero") << 3 << s("01") << "";
        QTest::newRow("integer as the empty text") << 3 << QString() << "";
        QTest::newRow("date-time as it reads as text")
            << 4 << QVariant(baseTime()).toString() << "2 4 6 8 10 12*";
        QTest::newRow("date-time as it is stored") << 4 << s("2024-03-05 09:07:00") << "";
    }

    void searchesFindWhatTheLoopFinds()
    {
        QFETCH(int, field);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        for (const bool indexed : {false, true}) {
            const QString file = openCopy(indexed ? kAllFields : QList<int>());
            QVERIFY(!file.isEmpty());
            QCOMPARE(inspect(file).indexes.size(), indexed ? 4 : 0);
            QCOMPARE(find_loop::numbers(db_select_equal(field, text)), expected);
            compareWithLoop(field, text);
            db_close_all();
            QVERIFY(QFile::remove(file));
        }
    }

    // A NULL cell, as another program may leave in a text column, reads as
    // the empty text, and the empty text finds it through the index too.
    void aNullCellIsFoundAsTheEmptyText()
    {
        const QString file = m_dir->filePath(s("病例信息.edb"));
        QVERIFY(QFile::copy(m_fixture, file));
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        const int rc = sqlite3_exec(db, "UPDATE records SET f1 = NULL, f2 = NULL WHERE recno = 8", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        QCOMPARE(rc, SQLITE_OK);
        QVERIFY(db_open(file, kAlias, QString(), {1, 2}));
        QCOMPARE(find_loop::numbers(db_select_equal(1, QString())), s("6 8"));
        compareWithLoop(1, QString());
        compareWithLoop(2, QString());
    }

    // The indexes stay in step with the records through every kind of
    // write, the purge that rebuilds the table and the change of password
    // that rewrites the file.
    void indexesFollowEveryWrite_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("add") << "add";
        QTest::newRow("modify") << "modify";
        QTest::newRow("write") << "write";
        QTest::newRow("mark by condition") << "mark";
        QTest::newRow("purge") << "purge";
        QTest::newRow("password") << "password";
        QTest::newRow("clear and add") << "clear";
    }

    void indexesFollowEveryWrite()
    {
        QFETCH(QString, operation);
        const QString file = openCopy({1, 2});
        QVERIFY(!file.isEmpty());
        QString password;
        if (operation == u"add") {
            QVERIFY(db_add_record({s("bl001"), s("咳嗽"), 1, QVariant()}));
        } else if (operation == u"modify") {
            QVERIFY(db_go_to(1));
            QVERIFY(db_modify_record({s("bl001"), s("发热"), 1, QVariant()}));
        } else if (operation == u"write") {
            QVERIFY(db_go_to(9));
            QVERIFY(db_write(1, s("BL001 ")));
            QVERIFY(db_write(2, QString()));
        } else if (operation == u"mark") {
            QVERIFY(db_delete([](const Record& r) { return r.integer(3) == 1; }));
        } else if (operation == u"purge") {
            QVERIFY(db_go_to(2));
            QVERIFY(db_delete());
            QVERIFY(db_purge_deleted());
            QCOMPARE(db_get_record_count(), 10);
        } else if (operation == u"password") {
            password = s("另一个口令#2024");
            QVERIFY(db_set_password(password));
        } else if (operation == u"clear") {
            QVERIFY(db_clear());
            QVERIFY(db_add_record({s("BL001"), s("咳嗽"), 1, QVariant()}));
        }
        for (const QString& text : {s("BL001"), s("bl001"), s("BL001 "), QString(), s("病例一")})
            compareWithLoop(1, text);
        for (const QString& text : {s("咳嗽"), QString(), s("发热")})
            compareWithLoop(2, text);
        db_close_all();
        const FileFacts facts = inspect(file, password);
        QCOMPARE(facts.indexes, (QStringList{s("records_f1"), s("records_f2")}));
        QCOMPARE(facts.integrity, s("ok"));
    }

    // A file without the indexes gains the missing ones when it is opened;
    // fields out of range and repeats are passed over, and an open that
    // asks for fewer removes none.
    void openAddsTheMissingIndexes()
    {
        const QString file = openCopy({3, 1, 3, 0, 99});
        QVERIFY(!file.isEmpty());
        db_close_all();
        QCOMPARE(inspect(file).indexes, (QStringList{s("records_f1"), s("records_f3")}));
        QVERIFY(db_open(file, kAlias, QString(), {2, 1}));
        db_close_all();
        QVERIFY(db_open(file, kAlias, QString()));
        db_close_all();
        const FileFacts facts = inspect(file);
        QCOMPARE(facts.indexes, (QStringList{s("records_f1"), s("records_f2"), s("records_f3")}));
        QCOMPARE(facts.integrity, s("ok"));
    }

    // An open that finds every index in place leaves the file untouched.
    void anOpenThatAddsNothingWritesNothing()
    {
        const QString file = openCopy({1});
        QVERIFY(!file.isEmpty());
        db_close_all();
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();
        QVERIFY(db_open(file, kAlias, QString(), {1}));
        QCOMPARE(db_select_equal(1, s("BL001")).size(), 4);
        db_close_all();
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{s("病例信息.edb")});
    }

    // The command-line tool opens a protected file that gained its index,
    // finds the index whole and reads through it.
    void commandLineToolReadsTheIndex()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("sqlcipher")).isEmpty())
            QSKIP("the sqlcipher command-line tool is not installed");
        const QString password = s("青禾工坊病例数据库加密口令Qh#2024@vovovi!D");
        QString file = openCopy({});
        QVERIFY(!file.isEmpty());
        QVERIFY(db_set_password(password));
        db_close_all();
        QVERIFY(db_open(file, kAlias, password, {1}));
        db_close_all();
        QCOMPARE(runTool(file, password,
                         s("PRAGMA integrity_check;\n"
                           "SELECT group_concat(recno, ' ') FROM records INDEXED BY records_f1 WHERE f1 = 'BL001';")),
                 s("ok\n1 5 9 13"));
        QVERIFY(runTool(file, s("另一个口令"), s("SELECT count(*) FROM records;")) != s("13"));
    }

    // Whether an open would have to make an index over records: only a
    // file that lacks one of the indexes asked for and holds records.
    void indexesToBuildOnlyWhenMissingOverRecords()
    {
        const QString file = openCopy({});
        QVERIFY(!file.isEmpty());
        db_close_all();
        QVERIFY(db_indexes_to_build(file, QString(), {1}));
        QVERIFY(!db_indexes_to_build(file, QString(), {}));
        QVERIFY(!db_indexes_to_build(file, QString(), {0, 99}));
        QVERIFY(db_open(file, kAlias, QString(), {1}));
        db_close_all();
        QVERIFY(!db_indexes_to_build(file, QString(), {1}));
        QVERIFY(db_indexes_to_build(file, QString(), {1, 2}));
        // Asking leaves the file as it was.
        QCOMPARE(inspect(file).indexes, QStringList{s("records_f1")});
        QVERIFY(!db_indexes_to_build(m_dir->filePath(s("没有.edb")), QString(), {1}));

        const QString empty = m_dir->filePath(s("空.edb"));
        QVERIFY(db_create(empty, fields()));
        QVERIFY(!db_indexes_to_build(empty, QString(), {1}));
    }

    // Making the indexes ahead of the open gives the file what the open
    // would have, tells a rising share that ends at 100, and leaves the
    // open nothing to make; the searches find what the loop finds.
    void indexesMadeAheadWithTheShareDone()
    {
        const QString file = openCopy({});
        QVERIFY(!file.isEmpty());
        db_close_all();
        // Enough records for the work to be told along the way, added in
        // one go in the facility's layout.
        {
            sqlite3* db = nullptr;
            QCOMPARE(sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
            const int rc = sqlite3_exec(db,
                "WITH RECURSIVE n(x) AS (SELECT 14 UNION ALL SELECT x + 1 FROM n WHERE x < 3000) "
                "INSERT INTO records(recno, deleted, f1, f2, f3, f4) "
                "SELECT x, 0, 'BL' || (x % 50), hex(randomblob(600)), x % 7, '2024-03-05 09:07:00' FROM n",
                nullptr, nullptr, nullptr);
            sqlite3_close(db);
            QCOMPARE(rc, SQLITE_OK);
        }
        QList<int> told;
        const QThread* caller = QThread::currentThread();
        bool sameThread = true;
        QVERIFY(db_build_indexes(file, QString(), {3, 1}, [&](int percent) {
            told.append(percent);
            sameThread = sameThread && QThread::currentThread() == caller;
        }));
        QVERIFY(sameThread);
        QVERIFY(told.size() > 2);
        QCOMPARE(told.first(), 0);
        QCOMPARE(told.last(), 100);
        QVERIFY(std::is_sorted(told.begin(), told.end()));
        QCOMPARE(told.count(100), 1);
        QCOMPARE(inspect(file).indexes, (QStringList{s("records_f1"), s("records_f3")}));
        QCOMPARE(inspect(file).integrity, s("ok"));
        QVERIFY(!db_indexes_to_build(file, QString(), {1, 3}));

        // Nothing more to make: 100 at once, and the file untouched.
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();
        told.clear();
        QVERIFY(db_build_indexes(file, QString(), {1, 3}, [&](int percent) { told.append(percent); }));
        QCOMPARE(told, QList<int>{100});
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        f.close();

        QVERIFY(db_open(file, kAlias, QString(), {1, 3}));
        QCOMPARE(db_get_record_count(), 3000);
        for (const QString& text : {s("BL001"), s("BL7")}) {
            const QList<RecordRow> selected = db_select_equal(1, text);
            QVERIFY(!selected.isEmpty());
            QCOMPARE(find_loop::numbers(selected), find_loop::numbers(find_loop::rows(1, text, kFieldCount)));
        }
    }

    // A file of the version before this one (the field's index, no index
    // of marked records): asking, and opening with MissingIndexes::Leave,
    // make nothing; the missing index is made ahead with its share told,
    // and the file then has what this version keeps.
    void aFileOfTheVersionBeforeGainsTheIndexOfMarksAhead()
    {
        const QString file = openCopy({1});
        QVERIFY(!file.isEmpty());
        db_close_all();
        const QString error = testing_support::leaveAsEarlierVersion(file, QString(), EarlierVersion::FieldIndexes);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        const QStringList before = testing_support::schemaOf(file, QString());
        QCOMPARE(before, (QStringList{s("index records_f1"), s("table fields"), s("table records")}));

        QVERIFY(db_indexes_to_build(file, QString(), {1}));
        QVERIFY(db_indexes_to_build(file, QString(), {}));
        QVERIFY(db_open(file, kAlias, QString(), {1}, MissingIndexes::Leave));
        QCOMPARE(db_get_record_count(), 13);
        db_close_all();
        QCOMPARE(testing_support::schemaOf(file, QString()), before);

        QList<int> told;
        QVERIFY(db_build_indexes(file, QString(), {1}, [&](int percent) { told.append(percent); }));
        QCOMPARE(told.first(), 0);
        QCOMPARE(told.last(), 100);
        QVERIFY(std::is_sorted(told.begin(), told.end()));
        QCOMPARE(testing_support::schemaOf(file, QString()),
                 (QStringList{s("index records_f1"), s("index records_marked"), s("table fields"), s("table records"),
                              s("table removed_keys")}));
        QCOMPARE(inspect(file).integrity, s("ok"));
        QVERIFY(!db_indexes_to_build(file, QString(), {1}));
        // The marked records are found through it: record 5 and 12.
        QVERIFY(db_open(file, kAlias, QString(), {1}));
        QVERIFY(db_purge_deleted());
        QCOMPARE(db_get_record_count(), 11);
    }

    // The indexes made on a thread of their own while the caller waits.
    void indexesMadeOnAnotherThread()
    {
        const QString file = openCopy({});
        QVERIFY(!file.isEmpty());
        db_close_all();
        bool ok = false;
        QList<int> told;
        std::thread worker([&] { ok = db_build_indexes(file, QString(), {1}, [&](int p) { told.append(p); }); });
        worker.join();
        QVERIFY(ok);
        QCOMPARE(told.last(), 100);
        QCOMPARE(inspect(file).indexes, QStringList{s("records_f1")});
    }

    // A file that does not open gains nothing and tells nothing.
    void indexesOfAFileThatDoesNotOpen()
    {
        QList<int> told;
        QVERIFY(!db_build_indexes(m_dir->filePath(s("没有.edb")), QString(), {1}, [&](int p) { told.append(p); }));
        QVERIFY(told.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestRecordDbIndex)
#include "test_recorddb_index.moc"
