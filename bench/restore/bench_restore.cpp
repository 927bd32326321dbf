// A restore of a clinic's data folder with many visits, beside `unzip -qo`
// of the same archive in the same run; and the record check alone, as it
// reads now (each value as stored) beside the way it read before (each
// value made the reader's value: texts decoded, dates made local time).
//
//   bench_restore [visits ...] [--folder folder]
//
// For each number of visits (default 85000 880000: about 100 MB and 1 GB)
// a data folder as bench_case_view makes it (indexes made as a start makes
// them) is packed by the program's own backup into an archive, which is
// then restored three times and unpacked by unzip three times; best of
// three each.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <functional>

#include "../case_view/bench_data.h"
#include "backup/restore.h"
#include "recorddb/recorddb.h"
#include "zip/zip.h"

namespace {

using bench_data::fail;
using bench_data::s;

bool runTool(const QString& program, const QStringList& args, const QString& workingDir)
{
    QProcess p;
    p.setWorkingDirectory(workingDir);
    p.start(program, args);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// CPU time of this process, all threads, in milliseconds.
double cpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// Best of three, in milliseconds, with the CPU time of that run.
double bestOf3(const std::function<void()>& prepare, const std::function<bool()>& work, double* cpu = nullptr)
{
    double best = 1e30;
    for (int i = 0; i < 3; ++i) {
        prepare();
        QElapsedTimer t;
        const double cpuBefore = cpuMs();
        t.start();
        if (!work())
            fail("a run failed");
        const double ms = t.nsecsElapsed() / 1e6;
        if (ms < best && cpu)
            *cpu = cpuMs() - cpuBefore;
        best = std::min(best, ms);
    }
    return best;
}

// The record check over the data folder's three databases, one way or
// the other.
bool checkAll(bool asStored, int threads = QThread::idealThreadCount())
{
    bool ok = true;
    for (const char* alias : {"数据1", "数据2", "数据3"}) {
        const databases::Spec& spec = databases::by_alias(s(alias));
        if (!recorddb::db_open(databases::path_of(spec), s("bench"), build_settings::database_password()))
            return false;
        if (asStored) {
            ok = recorddb::db_read_all_stored(threads) && ok;
        } else {
            std::atomic<int> read{0};
            ok = recorddb::db_read_all(QThread::idealThreadCount(), [&](int, const recorddb::Record& record) {
                     for (int field = 1; field <= spec.fields.size(); ++field)
                         record.value(field);
                     ++read;
                 })
                && read == recorddb::db_get_record_count() && ok;
        }
        recorddb::db_close(s("bench"));
    }
    return ok;
}

void measure(int visits, const QString& base)
{
    QTemporaryDir dir(base + QStringLiteral("/bench_restore-XXXXXX"));
    if (!dir.isValid())
        fail("cannot make the temporary folder");
    QDir().mkpath(dir.filePath(QStringLiteral("home")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("home"))));
    bench_data::makeClinic(dir.path(), visits, "the data folder");
    auto& st = globals::state();
    st.run_directory = dir.path();
    // The indexes, as the first start gives them.
    for (const databases::Spec& spec : databases::all())
        if (!recorddb::db_open(databases::path_of(spec), spec.alias, build_settings::database_password(), spec.indexed))
            fail("cannot open a database");
    recorddb::db_close_all();

    const QString data = dir.filePath(QStringLiteral("病例数据"));
    const QString archive = dir.filePath(QStringLiteral("archive.zip"));
    if (zip::zip_compress(data, archive) != 1)
        fail("cannot pack the data folder");
    qint64 folderBytes = 0;
    for (const QFileInfo& f : QDir(data).entryInfoList(QDir::Files))
        folderBytes += f.size();

    double checkBeforeCpu = 0, checkNowCpu = 0, restoreCpu = 0;
    const double checkBefore = bestOf3([] {}, [] { return checkAll(false); }, &checkBeforeCpu);
    const double checkNow = bestOf3([] {}, [] { return checkAll(true); }, &checkNowCpu);
    // The check on fewer threads: each page's deciphering takes locks that
    // the whole process shares.
    QList<QPair<double, double>> byThreads;
    for (int threads : {1, 2, 4}) {
        double cpu = 0;
        const double ms = bestOf3([] {}, [threads] { return checkAll(true, threads); }, &cpu);
        byThreads.append({ms, cpu});
    }
    const QString unpacked = dir.filePath(QStringLiteral("unzip"));
    const double restore = bestOf3([] {}, [&] { return backup::restore_data_folder(archive); }, &restoreCpu);
    const double unzip = bestOf3([&] {
        QDir(unpacked).removeRecursively();
        QDir().mkpath(unpacked);
    }, [&] { return runTool(QStringLiteral("unzip"), {QStringLiteral("-qo"), archive, QStringLiteral("-d"), unpacked}, dir.path()); });

    std::printf("data folder %.0f MB, archive %.0f MB\n", folderBytes / 1048576.0,
                QFileInfo(archive).size() / 1048576.0);
    std::printf("  record check, values as stored      %8.0f ms  CPU %6.0f ms\n", checkNow, checkNowCpu);
    for (int i = 0; i < byThreads.size(); ++i)
        std::printf("    the same on %d thread(s)           %8.0f ms  CPU %6.0f ms\n", 1 << i, byThreads[i].first,
                    byThreads[i].second);
    std::printf("  record check, values converted      %8.0f ms  CPU %6.0f ms  (as it read before)\n", checkBefore,
                checkBeforeCpu);
    std::printf("  restore_data_folder                 %8.0f ms  CPU %6.0f ms\n", restore, restoreCpu);
    std::printf("  unzip -qo                           %8.0f ms\n", unzip);
    std::printf("  ratio                               %8.2f   (goal: at most 1)\n", restore / unzip);
    std::fflush(stdout);
    QDir(dir.filePath(QStringLiteral("home"))).removeRecursively();
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const char* const usage = "usage: bench_restore [visits ...] [--folder folder]";
    const bench_data::CommandLine line = bench_data::readCommandLine(app.arguments(), usage, INT_MIN, false);
    const QList<int> sizes = line.numbers.isEmpty() ? QList<int>{85000, 880000} : line.numbers;
    for (int visits : sizes) {
        if (visits < 3)
            fail(usage);
        measure(visits, line.folder);
    }
    return 0;
}
