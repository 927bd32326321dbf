// Clears all data of a run directory through the database window, as the
// doctor does, in a process of its own that a test can kill at any moment.
// Opens the ten databases of the run directory given as its argument,
// writes "ready", and when a line arrives on its input runs the clearing
// with both confirmations answered OK.  Ends with 0 once the clearing has
// been reported done (the restart does not happen: this program is not the
// program file of that run directory).
#include <QApplication>
#include <QDir>

#include <cstdio>
#include <iostream>
#include <string>

#include "backup/database_window.h"
#include "databases.h"
#include "fake_services.h"
#include "globals.h"
#include "run_globals.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    testing_support::FakeServices fake;
    e2e::useRunDirectoryGlobals(QString::fromLocal8Bit(argv[1]));
    if (!QDir::setCurrent(globals::state().run_directory))
        return 2;
    try {
        open_record_databases();
        DatabaseWindow window;
        std::fputs("ready\n", stdout);
        std::fflush(stdout);
        std::string go;
        if (!std::getline(std::cin, go))
            return 2;
        window.clear_all_data();
    } catch (const testing_support::ProgramExit&) {
        return 3;
    }
    const bool reported = fake.messages.size() == 3
        && fake.messages[2].text == QStringLiteral("已清空全部患者及医师数据。");
    return reported ? 0 : 1;
}
