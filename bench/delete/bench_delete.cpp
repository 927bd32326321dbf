// Deletes a patient with one visit from run directories with more and more
// visits on file, as the main window's deletion does it, and once more
// through the window itself with 1,000 patients.
//
//   bench_delete [visits ...] [--window visits ...] [--folder folder] [--keep]
//
// visits defaults to 1000 100000 880000, the window's to 1000 100000.  Each
// size gets a run directory of its own inside folder (default: the system's
// temporary folder) made as bench_case_view makes it (one patient for about
// every 8.8 visits; for the window, 1,000 patients), plus nine patients
// with one visit each, at a tenth, two tenths ... nine tenths of the case
// file.  Eight of them are deleted as the window deletes them, each after a
// start (the databases opened again), and the last patient, whose one visit
// is the last record; the ninth by a bare connection.  The run directories are removed afterwards unless --keep is given.
// Runs headless unless QT_QPA_PLATFORM says otherwise.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "../bench_app.h"
#include "../case_view/bench_data.h"
#include "earlier_files.h"
#include "main_window.h"
#include "patient_list.h"
#include "patient_record.h"
#include "ui/services.h"
#include "ui/text_table.h"

using namespace bench_data;

namespace {

// The desktop's services, with every message box answered OK at once and
// no sound played: the deletion's two confirmations and its success box.
class Answering final : public ui::Services {
public:
    Answering() : m_desktop(ui::desktopServices()) {}
    ui::Answer messageBox(const QString& text, const QString&, ui::Icon, ui::Buttons) override
    {
        messages << text;
        return ui::Answer::Ok;
    }
    void playSound(const QString&) override {}
    bool shellOpen(const QString& t) override { return m_desktop.shellOpen(t); }
    bool startProgram(const QString& p) override { return m_desktop.startProgram(p); }
    [[noreturn]] void exitProgram(int code) override
    {
        std::fprintf(stderr, "bench: the program would end: %s\n",
                     qPrintable(messages.isEmpty() ? QString() : messages.last()));
        m_desktop.exitProgram(code);
        std::abort();
    }
    QDateTime now() override { return m_desktop.now(); }
    quint64 tickCount() override { return m_desktop.tickCount(); }
    void seedRandom(quint32 seed) override { m_desktop.seedRandom(seed); }
    int randomBetween(int low, int high) override { return m_desktop.randomBetween(low, high); }
    QString openFileName(QWidget* p, const QString& t, const QString& f, const QString& x) override
    {
        return m_desktop.openFileName(p, t, f, x);
    }
    QString saveFileName(QWidget* p, const QString& t, const QString& f, const QString& x) override
    {
        return m_desktop.saveFileName(p, t, f, x);
    }
    QString existingFolder(QWidget* p, const QString& t, const QString& f) override
    {
        return m_desktop.existingFolder(p, t, f);
    }
    QStringList messages;

private:
    ui::Services& m_desktop;
};

qint64 caseFileSize()
{
    return QFileInfo(databases::path_of(databases::by_alias(s("数据2")))).size();
}

constexpr int kOneVisit = 9;

// Patients `patients` + 1 .. + 9 get one visit each: the records at a
// tenth .. nine tenths of the case file change hands.
void addOneVisitPatients(int visits, int patients)
{
    Bare db(s("数据2"));
    for (int k = 1; k <= kOneVisit; ++k) {
        const QByteArray sql = "UPDATE records SET f13 = '" + caseNumber(patients + k).toUtf8()
            + "' WHERE recno = " + QByteArray::number(qint64(visits) * k / (kOneVisit + 1));
        db.exec(sql.constData());
    }
}

// The visits of `patients` patients, then the nine one-visit patients.
void addRows(int visits, int patients)
{
    addPatients(patients + kOneVisit);
    addVisits(visits, patients);
    addOneVisitPatients(visits, patients);
}

int visitsOf(int patient)
{
    recorddb::db_set_current_database(s("数据2"));
    return int(recorddb::db_select_equal(case_field::case_number, caseNumber(patient)).size());
}

// What the main window's deletion does to the databases once both
// confirmations are answered, without the window.
double deleteLikeTheWindow(int patient)
{
    const QString c = caseNumber(patient);
    QElapsedTimer t;
    t.start();
    recorddb::db_set_current_database(s("数据1"));
    recorddb::db_first_record();
    if (!recorddb::db_find_equal(patient_field::case_number, c))
        fail("the patient is not on file");
    if (!recorddb::db_delete() || !recorddb::db_purge_deleted() || !recorddb::db_set_current_database(s("数据2"))
        || !recorddb::db_delete_equal(case_field::case_number, c) || !recorddb::db_purge_deleted())
        fail("the deletion failed");
    return seconds(t);
}

// The same rows deleted through the index by a bare connection, with the
// same journal and flushes, once the connections are open and keyed: what
// the deletion cannot do better than.
double deleteBare(int patient)
{
    recorddb::db_close_all();
    const QByteArray c = caseNumber(patient).toUtf8();
    double elapsed = 0;
    for (const char* alias : {"数据1", "数据2"}) {
        Bare db(s(alias));
        db.exec("PRAGMA journal_mode=DELETE");
        db.exec("PRAGMA synchronous=FULL");
        const QByteArray sql =
            "DELETE FROM records WHERE f" + QByteArray(alias == QByteArray("数据1") ? "10" : "13") + " = '" + c + "'";
        QElapsedTimer t;
        t.start();
        db.exec(sql.constData());
        elapsed += seconds(t);
        if (sqlite3_changes(db.get()) < 1)
            fail("the bare delete found nothing");
    }
    return elapsed;
}

// Bytes this process has handed to write calls so far (journal and file).
qint64 bytesWritten()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

struct Result {
    int visits = 0;
    int patients = 0;
    std::shared_ptr<QTemporaryDir> dir;
    double firstOpen = 0;
    double markedOpen = 0;  // the first open of a file that has its field indexes, not the index of marks
    QList<double> spread;  // one-visit patients, the visit a tenth .. eight tenths into the file
    QList<qint64> written; // bytes written by each of those deletions
    double last = 0;       // the one visit the last record
    double bare = 0;
    qint64 sizeBefore = 0, sizeAfter = 0;
};

void useRunDirectory(const Result& r)
{
    recorddb::db_close_all();
    globals::use_run_directory(r.dir->path());
}

Result prepare(int visits, const QString& folder, bool keep)
{
    Result r;
    r.visits = visits;
    r.patients = patientsFor(visits);
    r.dir = std::make_shared<QTemporaryDir>(folder + QStringLiteral("/bench_delete-XXXXXX"));
    if (!r.dir->isValid())
        fail("cannot make the temporary folder");
    r.dir->setAutoRemove(!keep);
    makeRunDirectory(r.dir->path());
    sayMaking(visits, r.patients + kOneVisit, "the rows");
    addRows(visits, r.patients);

    QElapsedTimer t;
    t.start();
    open_record_databases();  // the files gain their indexes, once
    r.firstOpen = seconds(t);
    for (int k = 0; k <= kOneVisit; ++k)
        if (visitsOf(r.patients + k) != 1)
            fail("a patient meant to have one visit has another number");
    recorddb::db_close_all();
    // A file that the version before this one gave its indexes lacks the
    // index of marks (and the table of removed keys): its first open after
    // the update makes it.
    for (const char* alias : {"数据1", "数据2"}) {
        const QString error = testing_support::leaveAsEarlierVersion(
            databases::path_of(databases::by_alias(s(alias))), build_settings::database_password(),
            testing_support::EarlierVersion::FieldIndexes);
        if (!error.isEmpty())
            fail(qPrintable(error));
    }
    t.restart();
    open_record_databases();
    r.markedOpen = seconds(t);
    r.sizeBefore = caseFileSize();
    recorddb::db_close_all();
    return r;
}

// One deletion in each run directory in turn, each after a start (the
// databases opened again), so that all sizes meet the same load.
void measureInTurns(QList<Result>& results, bool keep)
{
    for (int k = 1; k < kOneVisit; ++k)
        for (Result& r : results) {
            useRunDirectory(r);
            open_record_databases();
            const qint64 before = bytesWritten();
            r.spread << deleteLikeTheWindow(r.patients + k);
            r.written << bytesWritten() - before;
        }
    for (Result& r : results) {
        useRunDirectory(r);
        open_record_databases();
        r.last = deleteLikeTheWindow(r.patients);
        r.sizeAfter = caseFileSize();
        if (visitsOf(r.patients) != 0 || recorddb::db_get_record_count() != r.visits - kOneVisit)
            fail("the visits were not deleted");
    }
    for (Result& r : results) {
        useRunDirectory(r);
        r.bare = deleteBare(r.patients + kOneVisit);
        sayKept(keep, r.dir->path());
    }
    recorddb::db_close_all();
}

struct WindowResult {
    int visits = 0;
    QList<double> spread;
    double last = 0;
    qint64 sizeBefore = 0, sizeAfter = 0;
};

// The deletion driven through the main window: the patient's row chosen,
// the button clicked, both confirmations answered, until the list is filled
// again and the window painted.
double deleteThroughTheWindow(MainWindow& window, Answering& answers, int patient)
{
    ui::TextTableView* list = window.patient_list();
    int row = -1;
    for (int i = 0; i < list->table()->rowCount(); ++i)
        if (list->table()->text(i, 3) == caseNumber(patient))
            row = i;
    if (row < 0)
        fail("the patient is not listed");
    list->setCurrentIndex(list->model()->index(row, 0));
    answers.messages.clear();
    QElapsedTimer t;
    t.start();
    delete_patient();
    QApplication::processEvents();
    const double elapsed = seconds(t);
    if (answers.messages.size() != 3 || answers.messages[2] != s("删除成功！"))
        fail("the window did not report the deletion done");
    return elapsed;
}

WindowResult measureWindow(int visits, const QString& folder, bool keep)
{
    WindowResult r;
    r.visits = visits;
    const int patients = 1000;
    QTemporaryDir dir(folder + QStringLiteral("/bench_delete_window-XXXXXX"));
    if (!dir.isValid())
        fail("cannot make the temporary folder");
    dir.setAutoRemove(!keep);
    makeRunDirectory(dir.path());
    std::printf("the window, %d visits, %d patients: making the rows (not timed) ...\n", visits, patients + kOneVisit);
    std::fflush(stdout);
    addRows(visits, patients);
    open_record_databases();
    r.sizeBefore = caseFileSize();
    recorddb::db_close_all();
    open_record_databases();

    Answering answers;
    ui::setServices(&answers);
    auto* window = new MainWindow;
    window->show();
    fill_patient_list();
    QApplication::processEvents();
    for (int k = 1; k <= kOneVisit; ++k)
        r.spread << deleteThroughTheWindow(*window, answers, patients + k);
    r.last = deleteThroughTheWindow(*window, answers, patients);
    delete window;
    ui::setServices(nullptr);
    r.sizeAfter = caseFileSize();
    recorddb::db_close_all();
    sayKept(keep, dir.path());
    return r;
}

}  // namespace

