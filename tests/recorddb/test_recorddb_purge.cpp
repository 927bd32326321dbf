// Deleting and purging: after every purge each record number names the
// record that a purge which copies the remaining records in order into
// numbers 1..N gives it (a model of that kept here, checked with the
// programs' own find loop), the equal-text searches and the runs read side
// by side agree with it, and a purge writes what the removed records cost:
// the file does not grow, and the bytes written do not follow the records
// kept.
#include "earlier_files.h"
#include "find_loop.h"
#include "one_field_of_each_type.h"
#include "recorddb/recorddb.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <map>

using namespace recorddb;

namespace {

QString s(const char* utf8) { return QString::fromUtf8(utf8); }

const QString kAlias = QStringLiteral("数据2");
const QString kPassword = QStringLiteral("删除测试#口令");

const QList<FieldDef>& fields() { return test_fields::oneOfEachType(); }
constexpr int kFieldCount = test_fields::kOneOfEachTypeCount;

// Each record carries its id in its memo; its 病例号 groups it with others.
QVariantList valuesOf(int id, int groups)
{
    return {s("BL%1").arg(id % groups, 3, 10, QLatin1Char('0')), s("病情%1").arg(id), id,
            QDateTime(QDate(2024, 3, 5), QTime(9, 7, 0)).addSecs(id)};
}

// What the records are after each step, as the purge that copied the
// remaining records in record order into a fresh table left them: a list
// in record order, record n at index n - 1.
struct Model {
    struct Entry {
        QVariantList values;
        bool marked = false;
    };
    QList<Entry> records;

    void add(const QVariantList& values) { records.append({values, false}); }
    void markWhere(int field, const QString& text)
    {
        for (Entry& e : records)
            if (e.values[field - 1].toString() == text)
                e.marked = true;
    }
    void purge()
    {
        QList<Entry> kept;
        for (const Entry& e : std::as_const(records))
            if (!e.marked)
                kept.append(e);
        records = kept;
    }
};

// Compares the open database with the model record by record, through
// every way of reading: going to each number, the find loop, the
// equal-text searches and the runs read side by side.
void compareWithModel(const Model& model, int groups)
{
    QCOMPARE(db_get_record_count(), int(model.records.size()));
    for (int n = 1; n <= model.records.size(); ++n) {
        QVERIFY(db_go_to(n));
        QCOMPARE(db_get_record_number(), n);
        QCOMPARE(db_is_deleted(), model.records[n - 1].marked);
        for (int f = 1; f <= kFieldCount; ++f)
            QVERIFY2(db_read(f) == model.records[n - 1].values[f - 1],
                     qPrintable(QStringLiteral("record %1 field %2").arg(n).arg(f)));
    }
    QVERIFY(!db_go_to(int(model.records.size()) + 1));

    // The find loop, from record 1, gives each record its number.
    db_first_record();
    for (int n = 1; n <= model.records.size(); ++n) {
        const int id = model.records[n - 1].values[2].toInt();
        QVERIFY(db_find([id](const Record& r) { return r.integer(3) == id; }));
        QCOMPARE(db_get_record_number(), n);
        db_first_record();
    }

    // The searches by index answer as the find loop does.
    for (int g = 0; g < groups; ++g) {
        const QString key = s("BL%1").arg(g, 3, 10, QLatin1Char('0'));
        const QList<RecordRow> loop = find_loop::rows(1, key, kFieldCount);
        const QList<RecordRow> selected = db_select_equal(1, key);
        QVERIFY2(find_loop::sameRows(selected, loop),
                 qPrintable(find_loop::numbers(selected) + QStringLiteral(" / ") + find_loop::numbers(loop)));
        db_first_record();
        for (const RecordRow& row : loop) {
            QVERIFY(db_find_equal(1, key));
            QCOMPARE(db_get_record_number(), row.number);
            if (row.number < db_get_record_count())
                db_go_to(row.number + 1);
        }
    }

    // Read in runs side by side: each record once, under its number.
    QMutex mutex;
    std::map<int, int> idOf;
    QVERIFY(db_read_all(4, [&](int, const Record& r) {
        QMutexLocker lock(&mutex);
        idOf[r.number()] = r.integer(3);
    }));
    QCOMPARE(int(idOf.size()), int(model.records.size()));
    int n = 1;
    for (const auto& [number, id] : idOf) {
        QCOMPARE(number, n);
        QCOMPARE(id, model.records[n - 1].values[2].toInt());
        ++n;
    }
}

// Bytes this process has handed to write calls so far.
qint64 bytesWritten()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

}  // namespace

