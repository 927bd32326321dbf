// The facility between processes: a database open in one process cannot be
// opened by another, a creation that runs out of disk space leaves either no
// database or a whole protected one, and an index or a write that runs out
// of it leaves the records and their indexes as they were.
//
// The test program runs itself as the other process: with
// QM_RECORDDB_OTHER_FILE set it acts on that file as QM_RECORDDB_OTHER_ROLE
// says and prints what happened.
#include "find_loop.h"
#include "recorddb/recorddb.h"

#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>

using namespace recorddb;

namespace {

const char* const kFileVariable = "QM_RECORDDB_OTHER_FILE";
const char* const kRoleVariable = "QM_RECORDDB_OTHER_ROLE";

QString s(const char* utf8) { return QString::fromUtf8(utf8); }

QString password() { return s("青禾工坊病例数据库加密口令Qh#2024@vovovi!D"); }

const QList<FieldDef>& fields()
{
    static const QList<FieldDef> list = {
        {s("编号"), FieldType::Integer, 0},
        {s("姓名"), FieldType::Text, 50},
        {s("病情"), FieldType::Memo, 0},
    };
    return list;
}

[[noreturn]] void finish(const char* line)
{
    std::fputs(line, stdout);
    std::fflush(stdout);
    std::_Exit(0);
}

void limitFileSize(rlim_t bytes)
{
    // Writes beyond the limit fail as on a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, bytes};
    setrlimit(RLIMIT_FSIZE, &limit);
}

// The other process: "change" opens the file and, when that works, marks,
// purges and overwrites record 1, as a purge in one window and a save in
// another would; "create:<bytes>" creates the file with the disk full after
// that many bytes of any file; "index:<bytes>" opens it asking for an index
// on field 2 with the disk full after that many bytes; "fill:<bytes>" opens
// it with that index and, with the disk full after that many bytes, adds,
// modifies and marks records until a write fails, printing how many adds
// were done.
[[noreturn]] void runOther(const QString& file, const QByteArray& role)
{
    if (role == "change") {
        if (!db_open(file, s("数据1"), password()))
            finish("refused");
        db_go_to(1);
        db_delete();
        db_purge_deleted();
        db_modify_record({99, s("另一个病人"), s("覆盖")});
        finish("opened");
    }
    if (role.startsWith("create:")) {
        limitFileSize(rlim_t(role.mid(7).toLongLong()));
        finish(db_create(file, fields(), password()) ? "created" : "failed");
    }
    if (role.startsWith("index:")) {
        limitFileSize(rlim_t(role.mid(6).toLongLong()));
        finish(db_open(file, s("数据1"), password(), {2}) ? "opened" : "refused");
    }
    if (role.startsWith("fill:")) {
        if (!db_open(file, s("数据1"), password(), {2}))
            finish("refused");
        limitFileSize(rlim_t(role.mid(5).toLongLong()));
        int added = 0;
        for (int n = 1; n < 100000; ++n) {
            // Long texts, so that pages split and a write touches many.
            const QString name = s("病人%1").arg(n % 7);
            if (!db_add_record({n, name, name.repeated(40 + n % 50)}))
                break;
            ++added;
            db_go_to(1 + n % db_get_record_count());
            if (!db_modify_record({-n, s("病人%1").arg(n % 5), s("病情").repeated(n % 90)}))
                break;
            if (!db_delete([n](const Record& r) { return r.integer(1) == n - 3; }))
                break;
        }
        std::printf("added:%d", added);
        finish("");
    }
    finish("unknown role");
}

QByteArray runOtherProcess(const QString& file, const QByteArray& role)
{
    QProcess other;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kFileVariable), file);
    env.insert(QString::fromLatin1(kRoleVariable), QString::fromLatin1(role));
    other.setProcessEnvironment(env);
    other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    other.start(QCoreApplication::applicationFilePath(), {});
    if (!other.waitForFinished(60000))
        return "did not finish";
    return other.readAllStandardOutput();
}

// SQLite's own check of the file, which compares every index with its table.
QByteArray integrityOf(const QString& file)
{
    sqlite3* db = nullptr;
    QByteArray result;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        const QByteArray key = password().toUtf8();
        sqlite3_key(db, key.constData(), int(key.size()));
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK)
            while (sqlite3_step(s) == SQLITE_ROW)
                result += reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return result;
}

QString describe()
{
    QStringList parts;
    for (int n = 1; n <= db_get_record_count(); ++n) {
        db_go_to(n);
        parts << QString::number(db_read(1).toInt()) + u':' + db_read(2).toString();
    }
    return parts.join(u' ');
}

}  // namespace

