// A restore from a backup archive, killed at random moments, never leaves
// the clinic's data part-restored or lost: after each kill the next start of
// the real program shows the data of before the restore or the archive's,
// each whole, and leaves nothing of the restore behind.
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include "backup/restore.h"
#include "databases.h"
#include "globals.h"
#include "killed_work.h"
#include "zip/zip.h"

namespace {

const QString kProgram = QStringLiteral("qm病例管理系统");
const QString kMainTitle = QStringLiteral("qm病例管理系统");
const QString kPhysicianRequestTitle = QStringLiteral("提示");

}  // namespace

class TestE2eRestoreKilled : public QObject {
    Q_OBJECT

    QTemporaryDir run_;
    QTemporaryDir seed_;   // the data of before, and the archive
    QTemporaryDir home_;   // the trash of the programs started here
    e2e::Counts before_, archived_;
    std::unique_ptr<e2e::XWindows> x_;

    QString at(const QString& relative) const { return run_.path() + QStringLiteral("/") + relative; }
    QString archive() const { return seed_.path() + QStringLiteral("/备份.zip"); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = e2e::RunDirectory::environment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), home_.path());
        return env;
    }

    // What restores left in the data folder (or, made by earlier versions,
    // beside it): staging folders, ready or not, relative to the run
    // directory.
    QStringList restoreFolders(const QString& prefix = QStringLiteral(".qm-*restore-*")) const
    {
        QStringList found;
        for (const QString& folder : {QString(), QStringLiteral("病例数据/")})
            for (const QString& name : QDir(at(folder)).entryList({prefix}, QDir::AllEntries | QDir::Hidden))
                found << folder + name;
        return found;
    }

    // The data of before in the data folder, and nothing of a restore in it.
    void putBackTheDataOfBefore()
    {
        for (const QString& name : restoreFolders())
            QVERIFY(QDir(at(name)).removeRecursively());
        QDir data(at(QStringLiteral("病例数据")));
        for (const QString& name : data.entryList(QDir::Files | QDir::Hidden))
            QVERIFY(data.remove(name));
        for (const QString& file : e2e::kDataFiles)
            QVERIFY(e2e::copyFile(seed_.path() + QStringLiteral("/病例数据/") + file, data.filePath(file)));
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X display: scripts/test.sh starts Xvfb and sets DISPLAY");
        QVERIFY(run_.isValid() && seed_.isValid() && home_.isValid());
        e2e::openDisplayAndLayOut(x_, QStringLiteral(QM_BUILD_RUN_DIR "/") + kProgram, run_.path());
        if (QTest::currentTestFailed())
            return;

        e2e::useRunDirectory(run_.path());

        // The archive's data: a backup made earlier.
        open_record_databases();
        e2e::addRecords(QStringLiteral("李医生"), QStringLiteral("2025"), 12, 10);
        recorddb::db_close_all();
        QCOMPARE(zip::zip_compress(at(QStringLiteral("病例数据")), archive()), 1);
        archived_ = {12, 120, 1};

        // The data of before the restore: other records in files made anew.
        for (const QString& file : e2e::kDataFiles)
            QVERIFY(QFile::remove(at(QStringLiteral("病例数据/") + file)));
        create_missing_record_databases();
        open_record_databases();
        e2e::addRecords(QStringLiteral("张医生"), QStringLiteral("2026"), 30, 20);
        recorddb::db_close_all();
        QVERIFY(QDir().mkpath(seed_.path() + QStringLiteral("/病例数据")));
        for (const QString& file : e2e::kDataFiles)
            QVERIFY(QFile::copy(at(QStringLiteral("病例数据/") + file), seed_.path() + QStringLiteral("/病例数据/") + file));
        before_ = {30, 600, 1};
        QCOMPARE(e2e::countsOnDisk(at(QStringLiteral("病例数据"))).text(), before_.text());
    }

    void killedRestoresLeaveTheDataOfBeforeOrTheArchives()
    {
        const QStringList probeArguments = {run_.path(), archive()};
        // How long an uncut restore takes from the word to begin to the end
        // of the probe: the kills are spread over that time and a quarter more.
        putBackTheDataOfBefore();
        qint64 restoreUs = 0;
        e2e::timeUncutRun(QStringLiteral(QM_RESTORE_PROBE), probeArguments, environment(), &restoreUs);
        QCOMPARE(e2e::countsOnDisk(at(QStringLiteral("病例数据"))).text(), archived_.text());
        QCOMPARE(restoreFolders(), QStringList());
        const qint64 latestUs = std::max<qint64>(restoreUs * 5 / 4, 1000);

        // The files move in during the last few milliseconds of a restore:
        // enough kills that some land there.
        constexpr int kKills = 40;
        int untouched = 0, restored = 0, finishedAtNextStart = 0;
        for (int round = 0; round < kKills; ++round) {
            putBackTheDataOfBefore();
            e2e::killedRun(QStringLiteral(QM_RESTORE_PROBE), probeArguments, environment(), latestUs);
            const bool ready = !restoreFolders(backup::kRestoreReadyPrefix + QLatin1Char('*')).isEmpty();

            // The next start: the main window over the data of before or the
            // archive's, whole, and nothing of the restore left.
            const QString shown = e2e::nextStart(*x_, at(kProgram), run_.path(), {kMainTitle, kPhysicianRequestTitle},
                                                 environment());
            const e2e::Counts after = e2e::countsOnDisk(at(QStringLiteral("病例数据")));
            const QString where = QStringLiteral("round %1%2: next start showed %3 over %4")
                                      .arg(round)
                                      .arg(ready ? QStringLiteral(" (ready)") : QString(), shown, after.text());
            QVERIFY2(shown == kMainTitle, qPrintable(where));
            QVERIFY2(after == before_ || after == archived_, qPrintable(where));
            QVERIFY2(restoreFolders().isEmpty(), qPrintable(where + QStringLiteral("; left ") + restoreFolders().join(u' ')));
            if (ready)
                ++finishedAtNextStart;
            else
                ++(after == before_ ? untouched : restored);
        }
        qInfo("%d restores of %d patients over %d killed up to %lld ms after the word to begin: %d untouched, "
              "%d restored, %d finished by the next start; none left the data part-restored",
              kKills, archived_.patients, before_.patients, latestUs / 1000, untouched, restored, finishedAtNextStart);
    }
};

QTEST_MAIN(TestE2eRestoreKilled)
#include "test_e2e_restore_killed.moc"
