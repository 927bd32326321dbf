// The first start of the real main program after an update, on a data
// folder kept by an earlier version (no indexes): the time from exec to the
// notice on the X display and to the main window; beside it the same start
// once the files have their indexes, in the same run.
//
//   DISPLAY=:N bench_first_start [visits] [runs] [--folder folder] [--keep]
//
// visits defaults to 880000 (about 1 GB), runs to 3.  The data folder is
// made as bench_case_view makes it (one patient for about every 8.8
// visits, one physician), without indexes, and copied back before each
// first start (not timed).  --keep keeps the run directory, with the data
// folder as an earlier version left it in its folder "kept".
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

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        fail("needs an X display (DISPLAY)");
    qputenv("QT_QPA_PLATFORM", "offscreen");  // this process shows nothing
    QApplication app(argc, argv);
    const char* const usage = "usage: bench_first_start [visits] [runs] [--folder folder]";
    const bench_data::CommandLine line = bench_data::readCommandLine(app.arguments(), usage);
    const QList<int>& numbers = line.numbers;
    const int visits = numbers.size() > 0 ? numbers[0] : 880000;
    const int runs = numbers.size() > 1 ? numbers[1] : 3;
    if (visits < 3 || runs < 1)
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
    const QString data = runDir + s("/病例数据");
    const QString kept = runDir + s("/kept");
    copyFolder(data, kept);

    const e2e::XWindows x;
    if (!x.ok())
        fail("cannot reach the X display");
    std::vector<double> notice, first, indexed;
    for (int run = 0; run < runs; ++run) {
        copyFolder(kept, data);
        const Start a = timeStart(x, runDir);
        const Start b = timeStart(x, runDir);  // the files have their indexes now
        if (a.notice < 0)
            fail("the first start showed no notice");
        if (b.notice >= 0)
            fail("a start with the indexes in place showed the notice");
        notice.push_back(a.notice);
        first.push_back(a.main);
        indexed.push_back(b.main);
        std::printf("  run %d: notice %.0f ms, main window %.0f ms; with indexes %.0f ms\n", run + 1, a.notice, a.main,
                    b.main);
        std::fflush(stdout);
    }
    qint64 bytes = 0;
    for (const QFileInfo& f : QDir(kept).entryInfoList(QDir::Files))
        bytes += f.size();
    std::printf("first start on %d visits (%.0f MB) without indexes, %d runs, medians:\n", visits, bytes / 1048576.0,
                runs);
    std::printf("  exec to the notice shown      %8.0f ms  (goal: at most 500)\n", median(notice));
    std::printf("  exec to the main window       %8.0f ms\n", median(first));
    std::printf("  the same start with indexes   %8.0f ms  ratio %.1f\n", median(indexed),
                median(first) / median(indexed));
    return 0;
}
