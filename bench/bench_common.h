#pragma once
// What the benchmarks share beside their data: the end on an error, the
// figures of a series of timings, the command line of sizes and run
// directories, and a run directory that the real program can start in.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace bench_data {

inline QString s(const char* utf8) { return QString::fromUtf8(utf8); }

[[noreturn]] inline void fail(const char* what)
{
    std::fprintf(stderr, "bench: %s\n", what);
    std::exit(1);
}

inline double seconds(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e9; }

// The middle of the timings (the upper one of an even count); 0 for none.
template <typename Timings>
double median(Timings v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

template <typename Timings>
double best(const Timings& v)
{
    return *std::min_element(v.begin(), v.end());
}

// Where a run directory was kept (--keep), told after its figures.
inline void sayKept(bool keep, const QString& path)
{
    if (keep)
        std::printf("  kept %s\n", qPrintable(path));
}

// A window bench runs headless unless QT_QPA_PLATFORM says otherwise;
// called before the application object is made.
inline void headlessUnlessTold()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// The command line the benches share: numbers (sizes, counts),
// "--folder folder" for the run directories (default: the system's
// temporary folder) and, where keepAllowed, "--keep" to keep them.
struct CommandLine {
    QList<int> numbers;
    QString folder = QDir::tempPath();
    bool keep = false;
};

// Reads the arguments after the program's name.  `other` may take an
// argument of the bench's own first (it sees what was read before it); any
// argument left is read as a number, and one below `least` ends the bench
// with the usage.
inline CommandLine readCommandLine(const QStringList& args, const char* usage, int least = INT_MIN,
                                   bool keepAllowed = true,
                                   const std::function<bool(const QString&, const CommandLine&)>& other = {})
{
    CommandLine line;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == u"--folder" && i + 1 < args.size())
            line.folder = args[++i];
        else if (keepAllowed && args[i] == u"--keep")
            line.keep = true;
        else if (other && other(args[i], line))
            continue;
        else if (args[i].toInt() >= least)
            line.numbers << args[i].toInt();
        else
            fail(usage);
    }
    return line;
}

// Copies the built main program and its sounds (a start plays one) into
// the run directory, beside an empty file under the report library's name:
// what the program's start looks for.  What failed, or nullptr.
inline const char* installProgram(const QString& builtRunDir, const QString& dir)
{
    const QString program = s("/qm病例管理系统");
    if (!QFile::copy(builtRunDir + program, dir + program)
        || !QFile::setPermissions(dir + program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return "cannot copy the program";
    const QString sounds = s("/资源数据/音效/");
    QDir().mkpath(dir + sounds);
    for (const QString& f : QDir(builtRunDir + sounds).entryList(QDir::Files))
        QFile::copy(builtRunDir + sounds + f, dir + sounds + f);
    QFile library(dir + s("/Vellorin.so"));
    return library.open(QIODevice::WriteOnly) ? nullptr : "cannot make the report library's file";
}

}  // namespace bench_data
