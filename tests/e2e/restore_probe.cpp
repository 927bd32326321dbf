// Restores the data folder of a run directory from a backup archive, in a
// process of its own that a test can kill at any moment.  Arguments: the run
// directory and the archive.  Writes "ready", and when a line arrives on its
// input runs the restore; ends with 0 when it succeeded.
#include <QApplication>
#include <QDir>

#include <cstdio>
#include <iostream>
#include <string>

#include "backup/restore.h"
#include "fake_services.h"
#include "globals.h"
#include "run_globals.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 3)
        return 2;
    testing_support::FakeServices fake;
    e2e::useRunDirectoryGlobals(QString::fromLocal8Bit(argv[1]));
    if (!QDir::setCurrent(globals::state().run_directory))
        return 2;
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    std::string go;
    if (!std::getline(std::cin, go))
        return 2;
    return backup::restore_data_folder(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
}
