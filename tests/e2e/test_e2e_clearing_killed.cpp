// Clearing all data, killed at random moments, never leaves the next start
// listing no patients over visits still stored: each kill leaves the three
// databases untouched, cleared, or marked for the next start to finish the
// clearing, and the next start of the real program shows either the whole
// data or none of it.
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include "backup/clearing.h"
#include "build_settings.h"
#include "databases.h"
#include "globals.h"
#include "recorddb/recorddb.h"
#include "run_directory.h"
#include "x_windows.h"

namespace {

const QString kProgram = QStringLiteral("qm病例管理系统");
const QString kMainTitle = QStringLiteral("qm病例管理系统");
const QString kPhysicianRequestTitle = QStringLiteral("提示");
const QStringList kDataFiles = {QStringLiteral("个人信息.edb"), QStringLiteral("病例信息.edb"), QStringLiteral("医师信息.edb")};

constexpr int kPatients = 40;
constexpr int kVisitsPerPatient = 50;

struct Counts {
    int patients = -1, visits = -1, physicians = -1;
    bool operator==(const Counts& o) const
    {
        return patients == o.patients && visits == o.visits && physicians == o.physicians;
    }
    QString text() const { return QStringLiteral("%1 patients, %2 visits, %3 physicians").arg(patients).arg(visits).arg(physicians); }
};

bool copyFile(const QString& from, const QString& to)
{
    QFile::remove(to);
    return QFile::copy(from, to);
}

}  // namespace

class TestE2eClearingKilled : public QObject {
    Q_OBJECT

    QTemporaryDir run_;
    QTemporaryDir seed_;
    Counts seeded_;
    std::unique_ptr<e2e::XWindows> x_;

    QString at(const QString& relative) const { return run_.path() + QStringLiteral("/") + relative; }

    // The records on the disk, read as start-up opens them.
    Counts countsOnDisk() const
    {
        Counts c;
        const QString password = build_settings::database_password();
        int* into[] = {&c.patients, &c.visits, &c.physicians};
        for (int i = 0; i < 3; ++i) {
            if (recorddb::db_open(at(QStringLiteral("病例数据/") + kDataFiles[i]), QStringLiteral("检查"), password))
                *into[i] = recorddb::db_get_record_count();
            recorddb::db_close_all();
        }
        return c;
    }

    bool markerPresent() const { return QFileInfo::exists(at(backup::kClearingMarker)); }

    QString waitForWindow(QProcess& p, const QStringList& wanted)
    {
        return e2e::wait_for_window(*x_, p, wanted, 60000);
    }

    static void end(QProcess& p)
    {
        p.kill();
        p.waitForFinished(30000);
    }

    // The real program started in the run directory: the first window it
    // shows, the main window or the request for a physician; then ended.
    // A start that ends at once with 0 met another copy under the test's
    // guard name: it is tried again.
    QString nextStart()
    {
        QDeadlineTimer deadline(120000);
        QString shown;
        do {
            QProcess p;
            p.setProcessEnvironment(e2e::RunDirectory::environment());
            p.setWorkingDirectory(run_.path());
            p.start(at(kProgram), {});
            shown = waitForWindow(p, {kMainTitle, kPhysicianRequestTitle});
            end(p);
        } while (shown == QStringLiteral("ended with 0") && !deadline.hasExpired());
        return shown;
    }

    void restoreSeed()
    {
        for (const QString& file : kDataFiles)
            QVERIFY(copyFile(seed_.path() + QStringLiteral("/病例数据/") + file, at(QStringLiteral("病例数据/") + file)));
        QVERIFY(!markerPresent());
    }

    // A probe that has opened the databases and waits for the word to clear.
    void startProbe(QProcess& probe)
    {
        probe.start(QStringLiteral(QM_CLEARING_PROBE), {run_.path()});
        QVERIFY(probe.waitForStarted());
        for (QDeadlineTimer deadline(60000); !probe.canReadLine() && !deadline.hasExpired();)
            if (!probe.waitForReadyRead(1000) && probe.state() == QProcess::NotRunning)
                break;
        QCOMPARE(probe.readLine(), QByteArray("ready\n"));
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X display: scripts/test.sh starts Xvfb and sets DISPLAY");
        x_ = std::make_unique<e2e::XWindows>();
        QVERIFY(x_->ok());
        QVERIFY(run_.isValid() && seed_.isValid());
        QVERIFY(e2e::layOutMainProgramAlone(QStringLiteral(QM_BUILD_RUN_DIR "/") + kProgram, run_.path()));

        // The ten databases as a start makes them, then a physician, patients
        // and their visits: the seed every round starts from.
        globals::init_globals();
        auto& st = globals::state();
        st.run_directory = run_.path();
        st.data_folder_path = at(QStringLiteral("病例数据/"));
        st.resource_folder_path = at(QStringLiteral("资源数据/"));
        st.phrase_folder_path = at(QStringLiteral("快捷短语/"));
        for (const QString& folder : {st.data_folder_path, st.resource_folder_path, st.phrase_folder_path})
            QVERIFY(QDir().mkpath(folder));
        create_missing_record_databases();
        open_record_databases();
        QVERIFY(recorddb::db_set_current_database(QStringLiteral("数据3")));
        QVERIFY(recorddb::db_add_record({QStringLiteral("张医生"), 0, QStringLiteral("13800000000"), QStringLiteral("01"),
                                         QString(), QString()}));
        for (int p = 1; p <= kPatients; ++p) {
            const QString caseNumber = QStringLiteral("2026%1").arg(p, 4, 10, QLatin1Char('0'));
            QVERIFY(recorddb::db_set_current_database(QStringLiteral("数据1")));
            QVERIFY(recorddb::db_add_record({QStringLiteral("患者%1").arg(p), p % 2, 40, QStringLiteral("汉族"), 1,
                                             QStringLiteral("1380000%1").arg(p, 4, 10, QLatin1Char('0')), QString(),
                                             QString(), QString(), caseNumber, QStringLiteral("感冒")}));
            QVERIFY(recorddb::db_set_current_database(QStringLiteral("数据2")));
            for (int v = 1; v <= kVisitsPerPatient; ++v)
                QVERIFY(recorddb::db_add_record({QStringLiteral("%1-%2").arg(caseNumber).arg(v), QStringLiteral("头痛三天"),
                                                 QStringLiteral("受凉后头痛"), QString(), QString(), QStringLiteral("感冒"),
                                                 QString(), QString(), QString(), QString(), QStringLiteral("张医生"),
                                                 QDateTime(QDate(2026, 3, 5), QTime(9, 30)), caseNumber, 40}));
        }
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
        {
            QProcess probe;
            startProbe(probe);
            QElapsedTimer clock;
            clock.start();
            probe.write("go\n");
            QVERIFY(probe.waitForFinished(60000));
            clearingUs = clock.nsecsElapsed() / 1000;
            QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
            QCOMPARE(probe.exitCode(), 0);
        }
        QCOMPARE(countsOnDisk().text(), Counts({0, 0, 0}).text());
        QVERIFY(!markerPresent());
        const qint64 latestUs = std::max<qint64>(clearingUs * 5 / 4, 1000);

        constexpr int kKills = 24;
        int untouched = 0, cleared = 0, finishedAtNextStart = 0;
        for (int round = 0; round < kKills; ++round) {
            restoreSeed();
            {
                QProcess probe;
                startProbe(probe);
                probe.write("go\n");
                probe.waitForBytesWritten(10000);
                QThread::usleep(quint64(QRandomGenerator::global()->bounded(latestUs)));
                end(probe);
            }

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
