#pragma once
// What the tests that kill the program's data work at random moments share:
// the records on the disk as start-up reads them, seeding a run directory
// with records, a probe process that waits for the word to begin, and the
// real program's next start.
#include <QDate>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QString>
#include <QThread>
#include <QtTest>

#include "build_settings.h"
#include "databases.h"
#include "globals.h"
#include "recorddb/recorddb.h"
#include "run_directory.h"
#include "run_globals.h"
#include "display_fixture.h"

namespace e2e {

inline const QStringList kDataFiles = {QStringLiteral("个人信息.edb"), QStringLiteral("病例信息.edb"),
                                       QStringLiteral("医师信息.edb")};

struct Counts {
    int patients = -1, visits = -1, physicians = -1;
    bool operator==(const Counts& o) const
    {
        return patients == o.patients && visits == o.visits && physicians == o.physicians;
    }
    QString text() const { return QStringLiteral("%1 patients, %2 visits, %3 physicians").arg(patients).arg(visits).arg(physicians); }
};

// The records of the data folder's three databases, read as start-up opens
// them; -1 for one that does not open.  The files are left as they are (an
// index they lack is not made), for the next start to meet.
inline Counts countsOnDisk(const QString& dataFolder)
{
    Counts c;
    const QString password = build_settings::database_password();
    int* into[] = {&c.patients, &c.visits, &c.physicians};
    for (int i = 0; i < 3; ++i) {
        if (recorddb::db_open(dataFolder + QStringLiteral("/") + kDataFiles[i], QStringLiteral("检查"), password, {},
                              recorddb::MissingIndexes::Leave))
            *into[i] = recorddb::db_get_record_count();
        recorddb::db_close_all();
    }
    return c;
}

// Adds a physician, and patients each with their visits, to the open
// databases; the case numbers begin with the prefix.
inline void addRecords(const QString& physician, const QString& prefix, int patients, int visitsPerPatient)
{
    QVERIFY(recorddb::db_set_current_database(QStringLiteral("数据3")));
    QVERIFY(recorddb::db_add_record({physician, 0, QStringLiteral("13800000000"), QStringLiteral("01"), QString(), QString()}));
    for (int p = 1; p <= patients; ++p) {
        const QString caseNumber = prefix + QStringLiteral("%1").arg(p, 4, 10, QLatin1Char('0'));
        QVERIFY(recorddb::db_set_current_database(QStringLiteral("数据1")));
        QVERIFY(recorddb::db_add_record({QStringLiteral("患者%1").arg(p), p % 2, 40, QStringLiteral("汉族"), 1,
                                         QStringLiteral("1380000%1").arg(p, 4, 10, QLatin1Char('0')), QString(), QString(),
                                         QString(), caseNumber, QStringLiteral("感冒")}));
        QVERIFY(recorddb::db_set_current_database(QStringLiteral("数据2")));
        for (int v = 1; v <= visitsPerPatient; ++v)
            QVERIFY(recorddb::db_add_record({QStringLiteral("%1-%2").arg(caseNumber).arg(v), QStringLiteral("头痛三天"),
                                             QStringLiteral("受凉后头痛"), QString(), QString(), QStringLiteral("感冒"),
                                             QString(), QString(), QString(), QString(), physician,
                                             QDateTime(QDate(2026, 3, 5), QTime(9, 30)), caseNumber, 40}));
    }
}

// This process works in the run directory as the program does: its folders
// made, its ten databases made as a first start makes them.
inline void useRunDirectory(const QString& runDir)
{
    useRunDirectoryGlobals(runDir);
    const auto& st = globals::state();
    for (const QString& folder : {st.data_folder_path, st.resource_folder_path, st.phrase_folder_path})
        QVERIFY(QDir().mkpath(folder));
    create_missing_record_databases();
}

inline bool copyFile(const QString& from, const QString& to)
{
    QFile::remove(to);
    return QFile::copy(from, to);
}

// Starts a probe that writes "ready" when it waits for the word to begin.
inline void startProbe(QProcess& probe, const QString& program, const QStringList& arguments)
{
    probe.start(program, arguments);
    QVERIFY(probe.waitForStarted());
    for (QDeadlineTimer deadline(60000); !probe.canReadLine() && !deadline.hasExpired();)
        if (!probe.waitForReadyRead(1000) && probe.state() == QProcess::NotRunning)
            break;
    QCOMPARE(probe.readLine(), QByteArray("ready\n"));
}

inline void end(QProcess& p)
{
    p.kill();
    p.waitForFinished(30000);
}

// A probe's work run whole: the microseconds from the word to begin to the
// probe's end, which must be a success.
inline void timeUncutRun(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
                         qint64* microseconds)
{
    QProcess probe;
    probe.setProcessEnvironment(environment);
    startProbe(probe, program, arguments);
    QElapsedTimer clock;
    clock.start();
    probe.write("go\n");
    QVERIFY(probe.waitForFinished(60000));
    *microseconds = clock.nsecsElapsed() / 1000;
    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
    QCOMPARE(probe.exitCode(), 0);
}

// A probe's work killed at a random moment up to `latest` microseconds
// after the word to begin.
inline void killedRun(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
                      qint64 latest)
{
    QProcess probe;
    probe.setProcessEnvironment(environment);
    startProbe(probe, program, arguments);
    probe.write("go\n");
    probe.waitForBytesWritten(10000);
    QThread::usleep(quint64(QRandomGenerator::global()->bounded(latest)));
    end(probe);
}

// The real program started in the run directory: the first of the windows
// wanted that it shows, or how it ended; then ended.  A start that ends at
// once with 0 met another copy under the test's guard name: it is tried
// again.
inline QString nextStart(XWindows& x, const QString& program, const QString& runDir, const QStringList& wanted,
                         const QProcessEnvironment& environment = RunDirectory::environment())
{
    QDeadlineTimer deadline(120000);
    QString shown;
    do {
        QProcess p;
        p.setProcessEnvironment(environment);
        p.setWorkingDirectory(runDir);
        p.start(program, {});
        shown = wait_for_window(x, p, wanted, 60000);
        end(p);
    } while (shown == QStringLiteral("ended with 0") && !deadline.hasExpired());
    return shown;
}

}  // namespace e2e
