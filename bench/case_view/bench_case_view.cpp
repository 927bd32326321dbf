// Opens the case view of a patient with one visit in run directories with
// more and more visits on file, and composes the case report of a patient
// with many visits beside the case text of the same visits.
//
//   bench_case_view [visits ...] [--folder folder] [--keep]
//
// visits defaults to 1000 100000 880000; each size gets a run directory of
// its own inside folder (default: the system's temporary folder), with one
// patient for about every 8.8 visits (100,000 patients at 880,000 visits).
// The run directories are removed afterwards unless --keep is given.  Runs
// headless unless QT_QPA_PLATFORM says otherwise.
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextEdit>

#include <algorithm>
#include <cstdio>

#include "../bench_app.h"
#include "bench_data.h"
#include "case_view/case_text.h"
#include "case_view/case_view_window.h"

using namespace bench_data;

namespace {

struct Result {
    int visits = 0;
    int patients = 0;
    double fill = 0;          // making the rows (not part of any figure)
    double firstOpen = 0;     // the first open of the databases: gains the indexes
    double open = 0;          // a later open
    double viewFirst = 0;     // the case view, the first after a start: best of the starts
    double viewFirstMedian = 0;
    double viewBest = 0;      // the case view, five more after each start: best
    double viewMedian = 0;
    double bareScan = 0;      // the patient's rows, bare query reading the whole table
    double bareIndexed = 0;   // the patient's rows, bare query through the index
    int heavyVisits = 0;
    double caseText = 0;      // build_case_text of the patient with many visits
    double report = 0;        // compose_case_report of the same patient
};

double timeOpenDatabases()
{
    recorddb::db_close_all();
    QElapsedTimer t;
    t.start();
    open_record_databases();
    return seconds(t);
}

// The case view of the patient, from its making to its first paint.
double openCaseView(int patient, int expectedVisit)
{
    globals::state().selected_case_number = caseNumber(patient);
    QElapsedTimer t;
    t.start();
    auto* window = new CaseViewWindow(nullptr);
    window->show();
    QApplication::processEvents();
    const double elapsed = seconds(t);
    auto* content = window->findChild<QTextEdit*>(s("编辑框_内容"));
    if (!content || !content->toPlainText().contains(QStringLiteral("诊疗号：ZL%1").arg(expectedVisit)))
        fail("the case view does not show the visit");
    delete window;
    QApplication::processEvents();
    return elapsed;
}

constexpr int kStarts = 7;

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <typename F>
double bestOf(int runs, F&& work)
{
    double best = 1e9;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer t;
        t.start();
        work();
        best = std::min(best, seconds(t));
    }
    return best;
}

Result measure(int visits, const QString& folder, bool keep)
{
    Result r;
    r.visits = visits;
    r.patients = patientsFor(visits);
    QTemporaryDir dir(folder + QStringLiteral("/bench_case_view-XXXXXX"));
    if (!dir.isValid())
        fail("cannot make the temporary folder");
    dir.setAutoRemove(!keep);
    makeRunDirectory(dir.path());

    std::printf("%d visits, %d patients: making the rows (not timed) ...\n", visits, r.patients);
    std::fflush(stdout);
    std::fflush(stdout);
    QElapsedTimer t;
    t.start();
    addPatients(r.patients);
    addVisits(visits, r.patients);
    r.fill = seconds(t);

    r.firstOpen = timeOpenDatabases();
    r.open = timeOpenDatabases();

    // A start: the databases opened again, then the case view opened for
    // the first time since, and five times more.
    QList<double> firsts, later;
    for (int start = 0; start < kStarts; ++start) {
        timeOpenDatabases();
        firsts << openCaseView(r.patients, visits);
        for (int i = 0; i < 5; ++i)
            later << openCaseView(r.patients, visits);
    }
    if (getenv("BENCH_VERBOSE"))
        for (int i = 0; i < kStarts; ++i)
            std::printf("  start %d: first %.1f ms, later %.1f %.1f %.1f %.1f %.1f ms\n", i, firsts[i] * 1e3,
                        later[5 * i] * 1e3, later[5 * i + 1] * 1e3, later[5 * i + 2] * 1e3, later[5 * i + 3] * 1e3,
                        later[5 * i + 4] * 1e3);
    r.viewFirst = *std::min_element(firsts.begin(), firsts.end());
    r.viewFirstMedian = median(firsts);
    r.viewBest = *std::min_element(later.begin(), later.end());
    r.viewMedian = median(later);

    // The report and the case text of patient 1, with all visits.
    const QString heavy = caseNumber(1);
    const case_text::SettingReader reader = case_text::settings_file_reader(globals::state().settings_ini_path);
    std::optional<case_text::ReportTexts> report;
    std::optional<QString> text;
    // Taken in turns, so that both meet the same load of the machine.
    r.caseText = r.report = 1e9;
    for (int run = 0; run < 11; ++run) {
        r.caseText = std::min(r.caseText, bestOf(1, [&] {
            text = case_text::build_case_text(heavy, 0, s("全部病例记录"), s("仁心诊所"), nullptr);
        }));
        r.report = std::min(r.report, bestOf(1, [&] {
            report = case_text::compose_case_report(heavy, 0, s("全部病例记录"), s("2024年3月5日9时7分"), reader);
        }));
    }
    if (!text || !report)
        fail("no case text or report");
    r.heavyVisits = int(text->count(QStringLiteral("\r\n病例登记年龄：")));
    if (r.heavyVisits != int((*report)[case_text::report_position::medical_history].count(QStringLiteral("就诊年龄："))))
        fail("the report and the case text hold other visits");
    recorddb::db_close_all();

    int rows = 0;
    r.bareScan = bareRows(s("数据2"), 13, caseNumber(r.patients), false, visits > 200000 ? 1 : 3, &rows);
    if (rows != 1)
        fail("the bare scan found other rows");
    r.bareIndexed = bareRows(s("数据2"), 13, caseNumber(r.patients), true, 5, &rows);
    if (rows != 1)
        fail("the bare indexed query found other rows");
    sayKept(keep, dir.path());
    return r;
}

}  // namespace

