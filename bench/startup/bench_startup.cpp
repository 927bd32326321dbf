// Start-up of the real main program, from exec to its main window shown on
// the X display, in a run directory of 10000 patients; beside it, an empty
// Qt window started the same way in the same run.  Also the cost the key
// derivations alone would add: the ten databases opened by bare SQLCipher,
// which derives each key from the password.
#include <sqlite3.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "../bench_common.h"
#include "build_settings.h"
#include "databases.h"
#include "globals.h"
#include "recorddb/recorddb.h"
#include "startup.h"
#include "x_windows.h"

namespace {

using bench_data::median;

QString s(const char* utf8) { return QString::fromUtf8(utf8); }

// File name of the main program inside a run directory. It is also the window title that
// timeToWindow waits for when timing it.
const QString kProgram = s("qm病例管理系统");
// Must equal the title the --empty-window branch of main sets, since timeToWindow matches titles
// exactly.
const QString kEmptyTitle = QStringLiteral("empty window");
// Must equal the title that bench_empty_window sets on its window.
const QString kBareEmptyTitle = QStringLiteral("bare empty window");

// std::exit does not run the destructors of local objects, so a temporary run directory made
// before the failure stays on disk.
[[noreturn]] void fail(const char* why)
{
    std::fprintf(stderr, "bench_startup: %s\n", why);
    std::exit(1);
}

// Writes count generated patients into 数据1, then one physician into 数据3. Each db_add_record
// follows the db_set_current_database call that picks its database.
void addPatients(int count)
{
    // A fixed seed gives the same patients on every run, so run directories made on different days
    // hold comparable data.
    QRandomGenerator r(20240305);
    const QStringList names = s("王伟 李芳 张娜 刘秀英 陈敏 杨静 黄丽 赵强 吴磊 周军").split(u' ');
    if (!recorddb::db_set_current_database(s("数据1")))
        fail("cannot make 数据1 current");
    for (int i = 0; i < count; ++i) {
        // bounded(n) yields 0..n-1. Age is 1..95, and the phone is "13" plus nine zero-padded
        // digits, so a draw of 42 gives "13000000042". The tenth value embeds i, so it differs for
        // each patient: i = 7 with a draw of 123 gives "2024-7-123".
        const QVariantList values = {names[int(r.bounded(quint32(names.size())))], int(r.bounded(2u)),
                                     1 + int(r.bounded(95u)), s("汉族"), int(r.bounded(5u)),
                                     QStringLiteral("13%1").arg(r.bounded(1000000000u), 9, 10, QLatin1Char('0')),
                                     s("420101198001011234"), s("湖北省武汉市洪山区珞喻路100号"), s("教师"),
                                     QStringLiteral("2024-%1-%2").arg(i).arg(r.bounded(99999u)), s("偏头痛")};
        // A single failed insert ends the bench rather than timing a partly filled database.
        if (!recorddb::db_add_record(values))
            fail("cannot add a patient");
    }
    if (!recorddb::db_set_current_database(s("数据3"))
        || !recorddb::db_add_record({s("张医生"), 0, s("13800000000"), s("01"), QString(), QString()}))
        fail("cannot add a physician");
}

// A run directory as the program leaves it after its first start, with
// the patients and one physician.
void prepareRunDirectory(const QString& dir, int patients)
{
    // installProgram returns null on success and an error text otherwise.
    if (const char* error = bench_data::installProgram(QStringLiteral(QM_BUILD_RUN_DIR), dir))
        fail(error);
    // The globals must be initialised and pointed at dir before state() is read, because the three
    // folder paths come from it.
    globals::init_globals();
    globals::use_run_directory(dir);
    const auto& st = globals::state();
    for (const QString& folder : {st.data_folder_path, st.resource_folder_path, st.phrase_folder_path})
        QDir().mkpath(folder);
    // Databases are created, then opened, before print settings and patients are written.
    create_missing_record_databases();
    open_record_databases();
    write_default_print_settings();
    addPatients(patients);
    // Nothing in this process keeps the databases open when the timed program starts.
    recorddb::db_close_all();
}

// Milliseconds from the start of the program to its window with the title
// mapped; negative when it ended at once (another copy of the main program
// runs on this machine) or showed nothing in time.
double timeToWindow(const e2e::XWindows& x, const QString& program, const QStringList& args,
                    const QString& workingDirectory, const QString& title)
{
    QProcess p;
    // This process itself runs offscreen, and the copied environment would pass that on. xcb is
    // forced so the child really maps its window on the X display.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(workingDirectory);
    // The clock starts before QProcess::start, so process creation and exec count toward the time.
    QElapsedTimer clock;
    clock.start();
    p.start(program, args);
    double ms = -1;
    // Polls about every millisecond until the title appears, the child ends, or 30 s pass. An
    // early exit leaves ms at -1.
    for (QDeadlineTimer deadline(30000); !deadline.hasExpired() && p.state() != QProcess::NotRunning;) {
        // processId is 0 until the child has been started, so no window lookup is made before
        // then.
        if (p.processId() > 0 && x.titlesOf(p.processId()).contains(title)) {
            ms = clock.nsecsElapsed() / 1e6;
            break;
        }
        p.waitForFinished(1);
    }
    // The child is killed whether or not its window appeared, and is then reaped, so the next
    // start meets no leftover copy.
    p.kill();
    p.waitForFinished(30000);
    return ms;
}

// The ten databases opened the way the library alone would: each open
// derives its key from the password.
double bareOpens(const QStringList& files)
{
    const QByteArray password = build_settings::database_password().toUtf8();
    QElapsedTimer clock;
    clock.start();
    for (const QString& file : files) {
        sqlite3* db = nullptr;
        // Read-only, so the timing pass cannot change the files the program uses.
        if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            fail("cannot open a database");
        sqlite3_key(db, password.constData(), int(password.size()));
        // Reading the schema cannot succeed without the right key, so this query forces the key
        // derivation into the timed span and checks the password.
        if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK)
            fail("a database does not open with the password");
        sqlite3_close(db);
    }
    // Total for one pass over all the files.
    return clock.nsecsElapsed() / 1e6;
}

}  // namespace

