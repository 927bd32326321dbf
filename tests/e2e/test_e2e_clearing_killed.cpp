// Clearing all data, killed at random moments, never leaves the next start
// listing no patients over visits still stored: each kill leaves the three
// databases untouched, cleared, or marked for the next start to finish the
// clearing, and the next start of the real program shows either the whole
// data or none of it.
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include "backup/clearing.h"
#include "databases.h"
#include "globals.h"
#include "killed_work.h"

namespace {

const QString kProgram = QStringLiteral("qm病例管理系统");
const QString kMainTitle = QStringLiteral("qm病例管理系统");
const QString kPhysicianRequestTitle = QStringLiteral("提示");
constexpr int kPatients = 40;
constexpr int kVisitsPerPatient = 50;

using e2e::Counts;
using e2e::kDataFiles;

}  // namespace

class TestE2eClearingKilled : public QObject {
    Q_OBJECT

    QTemporaryDir run_;
    QTemporaryDir seed_;
    Counts seeded_;
    std::unique_ptr<e2e::XWindows> x_;

    QString at(const QString& relative) const { return run_.path() + QStringLiteral("/") + relative; }

    Counts countsOnDisk() const { return e2e::countsOnDisk(at(QStringLiteral("病例数据"))); }

    bool markerPresent() const { return QFileInfo::exists(at(backup::kClearingMarker)); }

    QString nextStart() { return e2e::nextStart(*x_, at(kProgram), run_.path(), {kMainTitle, kPhysicianRequestTitle}); }

    void restoreSeed()
    {
        for (const QString& file : kDataFiles)
            QVERIFY(e2e::copyFile(seed_.path() + QStringLiteral("/病例数据/") + file, at(QStringLiteral("病例数据/") + file)));
        QVERIFY(!markerPresent());
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X display: scripts/test.sh starts Xvfb and sets DISPLAY");
        QVERIFY(run_.isValid() && seed_.isValid());
        e2e::openDisplayAndLayOut(x_, QStringLiteral(QM_BUILD_RUN_DIR "/") + kProgram, run_.path());
        if (QTest::currentTestFailed())
            return;

        // The ten databases as a start makes them, then a physician, patients
        // and their visits: the seed every round starts from.
        e2e::useRunDirectory(run_.path());
        open_record_databases();
        e2e::addRecords(QStringLiteral("张医生"), QStringLiteral("2026"), kPatients, kVisitsPerPatient);
        recorddb::db_close_all();
        QVERIFY(QDir().mkpath(seed_.path() + QStringLiteral("/病例数据")));
        for (const QString& file : kDataFiles)
            QVERIFY(QFile::copy(at(QStringLiteral("病例数据/") + file), seed_.path() + QStringLiteral("/病例数据/") + file));
        seeded_ = {kPatients, kPatients * kVisitsPerPatient, 1};
        QCOMPARE(countsOnDisk().text(), seeded_.text());
    }

    void killedClearingsNeverListNoPatientsOverStoredVisits()
    {
        // How long an uncut clearing takes from the word to clear to the end
        // of the probe: the kills are spread over that time and a quarter more.
        restoreSeed();
        qint64 clearingUs = 0;
        e2e::timeUncutRun(QStringLiteral(QM_CLEARING_PROBE), {run_.path()}, e2e::RunDirectory::environment(), &clearingUs);
        QCOMPARE(countsOnDisk().text(), Counts({0, 0, 0}).text());
        QVERIFY(!markerPresent());
        const qint64 latestUs = std::max<qint64>(clearingUs * 5 / 4, 1000);

        constexpr int kKills = 24;
        int untouched = 0, cleared = 0, finishedAtNextStart = 0;
        for (int round = 0; round < kKills; ++round) {
            restoreSeed();
            e2e::killedRun(QStringLiteral(QM_CLEARING_PROBE), {run_.path()}, e2e::RunDirectory::environment(), latestUs);

            // What the kill left: the whole data, none of it, or a clearing
            // marked as under way.
            const Counts left = countsOnDisk();
            const bool marked = markerPresent();
            const QString where = QStringLiteral("round %1: %2%3").arg(round).arg(left.text(),
                                                                                 marked ? QStringLiteral(", marked") : QString());
            QVERIFY2(marked || left == seeded_ || left == Counts({0, 0, 0}), qPrintable(where));

            // The next start: the main window over the whole data, or, with
            // every record gone, the request for a physician.
            const QString shown = nextStart();
            const Counts after = countsOnDisk();
            const QString afterText = where + QStringLiteral("; next start showed ") + shown + QStringLiteral(" over ") + after.text();
            QVERIFY2(!markerPresent(), qPrintable(afterText));
            if (after == seeded_) {
                QVERIFY2(!marked && shown == kMainTitle, qPrintable(afterText));
                ++untouched;
            } else {
                QVERIFY2(after == Counts({0, 0, 0}) && shown == kPhysicianRequestTitle, qPrintable(afterText));
                ++(marked ? finishedAtNextStart : cleared);
            }
        }
        qInfo("%d clearings of %d patients with %d visits killed up to %lld ms after the word to clear: %d untouched, "
              "%d cleared, %d finished by the next start; no start listed no patients over stored visits",
              kKills, kPatients, kPatients * kVisitsPerPatient, latestUs / 1000, untouched, cleared, finishedAtNextStart);
    }
};

QTEST_MAIN(TestE2eClearingKilled)
#include "test_e2e_clearing_killed.moc"