int main(int argc, char** argv)
{
    WindowBenchApp app(argc, argv);
    const CommandLine line =
        readCommandLine(app.arguments(), "usage: bench_case_view [visits ...] [--folder folder] [--keep]", 3);
    const QString& folder = line.folder;
    const bool keep = line.keep;
    QList<int> sizes = line.numbers;
    if (sizes.isEmpty())
        sizes = {1000, 100000, 880000};

    // The toolkit's own first-window costs (fonts above all) fall on a
    // small run directory of its own, not on the first size measured.
    measure(30, folder, false);

    QList<Result> results;
    for (int visits : sizes)
        results << measure(visits, folder, keep);

    const Result& base = results.front();
    std::printf("\ncase view of the patient with one visit (the last record), from making the window to its first paint;\n"
                "%d starts (databases opened again), the first view after each and five more; best and median\n",
                kStarts);
    std::printf("%9s %9s | %8s %8s %8s %8s | %9s %9s | %10s %10s | %8s %8s\n", "visits", "patients", "first",
                "(median)", "later", "(median)", "first/ref", "later/ref", "bare scan", "bare idx", "idx open", "open");
    for (const Result& r : results)
        std::printf("%9d %9d | %6.1fms %6.1fms %6.1fms %6.1fms | %9.2f %9.2f | %8.1fms %8.2fms | %6.2f s %6.3f s\n",
                    r.visits, r.patients, r.viewFirst * 1e3, r.viewFirstMedian * 1e3, r.viewBest * 1e3,
                    r.viewMedian * 1e3, r.viewFirst / base.viewFirst, r.viewBest / base.viewBest, r.bareScan * 1e3,
                    r.bareIndexed * 1e3, r.firstOpen, r.open);
    std::printf("  ref: the same with %d visits on file (best against best); goal: at most 1.5\n", base.visits);
    std::printf("  bare scan: the patient's rows by a bare SQLCipher query reading the whole table (NOT INDEXED);\n"
                "  bare idx: the same through the index; idx open: the first open of the ten databases, which\n"
                "  gives the files their indexes; open: a later open\n");

    std::printf("\nreport composition (compose_case_report, all visits) beside the case text (build_case_text) of the same visits, best of 11 taken in turns\n");
    std::printf("%9s %8s | %10s %10s | %7s\n", "visits", "of him", "case text", "report", "ratio");
    for (const Result& r : results)
        std::printf("%9d %8d | %8.1fms %8.1fms | %7.2f\n", r.visits, r.heavyVisits, r.caseText * 1e3, r.report * 1e3,
                    r.report / r.caseText);
    std::printf("  goal: ratio at most 1.2\n");
    return 0;
}
