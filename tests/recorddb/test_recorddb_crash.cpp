// A process killed (SIGKILL) in the middle of many writes leaves a database
// that opens with its password, whose every record is whole, and which holds
// every write that was reported done.
//
// The test program runs itself as the writer: with QM_RECORDDB_CRASH_WRITER
// set to a database file it writes until it is killed, printing one line per
// finished operation.
#include "recorddb/recorddb.h"

#include <QCoreApplication>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>

#include <cstdio>

using namespace recorddb;

namespace {

const char* const kWriterVariable = "QM_RECORDDB_CRASH_WRITER";
const char* const kModeVariable = "QM_RECORDDB_CRASH_MODE";

QString s(const char* utf8) { return QString::fromUtf8(utf8); }

QString password() { return s("崩溃测试#口令@2024!"); }

const QList<FieldDef>& fields()
{
    static const QList<FieldDef> list = {
        {s("编号"), FieldType::Integer, 0},
        {s("版本"), FieldType::Integer, 0},
        {s("标签"), FieldType::Text, 50},
        {s("内容"), FieldType::Memo, 0},
        {s("时间"), FieldType::DateTime, 0},
    };
    return list;
}

// Every field of a record follows from its id and version, so a record
// written in part shows as a mismatch.
QVariantList recordOf(int id, int version)
{
    const QString label = s("病例%1-%2").arg(id).arg(version);
    return {id, version, label, label.repeated(50 * (version % 20 + 1)),
            QDateTime(QDate(2024, 1, 1), QTime(0, 0)).addSecs(qint64(id) * 3600 + version)};
}

// Records whose id is a multiple of five are the only ones ever marked and
// purged; the others must all survive.
bool purgeable(int id) { return id % 5 == 0; }

void report(const char* line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Writes without end in one of three ways, each spending its time in one
// kind of write so that the kill lands inside one: adding records,
// modifying records, or marking and purging records.
[[noreturn]] void runWriter(const QString& file, const QByteArray& mode)
{
    if (!db_open(file, s("数据"), password(), {3})) {
        report("cannot open");
        std::_Exit(2);
    }
    int nextId = 1;
    for (int n = 1; n <= db_get_record_count(); ++n) {
        db_go_to(n);
        nextId = std::max(nextId, db_read(1).toInt() + 1);
    }
    QRandomGenerator random{quint32(nextId)};
    char line[64];
    auto add = [&] {
        const int id = nextId++;
        if (!db_add_record(recordOf(id, 0)))
            std::_Exit(3);
        std::snprintf(line, sizeof line, "add %d", id);
        report(line);
    };
    for (int op = 0; op < 1'000'000; ++op) {
        if (mode == "add" || db_get_record_count() < 20) {
            add();
        } else if (mode == "modify") {
            db_go_to(1 + int(random.bounded(quint32(db_get_record_count()))));
            const int id = db_read(1).toInt();
            const int version = db_read(2).toInt() + 1;
            if (!db_modify_record(recordOf(id, version)))
                std::_Exit(3);
            std::snprintf(line, sizeof line, "mod %d %d", id, version);
            report(line);
        } else {
            add();
            // Marked by the label's index (the record just added, when it
            // is one to purge and its id even) or by a condition over every
            // record.
            const int id = nextId - 1;
            const bool marked = purgeable(id) && id % 2 == 0
                ? db_delete_equal(3, recordOf(id, 0)[2].toString())
                : db_delete([](const Record& r) { return purgeable(r.integer(1)); });
            if (!marked || !db_purge_deleted())
                std::_Exit(3);
            report("purge");
        }
    }
    std::_Exit(0);
}

}  // namespace

class TestRecordDbCrash : public QObject {
    Q_OBJECT

private slots:
    void killedWriterLeavesWholeRecords_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<QList<int>>("killAfter");  // finished operations before each kill
        const QList<int> kills = {40, 73, 110, 151, 199};
        QTest::newRow("while adding") << QByteArray("add") << kills;
        QTest::newRow("while modifying") << QByteArray("modify") << kills;
        QTest::newRow("while purging") << QByteArray("purge") << kills;
    }

    void killedWriterLeavesWholeRecords()
    {
        QFETCH(QByteArray, mode);
        QFETCH(QList<int>, killAfter);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(s("病例信息.edb"));
        QVERIFY(db_create(file, fields()));
        QVERIFY(db_open(file, s("数据"), QString()));
        QVERIFY(db_set_password(password()));
        db_close_all();

        QSet<int> added;
        QHash<int, int> versions;  // last version reported for an id
        for (int round = 0; round < killAfter.size(); ++round) {
            QProcess writer;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QString::fromLatin1(kWriterVariable), file);
            env.insert(QString::fromLatin1(kModeVariable), QString::fromLatin1(mode));
            writer.setProcessEnvironment(env);
            writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            writer.start(QCoreApplication::applicationFilePath(), {});
            QVERIFY(writer.waitForStarted());

            int finished = 0;
            QByteArray pending;
            auto take = [&](const QByteArray& bytes) {
                pending += bytes;
                qsizetype end;
                while ((end = pending.indexOf('\n')) >= 0) {
                    const QList<QByteArray> words = pending.left(end).split(' ');
                    pending.remove(0, end + 1);
                    ++finished;
                    if (words[0] == "add")
                        added.insert(words[1].toInt());
                    else if (words[0] == "mod")
                        versions[words[1].toInt()] = words[2].toInt();
                    else if (words[0] != "purge")
                        QFAIL(words[0].constData());
                }
            };
            while (finished < killAfter[round]) {
                if (writer.bytesAvailable() == 0 && !writer.waitForReadyRead(60000))
                    QFAIL(qPrintable(QStringLiteral("the writer stopped by itself, exit code %1: %2")
                                         .arg(writer.exitCode())
                                         .arg(QString::fromUtf8(pending))));
                take(writer.readAllStandardOutput());
            }
            // The writer prints right after an operation ends, so a kill
            // sent at once would always land at the start of the next one.
            // A random delay spreads the kills over whole operations.
            QThread::usleep(QRandomGenerator::global()->bounded(6000));
            writer.kill();   // SIGKILL
            QVERIFY(writer.waitForFinished(60000));
            QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
            take(writer.readAllStandardOutput());

            QVERIFY(db_open(file, s("数据"), password()));
            QSet<int> present;
            int previousId = 0;
            for (int n = 1; n <= db_get_record_count(); ++n) {
                QVERIFY(db_go_to(n));
                const int id = db_read(1).toInt();
                const int version = db_read(2).toInt();
                const QVariantList expected = recordOf(id, version);
                for (int f = 1; f <= expected.size(); ++f)
                    QVERIFY2(db_read(f) == expected[f - 1], qPrintable(QStringLiteral("record %1 field %2").arg(n).arg(f)));
                // Records keep the order in which they were added.
                QVERIFY2(id > previousId, "a record appears twice or out of order");
                previousId = id;
                present.insert(id);
                QVERIFY(version >= versions.value(id));
            }
            for (int id : std::as_const(added))
                if (!purgeable(id))
                    QVERIFY2(present.contains(id), qPrintable(QStringLiteral("record %1 was lost").arg(id)));
            db_close_all();
        }
    }
};

int main(int argc, char** argv)
{
    const QByteArray writerFile = qgetenv(kWriterVariable);
    if (!writerFile.isEmpty())
        runWriter(QString::fromLocal8Bit(writerFile), qgetenv(kModeVariable));
    QCoreApplication app(argc, argv);
    TestRecordDbCrash test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_recorddb_crash.moc"
