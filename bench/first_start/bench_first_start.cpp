// The first start of the real main program after an update, on a data
// folder as an earlier version left it: the time from exec to the first
// window (the notice, or the main window when none shows) and to the main
// window; beside it the next start, on the files that now have every index
// (a normal start), in the same run.  Two earlier versions:
//
// - the version before this one: the indexes of the searched fields, no
//   index of marked records (each start then makes that one);
// - the versions before the indexes: none at all.
//
//   DISPLAY=:N bench_first_start [visits] [runs] [--folder folder] [--keep] [--compare program]
//
// visits defaults to 880000 (about 1 GB), runs to 3.  The data folder is
// made as bench_case_view makes it (one patient for about every 8.8
// visits, one physician); the run directory's databases (the phrase ones
// too) are then left as each earlier version left them, kept, and copied
// back before each first start (not timed).  --keep keeps the run
// directory, with the earlier versions' folders in "kept-version-before"
// and "kept-before-indexes".  --compare times another build of the program
// (an older one, say) on the same files in a run directory of its own.
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "../case_view/bench_data.h"
#include "earlier_files.h"
#include "x_windows.h"

namespace {

using bench_data::fail;
using bench_data::median;
using bench_data::s;

const QString kProgram = s("qm病例管理系统");
const QString kNoticeTitle = s("正在准备病例数据");

struct Start {
    double notice = -1;  // ms to the notice mapped, -1 when none showed
    double main = -1;    // ms to the main window mapped
    // ms to the first of the program's windows mapped
    double first() const { return notice >= 0 ? notice : main; }
};

// The folders of the run directory that hold databases.
const char* const kDatabaseFolders[] = {"病例数据", "快捷短语"};

// An earlier version, and where its run directory's folders are kept.
struct Earlier {
    const char* name;
    testing_support::EarlierVersion version;
    const char* kept;
};
const Earlier kEarlier[] = {
    {"version before (no index of marked records)", testing_support::EarlierVersion::FieldIndexes,
     "kept-version-before"},
    {"before the indexes (no index at all)", testing_support::EarlierVersion::NoIndexes, "kept-before-indexes"},
};

Start timeStart(const e2e::XWindows& x, const QString& runDir)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // A guard name of its own: a copy of the program running elsewhere on
    // this machine neither meets these starts nor is met.
    env.insert(QStringLiteral("QM_TEST_INSTANCE_NAME"),
               QStringLiteral("bench_first_start-%1").arg(QCoreApplication::applicationPid()));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(runDir);
    Start start;
    QElapsedTimer clock;
    clock.start();
    p.start(runDir + u'/' + kProgram, {});
    for (QDeadlineTimer deadline(600000); !deadline.hasExpired() && p.state() != QProcess::NotRunning;) {
        if (p.processId() > 0) {
            const QStringList titles = x.titlesOf(p.processId());
            if (start.notice < 0 && titles.contains(kNoticeTitle))
                start.notice = clock.nsecsElapsed() / 1e6;
            if (titles.contains(kProgram)) {
                start.main = clock.nsecsElapsed() / 1e6;
                break;
            }
        }
        p.waitForFinished(1);
    }
    p.kill();
    p.waitForFinished(30000);
    if (start.main < 0)
        fail("the program did not show its main window");
    return start;
}

void copyFolder(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    for (const QString& f : QDir(to).entryList(QDir::Files | QDir::Hidden))
        QFile::remove(to + u'/' + f);
    for (const QString& f : QDir(from).entryList(QDir::Files | QDir::Hidden))
        if (!QFile::copy(from + u'/' + f, to + u'/' + f))
            fail("cannot copy the data folder");
}

// The run directory's database folders into `to`, or back from it.
void keepFolders(const QString& runDir, const QString& to)
{
    for (const char* folder : kDatabaseFolders)
        copyFolder(runDir + u'/' + s(folder), to + u'/' + s(folder));
}
void putBack(const QString& kept, const QString& runDir)
{
    for (const char* folder : kDatabaseFolders)
        copyFolder(kept + u'/' + s(folder), runDir + u'/' + s(folder));
}

// Leaves every database of the run directory (of bench_data's paths) as
// the earlier version left it.
void leaveAsEarlier(testing_support::EarlierVersion version)
{
    for (const databases::Spec& spec : databases::all()) {
        const QString error = testing_support::leaveAsEarlierVersion(databases::path_of(spec),
                                                                     build_settings::database_password(), version);
        if (!error.isEmpty())
            fail(qPrintable(error));
    }
}

qint64 bytesIn(const QString& folder)
{
    qint64 bytes = 0;
    for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files))
        bytes += f.size();
    return bytes;
}

// The timings of one program, for each earlier version.
struct Timings {
    std::vector<double> first[2], notice[2], main[2], indexed[2];
};