int main(int argc, char** argv)
{
    // Child mode: this same binary, linked like the program, shows only an empty window. It is the
    // "empty Qt window" reference.
    if (argc > 1 && qstrcmp(argv[1], "--empty-window") == 0) {
        QApplication app(argc, argv);
        QWidget window;
        window.setWindowTitle(kEmptyTitle);
        window.resize(800, 600);
        window.show();
        return app.exec();
    }
    // The children draw on X, and their windows are found through it.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        fail("needs an X display (DISPLAY)");
    // This must be set before QApplication is made. timeToWindow overrides it for each child.
    qputenv("QT_QPA_PLATFORM", "offscreen");  // this process shows nothing
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Both arguments are positional. A non-number reads as 0, so a bad run count fails the check
    // below, while a bad patient count means no patients.
    const int runs = args.size() > 1 ? args[1].toInt() : 10;
    const int patients = args.size() > 2 ? args[2].toInt() : 10000;
    if (runs < 1 || patients < 0)
        fail("usage: bench_startup [runs] [patients] [--keep] [--reuse folder] [--compare program]");
    // The XXXXXX is replaced to make a unique name. The folder is removed when dir goes out of
    // scope unless --keep is given.
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/bench_startup-XXXXXX"));
    if (!dir.isValid())
        fail("cannot make the temporary folder");
    // A run directory kept by an earlier run (--keep) is copied instead of
    // made anew: adding 100000 patients takes many minutes.
    const qsizetype reuseAt = args.indexOf(QStringLiteral("--reuse"));
    // reuseAt > 0 skips the program name and needs a folder argument after the option.
    if (reuseAt > 0 && reuseAt + 1 < args.size()) {
        const QString from = args[reuseAt + 1];
        std::printf("copying the run directory %s (not timed) ...\n", qPrintable(from));
        std::fflush(stdout);
        // Only plain files of each folder are copied. That is why 资源数据/音效 is listed beside its
        // parent: entryList with QDir::Files skips subfolders.
        for (const char* folder : {"病例数据", "快捷短语", "资源数据", "资源数据/音效"}) {
            QDir().mkpath(dir.path() + u'/' + s(folder));
            for (const QString& f : QDir(from + u'/' + s(folder)).entryList(QDir::Files))
                if (!QFile::copy(from + u'/' + s(folder) + u'/' + f, dir.path() + u'/' + s(folder) + u'/' + f))
                    fail("cannot copy the run directory");
        }
        // Vellorin.so comes from the kept folder, but the program always comes from the build run
        // directory, so the current build is timed.
        if (!QFile::copy(from + s("/Vellorin.so"), dir.path() + s("/Vellorin.so"))
            || !QFile::copy(QStringLiteral(QM_BUILD_RUN_DIR "/") + kProgram, dir.path() + u'/' + kProgram))
            fail("cannot copy the program");
        // Sets up the globals as prepareRunDirectory would for this run directory, before the
        // database paths are read at the end.
        globals::init_globals();
        globals::use_run_directory(dir.path());
    } else {
        std::printf("preparing a run directory with %d patients (not timed) ...\n", patients);
        std::fflush(stdout);
        prepareRunDirectory(dir.path(), patients);
    }
    // Another build of the program, timed the same way in a run directory
    // of its own holding the same files (the program names its own folder).
    QString other;
    QTemporaryDir otherDir(QDir::tempPath() + QStringLiteral("/bench_startup-other-XXXXXX"));
    // Options are scanned from index 3 on, so runs and patients must come first. The --reuse
    // folder was handled above and is skipped here.
    for (int i = 3; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--keep")) {
            dir.setAutoRemove(false);
            std::printf("run directory kept: %s\n", qPrintable(dir.path()));
        } else if (args[i] == QStringLiteral("--reuse")) {
            ++i;
        } else if (args[i] == QStringLiteral("--compare") && i + 1 < args.size()) {
            if (!otherDir.isValid() || !QDir().mkpath(otherDir.path()))
                fail("cannot make the second run directory");
            for (const char* folder : {"病例数据", "快捷短语", "资源数据", "资源数据/音效"}) {
                QDir().mkpath(otherDir.path() + u'/' + s(folder));
                for (const QString& f : QDir(dir.path() + u'/' + s(folder)).entryList(QDir::Files))
                    QFile::copy(dir.path() + u'/' + s(folder) + u'/' + f, otherDir.path() + u'/' + s(folder) + u'/' + f);
            }
            QFile::copy(dir.path() + s("/Vellorin.so"), otherDir.path() + s("/Vellorin.so"));
            other = otherDir.path() + u'/' + kProgram;
            // This consumes the argument after --compare. The copy then gets owner read, write and
            // execute so it can be started.
            if (!QFile::copy(args[++i], other))
                fail("cannot copy the program to compare");
            QFile::setPermissions(other, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    }

    const e2e::XWindows x;
    if (!x.ok())
        fail("cannot reach the X display");
    const QString program = dir.path() + u'/' + kProgram;
    // bench_empty_window is expected next to this binary.
    const QString bareEmpty = app.applicationDirPath() + QStringLiteral("/bench_empty_window");
    std::vector<double> bare_empty, empty, main, compared;
    // Counts every attempt, the successful ones included; the report subtracts the expected number
    // of starts.
    int retries = 0;
    // One run of each, in turn, after one unmeasured run of each that warms
    // the file cache.
    for (int run = -1; run < runs; ++run) {
        const double b = timeToWindow(x, bareEmpty, {}, QDir::tempPath(), kBareEmptyTitle);
        const double e = timeToWindow(x, app.applicationFilePath(), {QStringLiteral("--empty-window")},
                                      QDir::tempPath(), kEmptyTitle);
        double m = -1;
        // A start that ends at once, because another copy holds the instance name, returns -1 and
        // is tried again, up to 200 times.
        for (int attempt = 0; m < 0 && attempt < 200; ++attempt, ++retries)
            m = timeToWindow(x, program, {}, dir.path(), kProgram);
        if (b < 0 || e < 0 || m < 0)
            fail("a program did not show its window");
        double c = 0;
        // c starts at 0, so without --compare the loop never runs and 0 is stored but never
        // printed.
        for (int attempt = 0; !other.isEmpty() && c <= 0 && attempt < 200; ++attempt, ++retries)
            c = timeToWindow(x, other, {}, QFileInfo(other).path(), kProgram);
        if (c < 0)
            fail("the program to compare did not show its window");
        // Only runs 0..runs-1 are kept, so each vector holds exactly runs entries.
        if (run >= 0) {
            bare_empty.push_back(b);
            empty.push_back(e);
            main.push_back(m);
            compared.push_back(c);
        }
    }
    QStringList files;
    for (const databases::Spec& spec : databases::all())
        files << databases::path_of(spec);
    std::vector<double> bare;
    // Three passes over the same files; the median is reported.
    for (int run = 0; run < 3; ++run)
        bare.push_back(bareOpens(files));

    std::printf("exec to window shown, %d runs each, %d patients:\n", runs, patients);
    std::printf("  empty Qt window     median %7.1f ms  best %7.1f ms  (linked like the program)\n", median(empty),
                *std::min_element(empty.begin(), empty.end()));
    std::printf("  bare empty window   median %7.1f ms  best %7.1f ms  (Qt Widgets alone)\n", median(bare_empty),
                *std::min_element(bare_empty.begin(), bare_empty.end()));
    std::printf("  qm病例管理系统      median %7.1f ms  best %7.1f ms\n", median(main),
                *std::min_element(main.begin(), main.end()));
    std::printf("  ratio (medians)     %.2f   (goal: at most 3)\n", median(main) / median(empty));
    std::printf("  ratio to the bare   %.2f\n", median(main) / median(bare_empty));
    if (!other.isEmpty())
        std::printf("  program compared    median %7.1f ms  best %7.1f ms  ratio %.2f\n", median(compared),
                    *std::min_element(compared.begin(), compared.end()), median(compared) / median(empty));
    std::printf("ten databases opened by bare SQLCipher, each deriving its key: median %.1f ms\n", median(bare));
    // Starts expected without repeats: one per run, warm-up included, for each timed program that
    // is retried. For example, runs = 10 without --compare gives 11, and retries = 13 means 2
    // repeated starts.
    const int starts = (runs + 1) * (other.isEmpty() ? 1 : 2);
    if (retries > starts)
        std::printf("(%d starts met another copy of the main program on this machine and were repeated)\n",
                    retries - starts);
    return 0;
}
