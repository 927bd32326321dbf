// The main window's search for the last of many patients, by mobile phone
// and by case number: the first search after a start and later ones, beside
// a bare SQLCipher query for the same patient.
//
//   bench_search [patients] [folder] [starts]
//
// patients defaults to 100000, starts to 5.  A start here is what the
// program does before the doctor can search: the ten databases opened, the
// main window made and shown, the patient list filled.  The run directory
// goes into a temporary folder inside folder (default: the system's
// temporary folder) and is removed afterwards.  Runs headless unless
// QT_QPA_PLATFORM says otherwise.
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

#include "../bench_app.h"
#include "../case_view/bench_data.h"
#include "main_window.h"
#include "patient_list.h"

using namespace bench_data;

namespace {

// One search through the search box, until the window has painted its
// result; the patient found must be the one asked for.
double search(MainWindow& window, const QString& text, int expectedRecord)
{
    window.search_box()->setText(text);
    QElapsedTimer t;
    t.start();
    search_patients();
    QApplication::processEvents();
    const double elapsed = seconds(t);
    if (recorddb::db_current_alias() != s("数据1") || recorddb::db_get_record_number() != expectedRecord)
        fail("the search found another patient");
    return elapsed;
}

}  // namespace

int main(int argc, char** argv)
{
    WindowBenchApp app(argc, argv);
    const QStringList args = app.arguments();
    const int patients = args.size() > 1 ? args[1].toInt() : 100000;
    const int starts = args.size() > 3 ? args[3].toInt() : 5;
    if (patients < 3 || starts < 1)
        fail("usage: bench_search [patients] [folder] [starts]");
    QTemporaryDir dir((args.size() > 2 ? args[2] : QDir::tempPath()) + QStringLiteral("/bench_search-XXXXXX"));
    if (!dir.isValid())
        fail("cannot make the temporary folder");
    makeRunDirectory(dir.path());
    addPatients(patients);
    recorddb::db_close_all();
    QElapsedTimer t;
    t.start();
    open_record_databases();  // the files gain their indexes
    const double indexing = seconds(t);

    // The record search alone, as search_patients makes it, first after
    // the databases were opened.
    QList<double> recordFirst;
    for (int start = 0; start < starts; ++start) {
        recorddb::db_close_all();
        open_record_databases();
        QElapsedTimer r;
        r.start();
        recorddb::db_set_current_database(s("数据1"));
        recorddb::db_first_record();
        const bool found = recorddb::db_find_equal(patient_field::mobile_phone, phone(patients));
        recordFirst << seconds(r);
        if (!found || recorddb::db_get_record_number() != patients)
            fail("the record search found another patient");
    }

    QList<double> firstByPhone, firstByCase, laterByPhone, laterByCase;
    for (int start = 0; start < starts; ++start) {
        recorddb::db_close_all();
        open_record_databases();
        auto* window = new MainWindow;
        window->show();
        fill_patient_list();
        QApplication::processEvents();
        // The first search after the start alternates between the fields.
        if (start % 2 == 0)
            firstByPhone << search(*window, phone(patients), patients);
        else
            firstByCase << search(*window, caseNumber(patients), patients);
        for (int i = 0; i < 5; ++i) {
            laterByPhone << search(*window, phone(patients), patients);
            laterByCase << search(*window, caseNumber(patients), patients);
        }
        delete window;
        QApplication::processEvents();
    }
    recorddb::db_close_all();

    int rows = 0;
    const double bareScan = bareRows(s("数据1"), 6, phone(patients), false, 3, &rows);
    const double bareIndexed = bareRows(s("数据1"), 6, phone(patients), true, 5, &rows);
    if (rows != 1)
        fail("the bare query found other rows");

    QList<double> first = firstByPhone + firstByCase;
    auto ms = [](double sec) { return sec * 1e3; };
    std::printf("%d patients, the last one searched; %d starts\n", patients, starts);
    std::printf("  reference: bare SQLCipher query of the patient by phone reading the whole table (NOT INDEXED) %.1f ms,\n"
                "             the same through the index %.3f ms\n",
                ms(bareScan), ms(bareIndexed));
    std::printf("  %-34s %8s %8s %8s | %10s %10s\n", "search_patients", "median", "best", "worst", "worst/scan",
                "worst/idx");
    auto row = [&](const char* what, const QList<double>& v) {
        if (v.isEmpty())
            return;
        const double worst = *std::max_element(v.begin(), v.end());
        std::printf("  %-34s %6.2fms %6.2fms %6.2fms | %10.3f %10.1f\n", what, ms(median(v)),
                    ms(*std::min_element(v.begin(), v.end())), ms(worst), worst / bareScan, worst / bareIndexed);
    };
    row("db_find_equal alone, first", recordFirst);
    row("first after a start, by phone", firstByPhone);
    row("first after a start, by case number", firstByCase);
    row("first after a start, both", first);
    row("later, by phone", laterByPhone);
    row("later, by case number", laterByCase);
    std::printf("  goal: at most 20 ms, first or not; the files gained their indexes at the first open in %.2f s\n",
                indexing);
    return 0;
}
