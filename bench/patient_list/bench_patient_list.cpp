// Fills the main window's patient list from a patient database of many
// records, beside a bare SQLCipher scan of the same rows (the five fields the
// list shows, read as the bytes SQLite holds).
//
//   bench_patient_list [records] [folder]
//
// records defaults to 100000; the run directory goes into a temporary folder
// inside folder (default: the system's temporary folder) and is removed
// afterwards.  Runs headless unless QT_QPA_PLATFORM says otherwise.
#include <sqlite3.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "../bench_app.h"
#include "build_settings.h"
#include "databases.h"
#include "globals.h"
#include "main_window.h"
#include "patient_list.h"
#include "recorddb/recorddb.h"
#include "ui/text_table.h"

namespace {

// Turns a UTF-8 literal into a QString so the Chinese names and words below can be written as they
// read.
QString s(const char* utf8) { return QString::fromUtf8(utf8); }

// Prints the reason to stderr and ends the process with status 1; being noreturn, callers can use
// it where a value would otherwise be returned.
[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "bench_patient_list: %s\n", what);
    std::exit(1);
}

// Draws a uniform index below the list's size, so the list must not be empty.
QString pick(QRandomGenerator& r, const QStringList& list) { return list[int(r.bounded(quint32(list.size())))]; }

void addPatients(int count)
{
    // A fixed seed, so every run writes the same patients and timings compare across runs.
    QRandomGenerator r(20240305);
    const QStringList surnames = s("王 李 张 刘 陈 杨 黄 赵 吴 周 徐 孙 马 朱 胡 郭 何 高 林 罗 欧阳 司马").split(u' ');
    const QStringList given = s("伟 芳 娜 秀英 敏 静 丽 强 磊 军 洋 勇 艳 杰 娟 涛 明 超 秀兰 霞 平 刚 桂英").split(u' ');
    const QStringList diagnoses = s("偏头痛 腰椎间盘突出症 急性支气管炎 颈椎病 慢性胃炎 神经衰弱 膝骨关节炎").split(u' ');
    // Records are added to whichever database is current, so 数据1 is made current first.
    if (!recorddb::db_set_current_database(s("数据1")))
        fail("cannot make 数据1 current");
    for (int i = 0; i < count; ++i) {
        // A "1", then a digit from 3 to 9, then nine zero-padded digits: 3+4 and 12345 give
        // "17000012345", always 11 digits.
        const QString phone = QStringLiteral("1%1%2").arg(3 + r.bounded(7u)).arg(r.bounded(1000000000u), 9, 10, QLatin1Char('0'));
        // Month 1–12, day 1–28, hour, minute and second, then a number from 1000 to 99999 joined
        // to the second with no dash: 42 and 1000 give "…-421000".
        const QString caseNo = QStringLiteral("2024-%1-%2-%3-%4-%5%6")
                                   .arg(1 + r.bounded(12u)).arg(1 + r.bounded(28u)).arg(r.bounded(24u))
                                   .arg(r.bounded(60u)).arg(r.bounded(60u)).arg(1000 + r.bounded(99000u));
        const QVariantList values = {pick(r, surnames) + pick(r, given), int(r.bounded(2u)), 1 + int(r.bounded(95u)),
                                     s("汉族"), int(r.bounded(5u)), phone, s("420101198001011234"),
                                     s("湖北省武汉市洪山区珞喻路100号"), s("教师"), caseNo, pick(r, diagnoses)};
        if (!recorddb::db_add_record(values))
            fail("cannot add a patient");
    }
}