// A first start on the kept folders, then the next start.
void timeRun(const e2e::XWindows& x, const QString& runDir, const QString& kept, int which, Timings& t)
{
    putBack(kept, runDir);
    const Start a = timeStart(x, runDir);
    const Start b = timeStart(x, runDir);  // the files have their indexes now
    if (b.notice >= 0)
        fail("a start with the indexes in place showed the notice");
    t.first[which].push_back(a.first());
    if (a.notice >= 0)
        t.notice[which].push_back(a.notice);
    t.main[which].push_back(a.main);
    t.indexed[which].push_back(b.main);
    std::printf("    %-46s first window %6.0f ms (%s), main window %6.0f ms; next start %4.0f ms\n",
                kEarlier[which].name, a.first(), a.notice >= 0 ? "the notice" : "no notice", a.main, b.main);
    std::fflush(stdout);
}

void report(const char* program, const Timings& t, int runs)
{
    std::printf("%s, medians of %d runs:\n", program, runs);
    for (int which = 0; which < 2; ++which) {
        std::printf("  %s:\n", kEarlier[which].name);
        std::printf("    exec to the first window      %8.0f ms  ratio to the normal start %.1f  (goal: at most 2)\n",
                    median(t.first[which]), median(t.first[which]) / median(t.indexed[which]));
        if (t.notice[which].size() == t.first[which].size())
            std::printf("      (the notice, each time)\n");
        else
            std::printf("      (the notice in %d of %d starts)\n", int(t.notice[which].size()), runs);
        std::printf("    exec to the main window       %8.0f ms\n", median(t.main[which]));
        std::printf("    the next (normal) start       %8.0f ms\n", median(t.indexed[which]));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        fail("needs an X display (DISPLAY)");
    qputenv("QT_QPA_PLATFORM", "offscreen");  // this process shows nothing
    QApplication app(argc, argv);
    const char* const usage = "usage: bench_first_start [visits] [runs] [--folder folder] [--keep] [--compare program]";
    QString compared;
    bool compareNext = false;
    const bench_data::CommandLine line =
        bench_data::readCommandLine(app.arguments(), usage, INT_MIN, true, [&](const QString& arg, const auto&) {
            if (compareNext) {
                compared = arg;
                compareNext = false;
                return true;
            }
            compareNext = arg == u"--compare";
            return compareNext;
        });
    const QList<int>& numbers = line.numbers;
    const int visits = numbers.size() > 0 ? numbers[0] : 880000;
    const int runs = numbers.size() > 1 ? numbers[1] : 3;
    if (visits < 3 || runs < 1 || compareNext)
        fail(usage);
    QTemporaryDir dir(line.folder + QStringLiteral("/bench_first_start-XXXXXX"));
    if (!dir.isValid())
        fail("cannot make the temporary folder");
    if (line.keep) {
        dir.setAutoRemove(false);
        std::printf("run directory kept: %s\n", qPrintable(dir.path()));
    }
    bench_data::makeClinic(dir.path(), visits, "the run directory");
    // The program and what its start looks for.
    const QString runDir = dir.path();
    if (const char* error = bench_data::installProgram(QStringLiteral(QM_BUILD_RUN_DIR), runDir))
        fail(error);
    // Before the indexes: the records alone.
    leaveAsEarlier(kEarlier[1].version);
    keepFolders(runDir, runDir + u'/' + s(kEarlier[1].kept));
    // The version before this one made the indexes of the searched fields
    // at its opens; this one's open makes them too, and the index of marked
    // records, which the version before did not have.
    std::printf("making the indexes of the version before (not timed) ...\n");
    std::fflush(stdout);
    open_record_databases();
    recorddb::db_close_all();
    leaveAsEarlier(kEarlier[0].version);
    keepFolders(runDir, runDir + u'/' + s(kEarlier[0].kept));

    // The program compared, in a run directory of its own.
    const QString otherDir = runDir + QStringLiteral("/compared");
    if (!compared.isEmpty()) {
        QDir().mkpath(otherDir);
        if (const char* error = bench_data::installProgram(QFileInfo(compared).path(), otherDir))
            fail(error);
        QFile::remove(otherDir + u'/' + kProgram);
        if (!QFile::copy(compared, otherDir + u'/' + kProgram)
            || !QFile::setPermissions(otherDir + u'/' + kProgram, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            fail("cannot copy the program to compare");
        QFile::copy(runDir + s("/资源数据/qm_setting.ini"), otherDir + s("/资源数据/qm_setting.ini"));
    }

    const e2e::XWindows x;
    if (!x.ok())
        fail("cannot reach the X display");
    Timings timings, comparedTimings;
    for (int run = 0; run < runs; ++run) {
        std::printf("  run %d:\n", run + 1);
        for (int which = 0; which < 2; ++which) {
            const QString kept = runDir + u'/' + s(kEarlier[which].kept);
            timeRun(x, runDir, kept, which, timings);
            if (!compared.isEmpty()) {
                std::printf("  compared ");
                timeRun(x, otherDir, kept, which, comparedTimings);
            }
        }
    }
    std::printf("first start on %d visits (%.0f MB of data folder), the machine shared with other work:\n", visits,
                bytesIn(runDir + u'/' + s(kEarlier[0].kept) + s("/病例数据")) / 1048576.0);
    report("this build", timings, runs);
    if (!compared.isEmpty())
        report(qPrintable(QStringLiteral("compared: ") + compared), comparedTimings, runs);
    return 0;
}