class TestRecordDbPurge : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString file_;

    void makeDatabase(int records, int groups, Model& model)
    {
        file_ = dir_.filePath(s("病例信息%1.edb").arg(QRandomGenerator::global()->generate()));
        QVERIFY(db_create(file_, fields(), kPassword));
        QVERIFY(db_open(file_, kAlias, kPassword, {1, 2}));
        for (int id = 1; id <= records; ++id) {
            QVERIFY(db_add_record(valuesOf(id, groups)));
            model.add(valuesOf(id, groups));
        }
    }

private slots:
    void cleanup() { db_close_all(); }

    // Which groups go in each purge, over 12 records in groups by id % 4
    // (group 1: 1 5 9, group 0: 4 8 12) and 10 records by id % 10 (each
    // one record: group 1 is record 1, group 0 record 10).
    void purgeKeepsTheNumbersInOrder_data()
    {
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("groups");
        QTest::addColumn<QStringList>("purges");  // groups marked before each purge, "+" adds two records
        QTest::newRow("the first record") << 10 << 10 << QStringList{"1"};
        QTest::newRow("a middle record") << 10 << 10 << QStringList{"5"};
        QTest::newRow("the last record") << 10 << 10 << QStringList{"0"};
        QTest::newRow("every record") << 12 << 1 << QStringList{"0"};
        QTest::newRow("every record, then added again") << 12 << 1 << QStringList{"0", "+", "0"};
        QTest::newRow("spread, first and last included") << 12 << 4 << QStringList{"1", "0"};
        QTest::newRow("one after another, adding between")
            << 12 << 4 << QStringList{"2", "+", "3", "+", "1", "+", "0"};
        QTest::newRow("the last ones, then added after them") << 10 << 10 << QStringList{"9", "0", "+", "8", "+"};
        QTest::newRow("the first ones, then the new last") << 10 << 10 << QStringList{"1", "2", "+", "1"};
        QTest::newRow("nothing marked") << 10 << 10 << QStringList{"none"};
    }

    void purgeKeepsTheNumbersInOrder()
    {
        QFETCH(int, records);
        QFETCH(int, groups);
        QFETCH(QStringList, purges);
        Model model;
        makeDatabase(records, groups, model);
        int nextId = records + 1;
        for (const QString& step : std::as_const(purges)) {
            if (step == QLatin1String("+")) {
                for (int i = 0; i < 2; ++i, ++nextId) {
                    QVERIFY(db_add_record(valuesOf(nextId, groups)));
                    model.add(valuesOf(nextId, groups));
                    QCOMPARE(db_get_record_number(), int(model.records.size()));
                }
            } else {
                const QString key = s("BL%1").arg(step.toInt(), 3, 10, QLatin1Char('0'));
                if (step != QLatin1String("none")) {
                    QVERIFY(db_delete_equal(1, key));
                    model.markWhere(1, key);
                }
                QVERIFY(db_go_to(db_get_record_count()));
                QVERIFY(db_purge_deleted());
                model.purge();
                QCOMPARE(db_get_record_number(), model.records.isEmpty() ? 0 : 1);
            }
            compareWithModel(model, groups);
            if (QTest::currentTestFailed())
                return;
        }
        // The numbers are the file's, not this session's.
        db_close_all();
        QVERIFY(db_open(file_, kAlias, kPassword, {1, 2}));
        compareWithModel(model, groups);
        // A change of password carries them into the new file.
        QVERIFY(db_set_password(kPassword + s("新")));
        compareWithModel(model, groups);
        db_close_all();
        QVERIFY(db_open(file_, kAlias, kPassword + s("新"), {1, 2}));
        compareWithModel(model, groups);
        QVERIFY(db_clear());
        QCOMPARE(db_get_record_count(), 0);
        QVERIFY(db_add_record(valuesOf(1, groups)));
        QCOMPARE(db_get_record_number(), 1);
        QCOMPARE(db_read(3).toInt(), 1);
    }

    // Many purges of random records, marked each way, interleaved with
    // adds, writes and reads, against the model.
    void randomPurgesAgreeWithTheModel()
    {
        Model model;
        const int groups = 7;
        makeDatabase(60, groups, model);
        QRandomGenerator random(20261217);
        int nextId = 61;
        for (int round = 0; round < 25; ++round) {
            // Marks: a group by its index, a condition, the current record.
            const int how = int(random.bounded(3u));
            const int count = db_get_record_count();
            if (how == 0) {
                const QString key = s("BL%1").arg(int(random.bounded(quint32(groups))), 3, 10, QLatin1Char('0'));
                QVERIFY(db_delete_equal(1, key));
                model.markWhere(1, key);
            } else if (how == 1 && count > 0) {
                const int id = model.records[int(random.bounded(quint32(count)))].values[2].toInt();
                QVERIFY(db_delete([id](const Record& r) { return r.integer(3) == id || r.integer(3) % 11 == id % 11; }));
                for (Model::Entry& e : model.records)
                    if (e.values[2].toInt() == id || e.values[2].toInt() % 11 == id % 11)
                        e.marked = true;
            } else if (count > 0) {
                const int n = 1 + int(random.bounded(quint32(count)));
                QVERIFY(db_go_to(n));
                QVERIFY(db_delete());
                model.records[n - 1].marked = true;
            }
            if (random.bounded(2u)) {
                QVERIFY(db_purge_deleted());
                model.purge();
            }
            for (int i = int(random.bounded(6u)); i > 0; --i, ++nextId) {
                QVERIFY(db_add_record(valuesOf(nextId, groups)));
                model.add(valuesOf(nextId, groups));
            }
            if (!model.records.isEmpty()) {
                // A write lands on the record of the number gone to.
                const int n = 1 + int(random.bounded(quint32(model.records.size())));
                QVERIFY(db_go_to(n));
                const QString memo = s("改%1").arg(round);
                QVERIFY(db_write(2, memo));
                model.records[n - 1].values[1] = memo;
            }
            compareWithModel(model, groups);
            if (QTest::currentTestFailed())
                return;
        }
    }

    // A purge writes what the removed records cost: one visit removed from
    // a file of 250 or of 1,500 writes about as much either way, far less
    // than the file, and the file does not grow.
    void aPurgeWritesWhatTheRemovedRecordsCost()
    {
        qint64 written[2] = {0, 0};
        const int sizes[2] = {250, 1500};
        for (int i = 0; i < 2; ++i) {
            Model model;
            makeDatabase(0, 1, model);
            // Rows of about 1.2 KB, as visits are.
            const QString longText = s("主诉：咳嗽三天，").repeated(50);
            for (int id = 1; id <= sizes[i]; ++id) {
                QVariantList v = valuesOf(id, sizes[i]);
                v[1] = longText + QString::number(id);
                QVERIFY(db_add_record(v));
            }
            db_close_all();
            QVERIFY(db_open(file_, kAlias, kPassword, {1, 2}));
            // A file that has never freed a page grows by the marked
            // record's own pages at its first delete: the mark rewrites the
            // record before its old pages are free (they are used again
            // afterwards).  Nothing more.
            const QString first = s("BL%1").arg(sizes[i] / 3, 3, 10, QLatin1Char('0'));
            const qint64 sizeAtFirst = QFileInfo(file_).size();
            QVERIFY(db_delete_equal(1, first) && db_purge_deleted());
            QVERIFY2(QFileInfo(file_).size() <= sizeAtFirst + 4 * 1024, "the first delete grew the file by more than its record");

            const qint64 sizeBefore = QFileInfo(file_).size();
            // The patient's one visit, in the middle of the file.
            const QString key = s("BL%1").arg(sizes[i] / 2, 3, 10, QLatin1Char('0'));
            QCOMPARE(db_select_equal(1, key).size(), 1);
            const qint64 before = bytesWritten();
            QVERIFY(before >= 0);
            QVERIFY(db_delete_equal(1, key));
            QVERIFY(db_purge_deleted());
            written[i] = bytesWritten() - before;
            const qint64 sizeAfter = QFileInfo(file_).size();
            qInfo("%d records, file %lld bytes: the delete wrote %lld bytes, file after %lld", sizes[i],
                  sizeBefore, written[i], sizeAfter);
            QVERIFY2(sizeAfter <= sizeBefore, "the file grew from a delete");
            QVERIFY2(written[i] < sizeBefore / 8, "the delete wrote as much as the file holds");
            QCOMPARE(db_get_record_count(), sizes[i] - 2);
            QVERIFY(db_select_equal(1, key).isEmpty());
            db_close_all();
        }
        QVERIFY2(written[1] < 2 * written[0] + 64 * 1024, "the bytes written follow the records kept");
    }

    // A file written before marks were kept in an index (keys 1..N, no
    // index of marked rows, a record marked but never purged) gains the
    // index at open and purges that record too.
    void anOlderFileGainsTheIndexOfMarks()
    {
        Model model;
        makeDatabase(8, 4, model);
        QVERIFY(db_go_to(3));
        QVERIFY(db_delete());
        model.records[2].marked = true;
        db_close_all();
        const QString error =
            testing_support::leaveAsEarlierVersion(file_, kPassword, testing_support::EarlierVersion::FieldIndexes);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(db_open(file_, kAlias, kPassword, {1, 2}));
        compareWithModel(model, 4);
        QVERIFY(db_delete_equal(1, s("BL001")));
        model.markWhere(1, s("BL001"));
        QVERIFY(db_purge_deleted());
        model.purge();
        compareWithModel(model, 4);
        db_close_all();
        QVERIFY(testing_support::schemaOf(file_, kPassword).contains(QStringLiteral("index records_marked")));
    }
};

QTEST_GUILESS_MAIN(TestRecordDbPurge)
#include "test_recorddb_purge.moc"
