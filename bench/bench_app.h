#pragma once
// The application object of a bench that makes windows: headless unless
// QT_QPA_PLATFORM says otherwise, set up as the program sets up its own.
#include <QApplication>

#include "bench_common.h"
#include "ui/app_setup.h"

namespace bench_data {

class WindowBenchApp : public QApplication {
public:
    WindowBenchApp(int& argc, char** argv) : QApplication(headless(argc), argv) { ui::setup_application(*this); }

private:
    // Runs before the toolkit reads the platform's name.
    static int& headless(int& argc)
    {
        headlessUnlessTold();
        return argc;
    }
};

}  // namespace bench_data