// The five fields the list shows, straight from the file, best of three.
double bareScan(const QString& file, int expectedRows)
{
    sqlite3* db = nullptr;
    // The key has to be set before the prepare below, because SQLCipher cannot read the encrypted
    // schema without it.
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        fail("cannot open the database file");
    const QByteArray key = build_settings::database_password().toUtf8();
    sqlite3_key(db, key.constData(), int(key.size()));
    sqlite3_stmt* scan = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT f1, f2, f6, f10, f11 FROM records ORDER BY recno", -1, &scan, nullptr) != SQLITE_OK)
        fail(sqlite3_errmsg(db));
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer timer;
        timer.start();
        qint64 bytes = 0;
        int rows = 0;
        // The flag column is summed as an int, and the text columns are converted before their
        // lengths are taken, so SQLite does the same work a reader of the values would. The sum
        // must end non-zero.
        while (sqlite3_step(scan) == SQLITE_ROW) {
            ++rows;
            bytes += sqlite3_column_int(scan, 1);
            for (int col : {0, 2, 3, 4}) {
                sqlite3_column_text(scan, col);
                bytes += sqlite3_column_bytes(scan, col);
            }
        }
        // Resetting lets the same prepared statement scan again in the next round, so preparing
        // stays out of the timing.
        sqlite3_reset(scan);
        best = std::min(best, timer.nsecsElapsed() / 1e9);
        // Checked on every round, so a short or empty read fails instead of posting a fast time.
        if (rows != expectedRows || bytes == 0)
            fail("the bare scan read other rows");
    }
    sqlite3_finalize(scan);
    sqlite3_close(db);
    return best;
}

// Best of three; prepare runs before the clock starts.
double bestOf3(const std::function<void()>& prepare, const std::function<void()>& work)
{
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        // Runs before the timer starts on each of the three rounds, so clearing or setup is never
        // counted.
        prepare();
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, timer.nsecsElapsed() / 1e9);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    bench_data::WindowBenchApp app(argc, argv);
    const QStringList args = app.arguments();
    // toInt gives 0 for text that is not a number, so such an argument fails the check below.
    const int count = args.size() > 1 ? args[1].toInt() : 100000;
    if (count < 1)
        fail("the number of records must be positive");
    QTemporaryDir dir((args.size() > 2 ? args[2] : QDir::tempPath()) + QStringLiteral("/bench_patient_list-XXXXXX"));
    if (!dir.isValid())
        fail("cannot make the temporary folder");

    // The run directory must be set before its folders are made and before the databases are
    // created and opened there.
    globals::init_globals();
    globals::use_run_directory(dir.path());
    const auto& st = globals::state();
    for (const QString& folder : {st.data_folder_path, st.resource_folder_path, st.phrase_folder_path})
        QDir().mkpath(folder);
    create_missing_record_databases();
    open_record_databases();

    std::printf("adding %d patients (not timed) ...\n", count);
    std::fflush(stdout);
    addPatients(count);

    MainWindow window;
    window.show();
    QApplication::processEvents();
    ui::TextTableView* list = window.patient_list();

    // Processing events inside the timed work makes layout and painting count toward the fill.
    const auto fill = [list] {
        fill_patient_list();
        QApplication::processEvents();  // the view lays itself out and paints
    };
    // Each empty round clears the table first; the refill rounds then start from the full list the
    // last empty round left.
    const double intoEmpty = bestOf3([list] { list->table()->clear(); QApplication::processEvents(); }, fill);
    const double refill = bestOf3([] {}, fill);
    // Checked after the refills, so the last fill must show one row per patient.
    if (list->model()->rowCount() != count)
        fail("the list does not show every patient");
    const double bare = bareScan(databases::path_of(databases::by_alias(s("数据1"))), count);
    recorddb::db_close_all();

    // Per-patient time in microseconds: 0.5 s over 100000 patients prints 5.00 us.
    auto line = [count](const char* what, double seconds) {
        std::printf("  %-46s %8.3f s  %7.2f us/patient\n", what, seconds, seconds * 1e6 / count);
    };
    std::printf("%d patients, best of three runs each\n", count);
    line("bare SQLite scan of the five shown fields", bare);
    line("fill_patient_list into an empty list", intoEmpty);
    line("fill_patient_list over a full list (refill)", refill);
    std::printf("  ratio fill / bare scan:   %.1f\n", intoEmpty / bare);
    std::printf("  ratio refill / bare scan: %.1f\n", refill / bare);
    return 0;
}
