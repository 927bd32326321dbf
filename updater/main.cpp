// The updater: its window's creation handler does the whole check and either
// ends the program or shows the offered release.
#include <QApplication>

#include "process/process.h"
#include "ui/app_setup.h"
#include "ui/screen_reader.h"
#include "updater.h"
#include "utility.h"

int main(int argc, char** argv)
{
    process::enterProgramFolder();
    ui::use_real_screen_dpi();
    QApplication app(argc, argv);
    ui::setup_application(app);
    // The toolkit's dialogs and the libraries' windows included.
    ui::read_every_line_box_whole();
    utility::init_utility_module();

    UpdaterWindow window;
    app.exec();
    // Every way out ends with exit code 0.
    return 0;
}
