// The first start after an update on data kept by an earlier version (no
// index at all, neither those of the searched fields nor that of the marked
// records), killed at random moments while its notice shows and the
// indexes are made: every database it leaves opens with the password and
// holds all its records, and the next start shows the notice again when the
// indexes are still missing, and reaches the main window with them made.
#include <sqlite3.h>

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include "databases.h"
#include "earlier_files.h"
#include "globals.h"
#include "killed_work.h"

namespace {

const QString kProgram = QStringLiteral("qm病例管理系统");
const QString kMainTitle = QStringLiteral("qm病例管理系统");
const QString kNoticeTitle = QStringLiteral("正在准备病例数据");
constexpr int kPatients = 4000;
constexpr int kVisits = 40000;

// Rows added as an earlier version kept them, in one transaction through a
// connection of its own with the key: through the facility each would be
// a flushed transaction of its own.
void addRowsWithoutIndexes(const QString& file, const QByteArray& sql)
{
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    const QByteArray key = build_settings::database_password().toUtf8();
    sqlite3_key(db, key.constData(), int(key.size()));
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.constData(), nullptr, nullptr, &error);
    const QString message = QString::fromUtf8(error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
    QVERIFY2(rc == SQLITE_OK, qPrintable(message));
}

// Whether a database (or only the visits, the file whose indexes take the
// notice's whole time) still lacks an index.
bool indexesToBuild(bool visitsOnly = false)
{
    for (const databases::Spec& spec : databases::all()) {
        if (visitsOnly && spec.file != QStringLiteral("病例信息.edb"))
            continue;
        if (recorddb::db_indexes_to_build(databases::path_of(spec), build_settings::database_password(), spec.indexed))
            return true;
    }
    return false;
}

}  // namespace

class TestE2eIndexBuildKilled : public QObject {
    Q_OBJECT

    QTemporaryDir run_;
    QTemporaryDir kept_;  // the data folder as the earlier version left it
    std::unique_ptr<e2e::XWindows> x_;

    QString at(const QString& relative) const { return run_.path() + QStringLiteral("/") + relative; }

    void putBackTheKeptData()
    {
        for (const QString& file : e2e::kDataFiles)
            QVERIFY(e2e::copyFile(kept_.path() + QStringLiteral("/") + file, at(QStringLiteral("病例数据/") + file)));
    }

    // Starts the program and waits for its notice; the milliseconds from
    // the notice to the main window when `untilMain`, else the process is
    // left running.  -1 when no notice showed.
    qint64 startUntilNotice(QProcess& p)
    {
        p.setProcessEnvironment(e2e::RunDirectory::environment());
        p.setWorkingDirectory(run_.path());
        p.start(at(kProgram), {});
        const QString shown = e2e::wait_for_window(*x_, p, {kNoticeTitle, kMainTitle}, 60000);
        return shown == kNoticeTitle ? 0 : -1;
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X display: scripts/test.sh starts Xvfb and sets DISPLAY");
        QVERIFY(run_.isValid() && kept_.isValid());
        e2e::openDisplayAndLayOut(x_, QStringLiteral(QM_BUILD_RUN_DIR "/") + kProgram, run_.path());
        if (QTest::currentTestFailed())
            return;
        e2e::useRunDirectory(run_.path());
        recorddb::db_close_all();
        // One physician, the patients and about 50 MB of visits.
        addRowsWithoutIndexes(at(QStringLiteral("病例数据/医师信息.edb")),
            "INSERT INTO records(recno, deleted, f1, f2, f3, f4, f5, f6) VALUES(1, 0, '张医生', 0, '13800000000', '01', '', '')");
        addRowsWithoutIndexes(at(QStringLiteral("病例数据/个人信息.edb")),
            "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < " + QByteArray::number(kPatients) + ") "
            "INSERT INTO records(recno, deleted, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11) "
            "SELECT x, 0, '患者' || x, x % 2, 40, '汉族', 1, '1380000' || x, '', '', '', 'BL' || x, '感冒' FROM n");
        addRowsWithoutIndexes(at(QStringLiteral("病例数据/病例信息.edb")),
            "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < " + QByteArray::number(kVisits) + ") "
            "INSERT INTO records(recno, deleted, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14) "
            "SELECT x, 0, 'ZL' || x, hex(randomblob(300)), hex(randomblob(200)), '', '', '感冒', '', '', '', '', "
            "'张医生', '2026-03-05 09:30:00', 'BL' || (1 + x % " + QByteArray::number(kPatients) + "), 40 FROM n");
        for (const QString& file : e2e::kDataFiles) {
            const QString error = testing_support::leaveAsEarlierVersion(
                at(QStringLiteral("病例数据/") + file), build_settings::database_password(),
                testing_support::EarlierVersion::NoIndexes);
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QVERIFY(QFile::copy(at(QStringLiteral("病例数据/") + file), kept_.path() + QStringLiteral("/") + file));
        }
        QVERIFY(indexesToBuild());
        QCOMPARE(e2e::countsOnDisk(at(QStringLiteral("病例数据"))).text(),
                 (e2e::Counts{kPatients, kVisits, 1}).text());
    }

