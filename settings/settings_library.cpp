#include "settings_library.h"

#include <QApplication>
#include <QStyle>
#include <QThread>

#include <cstdlib>
#include <limits>
#include <memory>

#include "clinic_window.h"
#include "print_content_window.h"
#include "process/process.h"
#include "text/gbk.h"
#include "ui/app_setup.h"
#include "utility.h"

namespace settings_library {

namespace {
// Held by pointer, not as static objects: the exit routine releases it, and
// static objects of a library loaded at run time would be destroyed before
// the routine runs.
LibraryState* g_state = nullptr;
}  // namespace

LibraryState& state()
{
    if (!g_state)
        g_state = new LibraryState;
    return *g_state;
}

void settings_library_init()
{
    settings_library_init_globals();
    std::atexit(settings_library_free_globals);
    utility::init_utility_module();
    // The host's files lie beside its program file, whatever folder it was
    // started from.
    process::enterProgramFolder();
    settings_library_startup_routine();
}

void settings_library_init_globals()
{
    state();
}

void settings_library_free_globals()
{
    delete g_state;
    g_state = nullptr;
}

int settings_library_startup_routine()
{
    settings_library_startup_placeholder();
    return 0;
}

void settings_library_startup_placeholder()
{
}

namespace {

void setPaths(const char* folder)
{
    const QString copy = folder ? gbk::decode(QByteArray(folder)) : QString();
    state().library_ini_path = copy + QStringLiteral("qm_setting.ini");
    state().library_sound_path = copy + QStringLiteral("音效/设置成功.WAV");
}

// Widgets can only be made by a QApplication on its own thread.
QApplication* interfaceApplication()
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || QThread::currentThread() != app->thread())
        return nullptr;
    return app;
}

// The window looks as in the main program, yet the host's style,
// translations and fonts stay as the host set them.
template <class Window>
int showModally(const char* folder)
{
    setPaths(folder);
    if (!interfaceApplication())
        return 0;
    const std::unique_ptr<QStyle> style = ui::make_program_style();  // outlives the window
    Window window;
    ui::use_program_look(&window, style.get());
    window.exec();
    return 1;
}

}  // namespace

int show_print_content_window(const char* folder)
{
    return showModally<PrintContentWindow>(folder);
}

int show_clinic_settings_window(const char* folder)
{
    return showModally<ClinicSettingsWindow>(folder);
}

int value_as_integer(const QString& value)
{
    int i = 0;
    while (i < value.size() && value.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < value.size() && (value.at(i) == QLatin1Char('-') || value.at(i) == QLatin1Char('+'))) {
        negative = value.at(i) == QLatin1Char('-');
        ++i;
    }
    qint64 number = 0;
    for (; i < value.size() && value.at(i) >= QLatin1Char('0') && value.at(i) <= QLatin1Char('9'); ++i) {
        number = number * 10 + (value.at(i).unicode() - '0');
        if (number > qint64(std::numeric_limits<int>::max()) + 1)
            number = qint64(std::numeric_limits<int>::max()) + 1;
    }
    if (negative)
        number = -number;
    return int(qBound(qint64(std::numeric_limits<int>::min()), number, qint64(std::numeric_limits<int>::max())));
}

}  // namespace settings_library