class TestRecordDbProcesses : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { db_close_all(); }

    void anOpenDatabaseIsRefusedToAnotherProcess_data()
    {
        QTest::addColumn<bool>("rekeyed");
        QTest::newRow("as opened") << false;
        QTest::newRow("after a change of password while open") << true;
    }

    void anOpenDatabaseIsRefusedToAnotherProcess()
    {
        QFETCH(bool, rekeyed);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(s("个人信息.edb"));
        QVERIFY(db_create(file, fields(), password()));
        QVERIFY(db_open(file, s("数据1"), password()));
        for (int n = 1; n <= 3; ++n)
            QVERIFY(db_add_record({n, s("病人%1").arg(n), s("病情%1").arg(n)}));
        if (rekeyed)
            QVERIFY(db_set_password(password()));
        // A second alias in this process shares the file.
        QVERIFY(db_open(file, s("别名"), password()));
        QVERIFY(db_set_current_database(s("数据1")));

        QCOMPARE(runOtherProcess(file, "change"), QByteArray("refused"));
        QCOMPARE(describe(), s("1:病人1 2:病人2 3:病人3"));
        QVERIFY(db_go_to(2));
        QVERIFY(db_write(2, s("改名")));
        QCOMPARE(describe(), s("1:病人1 2:改名 3:病人3"));

        // Closed here, it is free for the other process.
        db_close_all();
        QCOMPARE(runOtherProcess(file, "change"), QByteArray("opened"));
        QVERIFY(db_open(file, s("数据1"), password()));
        // Record 1 marked and purged, then the new record 1 overwritten.
        QCOMPARE(describe(), s("99:另一个病人 3:病人3"));
    }

    // An index that cannot be made for want of space leaves the file as it
    // was, open and answering as before; the next open with space makes it.
    void anIndexWithoutSpaceIsLeftForLater()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(s("个人信息.edb"));
        QVERIFY(db_create(file, fields(), password()));
        QVERIFY(db_open(file, s("数据1"), password()));
        for (int n = 1; n <= 200; ++n)
            QVERIFY(db_add_record({n, s("病人%1").arg(n % 9), s("病情%1").arg(n).repeated(20)}));
        db_close_all();
        const qint64 size = QFileInfo(file).size();

        QCOMPARE(runOtherProcess(file, "index:" + QByteArray::number(size)), QByteArray("opened"));
        QCOMPARE(QFileInfo(file).size(), size);
        QVERIFY(!QFileInfo::exists(file + s("-journal")));
        QVERIFY(db_open(file, s("数据1"), password()));
        QCOMPARE(db_get_record_count(), 200);
        QCOMPARE(find_loop::numbers(db_select_equal(2, s("病人3"))),
                 find_loop::numbers(find_loop::rows(2, s("病人3"), 3)));
        db_close_all();

        QVERIFY(db_open(file, s("数据1"), password(), {2}));
        QVERIFY(QFileInfo(file).size() > size);
        QVERIFY(find_loop::sameRows(db_select_equal(2, s("病人3")), find_loop::rows(2, s("病人3"), 3)));
        QCOMPARE(db_select_equal(2, s("病人3")).size(), 22);
    }

    // A write that fails midway, for want of space, leaves the records and
    // their index as they were before it: every search still finds what
    // the loop finds, and SQLite finds the index whole.
    void aWriteWithoutSpaceLeavesIndexAndRecordsInStep_data()
    {
        QTest::addColumn<int>("spare");  // bytes the file may still grow
        for (int spare : {0, 1024, 4096, 20000, 70000})
            QTest::newRow(qPrintable(QStringLiteral("%1 bytes spare").arg(spare))) << spare;
    }

    void aWriteWithoutSpaceLeavesIndexAndRecordsInStep()
    {
        QFETCH(int, spare);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(s("个人信息.edb"));
        QVERIFY(db_create(file, fields(), password()));
        QVERIFY(db_open(file, s("数据1"), password(), {2}));
        for (int n = 1; n <= 30; ++n)
            QVERIFY(db_add_record({n, s("病人%1").arg(n % 7), s("病情%1").arg(n)}));
        db_close_all();

        const QByteArray out = runOtherProcess(file, "fill:" + QByteArray::number(QFileInfo(file).size() + spare));
        QVERIFY2(out.startsWith("added:"), out.constData());
        const int added = out.mid(6).toInt();

        QVERIFY(db_open(file, s("数据1"), password(), {2}));
        QCOMPARE(db_get_record_count(), 30 + added);
        for (int k = 0; k < 7; ++k) {
            const QString name = s("病人%1").arg(k);
            QVERIFY(find_loop::sameRows(db_select_equal(2, name), find_loop::rows(2, name, 3)));
            db_first_record();
            QCOMPARE(db_find_equal(2, name), !find_loop::rows(2, name, 3).isEmpty());
        }
        db_close_all();
        QCOMPARE(integrityOf(file), QByteArray("ok"));
    }

    void aFullDiskLeavesNoDatabaseOrAWholeOne_data()
    {
        QTest::addColumn<int>("bytes");
        for (int bytes : {0, 512, 1024, 2048, 3072, 4096, 6144, 8192, 1 << 20})
            QTest::newRow(qPrintable(QStringLiteral("%1 bytes").arg(bytes))) << bytes;
    }

    void aFullDiskLeavesNoDatabaseOrAWholeOne()
    {
        QFETCH(int, bytes);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(s("处方.edb"));
        const QByteArray result = runOtherProcess(file, "create:" + QByteArray::number(bytes));
        if (result == "created") {
            QVERIFY(!db_open(file, s("数据10"), QString()));
            QVERIFY(db_open(file, s("数据10"), password()));
            QCOMPARE(db_get_record_count(), 0);
        } else {
            QCOMPARE(result, QByteArray("failed"));
            QVERIFY(!QFileInfo::exists(file));
            // With space again, the file is made.
            db_remove_leftovers(file);
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
            QVERIFY(db_create(file, fields(), password()));
            QVERIFY(db_open(file, s("数据10"), password()));
        }
        if (bytes >= (1 << 20))
            QCOMPARE(result, QByteArray("created"));
        if (bytes <= 1024)
            QCOMPARE(result, QByteArray("failed"));
    }
};

int main(int argc, char** argv)
{
    const QByteArray otherFile = qgetenv(kFileVariable);
    if (!otherFile.isEmpty())
        runOther(QString::fromLocal8Bit(otherFile), qgetenv(kRoleVariable));
    QCoreApplication app(argc, argv);
    TestRecordDbProcesses test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_recorddb_processes.moc"