int main(int argc, char** argv)
{
    WindowBenchApp app(argc, argv);
    // The numbers after "--window" are the window's sizes.
    bool windowSizes = false;
    qsizetype firstWindow = 0;
    const CommandLine line = readCommandLine(
        app.arguments(), "usage: bench_delete [visits ...] [--window visits ...] [--folder folder] [--keep]", 8, true,
        [&](const QString& arg, const CommandLine& before) {
            if (arg != u"--window")
                return false;
            if (!windowSizes)
                firstWindow = before.numbers.size();
            windowSizes = true;
            return true;
        });
    const QString& folder = line.folder;
    const bool keep = line.keep;
    QList<int> sizes = windowSizes ? line.numbers.mid(0, firstWindow) : line.numbers;
    QList<int> windows = windowSizes ? line.numbers.mid(firstWindow) : QList<int>();
    if (sizes.isEmpty() && !windowSizes)
        sizes = {1000, 100000, 880000};
    if (windows.isEmpty() && !windowSizes)
        windows = {1000, 100000};

    QList<WindowResult> windowResults;
    for (int visits : windows)
        windowResults << measureWindow(visits, folder, keep);
    QList<Result> results;
    for (int visits : sizes)
        results << prepare(visits, folder, keep);
    if (!results.isEmpty())
        measureInTurns(results, keep);

    if (!results.isEmpty()) {
        const Result& base = results.front();
        std::printf("\ndeleting a patient with one visit as the main window does (find, mark, purge 数据1; mark the\n"
                    "visits through the index, purge 数据2), each after a start; %d patients whose visit lies a tenth ..\n"
                    "eight tenths into the case file (best, median) and the last patient (visit the last record)\n",
                    kOneVisit - 1);
        std::printf("%9s %9s | %9s %9s %9s | %7s %7s %7s | %9s | %9s | %12s %12s | %8s %10s\n", "visits", "patients",
                    "best", "median", "last", "/ref", "/ref", "/ref", "bare", "written", "file before", "file after",
                    "idx open", "marks open");
        for (const Result& r : results) {
            QList<qint64> w = r.written;
            std::sort(w.begin(), w.end());
            std::printf("%9d %9d | %7.1fms %7.1fms %7.1fms | %7.2f %7.2f %7.2f | %7.1fms | %7lldKB | %12lld %12lld | %6.2f s %8.2f s\n",
                        r.visits, r.patients + kOneVisit, best(r.spread) * 1e3, median(r.spread) * 1e3, r.last * 1e3,
                        best(r.spread) / best(base.spread), median(r.spread) / median(base.spread), r.last / base.last,
                        r.bare * 1e3, w[w.size() / 2] / 1024, r.sizeBefore, r.sizeAfter, r.firstOpen, r.markedOpen);
        }
        std::printf("  ref: the same with %d visits on file (best to best, median to median); goal: at most 1.5,\n"
                    "  and the file does not grow\n"
                    "  bare: another one-visit patient's rows deleted through the index by a bare SQLCipher\n"
                    "  connection (same journal and flushes); written: bytes handed to write calls (journal and\n"
                    "  files), median of the deletions; file: the case file in bytes, before the %d\n"
                    "  deletions and after them; idx open: the first open, which gives the files their indexes;\n"
                    "  marks open: the first open of files that had their field indexes, which adds the index of marks\n",
                    base.visits, kOneVisit);
    }
    if (!windowResults.isEmpty()) {
        const WindowResult& base = windowResults.front();
        std::printf("\nthe deletion driven through the main window, %d patients: from the click until the list is\n"
                    "filled again and painted (the confirmations and the success box answered at once); %d\n"
                    "one-visit patients one after another (best, median), then the last patient\n",
                    1000 + kOneVisit, kOneVisit);
        std::printf("%9s | %9s %9s %9s | %7s %7s %7s | %12s %12s\n", "visits", "best", "median", "last", "/ref", "/ref",
                    "/ref", "file before", "file after");
        for (const WindowResult& r : windowResults)
            std::printf("%9d | %7.1fms %7.1fms %7.1fms | %7.2f %7.2f %7.2f | %12lld %12lld\n", r.visits,
                        best(r.spread) * 1e3, median(r.spread) * 1e3, r.last * 1e3, best(r.spread) / best(base.spread),
                        median(r.spread) / median(base.spread), r.last / base.last, r.sizeBefore, r.sizeAfter);
        std::printf("  ref: the same with %d visits on file; goal: at most 1.5, no growth, well under a second\n",
                    base.visits);
    }
    return 0;
}