    void killedIndexBuildsNeverStopTheNextStart()
    {
        // How long an uncut start shows its notice: the kills are spread over
        // that time and a quarter more, from the moment the notice shows.
        putBackTheKeptData();
        qint64 noticeMs = 0;
        {
            QProcess p;
            QVERIFY(startUntilNotice(p) == 0);
            QElapsedTimer clock;
            clock.start();
            QCOMPARE(e2e::wait_for_window(*x_, p, {kMainTitle}, 60000), kMainTitle);
            noticeMs = clock.elapsed();
            e2e::end(p);
        }
        QVERIFY(!indexesToBuild());
        const qint64 latestUs = std::max<qint64>(noticeMs * 1250, 1000);

        constexpr int kKills = 20;
        int stillToBuild = 0, built = 0;
        for (int round = 0; round < kKills; ++round) {
            putBackTheKeptData();
            {
                QProcess cut;
                QVERIFY2(startUntilNotice(cut) == 0, qPrintable(QStringLiteral("round %1: no notice").arg(round)));
                QThread::usleep(quint64(QRandomGenerator::global()->bounded(latestUs)));
                e2e::end(cut);
            }
            // Every database whole, with all its records.
            const QString where = QStringLiteral("round %1").arg(round);
            QVERIFY2(e2e::countsOnDisk(at(QStringLiteral("病例数据"))) == (e2e::Counts{kPatients, kVisits, 1}),
                     qPrintable(where));
            const bool missing = indexesToBuild();
            const bool visitsMissing = indexesToBuild(true);
            ++(missing ? stillToBuild : built);
            // The next start: the notice again while the visits' indexes are
            // missing (a build as long as an uncut start's), none when nothing
            // is; then the main window, and the indexes made.  A kill between
            // the files can leave only a small file's index to make: its
            // notice may come and go between two looks at the screen.
            QProcess next;
            const qint64 notice = startUntilNotice(next);
            if (visitsMissing)
                QVERIFY2(notice == 0, qPrintable(where + QStringLiteral(": no notice while the visits lack their indexes")));
            else if (!missing)
                QVERIFY2(notice != 0, qPrintable(where + QStringLiteral(": a notice with nothing to make")));
            QCOMPARE(e2e::wait_for_window(*x_, next, {kMainTitle}, 60000), kMainTitle);
            e2e::end(next);
            QVERIFY2(!indexesToBuild(), qPrintable(where));
            QVERIFY2(e2e::countsOnDisk(at(QStringLiteral("病例数据"))) == (e2e::Counts{kPatients, kVisits, 1}),
                     qPrintable(where));
            for (const QString& name : QDir(at(QStringLiteral("病例数据"))).entryList(QDir::Files | QDir::Hidden))
                QVERIFY2(name.endsWith(QStringLiteral(".edb")), qPrintable(where + u' ' + name));
        }
        qInfo("%d starts killed up to %lld ms after their notice showed (an uncut one showed it %lld ms): indexes still "
              "to make %d times, made %d times; every database whole, and every next start reached the main window",
              kKills, latestUs / 1000, noticeMs, stillToBuild, built);
        QVERIFY(stillToBuild > 0);
    }
};

QTEST_MAIN(TestE2eIndexBuildKilled)
#include "test_e2e_index_build_killed.moc"
