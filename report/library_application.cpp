#include "library_application.h"

#include <QApplication>
#include <QDBusConnection>
#include <QEvent>
#include <QMetaObject>
#include <QImage>
#include <QPixmapCache>
#include <QPushButton>
#include <QRawFont>
#include <QThreadPool>
#include <QWidget>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <dlfcn.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include "report_lifetime.h"
#include "ui/app_setup.h"

namespace report::library_application {
namespace {

// Ending: the host ends and the application is being stopped; Stopped: it
// has stopped for good, its thread holds still until the process is gone.
enum class State { None, Starting, Running, Failed, Ending, Stopped };

struct Own {
    std::mutex mutex;
    std::condition_variable changed;
    State state = State::None;
    QApplication* app = nullptr;
    std::thread thread;
    const char* failure = nullptr;

    // The thread holds still to the end of the process (see endWithHost),
    // or ended the process itself.
    ~Own()
    {
        if (thread.joinable())
            thread.detach();
    }
};

// Made before the first exit hook is registered, so destroyed after every
// one of them has run.
Own& own()
{
    static Own o;
    return o;
}

// Whether the toolkit can reach a display: without one it would abort the
// whole process where it should only refuse the window.
bool displayReachable()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb"))
        return true;
    if (platform.isEmpty() && qEnvironmentVariableIsEmpty("DISPLAY")
        && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return true;
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screen);
    const bool reachable = connection && xcb_connection_has_error(connection) == 0;
    if (connection)
        xcb_disconnect(connection);
    return reachable;
}

void setState(State state, QApplication* app = nullptr, const char* failure = nullptr)
{
    Own& o = own();
    {
        std::lock_guard lock(o.mutex);
        o.state = state;
        o.app = app;
        o.failure = failure;
    }
    o.changed.notify_all();
}

// Runs at the host's exit: ends this process's reports and stops the
// library's application, then returns to let the exit go on.
//
// The application is stopped, never destroyed, and its thread is left
// holding still rather than ended: the toolkit counts that thread as its
// main thread and keeps the thread's data in objects of the whole process
// (the plugins it loaded among them), which the exit's handlers destroy
// afterwards.  A main thread that had ended would have taken that data with
// it, and its destruction then writes into freed memory.
void endWithHost()
{
    Own& o = own();
    std::unique_lock lock(o.mutex);
    // The library's own thread ending the process itself cannot wait for
    // itself.
    if (o.thread.get_id() == std::this_thread::get_id())
        return;
    o.changed.wait(lock, [&o] { return o.state != State::Starting; });
    if (o.state == State::Running) {
        o.state = State::Ending;
        // The reports end on the library's thread: the host's thread is
        // given nothing of the toolkit to keep.
        QMetaObject::invokeMethod(
            o.app,
            [] {
                lifetime::abandon_all();
                QCoreApplication::exit(0);
            },
            Qt::QueuedConnection);
    }
    o.changed.wait(lock, [&o] { return o.state != State::Ending; });
}

// Stops the library's application for good once the host ends: nothing of
// the toolkit runs on any thread of the library's afterwards.  Never
// returns.
[[noreturn]] void stopForGood()
{
    // A print or a printer list still asked for ends first (each stops at
    // the host's end, or within the print service's time limit).
    QThreadPool::globalInstance()->waitForDone();
    Own& o = own();
    {
        std::lock_guard lock(o.mutex);
        o.state = State::Stopped;
    }
    o.changed.notify_all();
    for (;;)
        pause();
}

// Ends the library's application first thing at the host's exit.  The
// destructors of the exiting thread's thread_local objects run before any
// exit handler and any static destructor of the process, whatever the order
// those were registered in, whereas exit handlers run in the reverse order
// of their registration, and the toolkit keeps registering its own while
// the application runs.  Armed on the process's main thread, the one a host
// ends from by returning from main; for a host that ends from another
// thread, the exit handler stays.
struct EndAtExit {
    EndAtExit() = default;
    EndAtExit(const EndAtExit&) = delete;
    EndAtExit& operator=(const EndAtExit&) = delete;
    ~EndAtExit() { endWithHost(); }
};

void endAtExitOfMainThread()
{
    if (getpid() != gettid())
        return;
    static thread_local EndAtExit armed;
}

// The library's code must stay where it is while its application lives,
// that is to the end of the process: a host that unloads the library only
// lets go of it.
void stayLoaded()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&stayLoaded), &info) != 0 && info.dli_fname)
        dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}

void run()
{
    if (!displayReachable()) {
        setState(State::Failed, nullptr, "没有可以显示窗口的桌面");
        return;
    }
    static int argc = 1;
    static char name[] = "Vellorin";
    static char* argv[] = {name, nullptr};
    // The library's windows scale themselves by the screen's real DPI, as
    // the programs' do; the switch is read while the application is made
    // and is the host's own again afterwards.
    const bool hadScaling = qEnvironmentVariableIsSet("QT_ENABLE_HIGHDPI_SCALING");
    const QByteArray scaling = qgetenv("QT_ENABLE_HIGHDPI_SCALING");
    ui::use_real_screen_dpi();
    QApplication app(argc, argv);
    if (hadScaling)
        qputenv("QT_ENABLE_HIGHDPI_SCALING", scaling);
    else
        qunsetenv("QT_ENABLE_HIGHDPI_SCALING");
    // Its windows are the reports; the last of them closing ends nothing.
    app.setQuitOnLastWindowClosed(false);
    // The toolkit's pixmap cache is one object of the whole process, torn
    // down at the host's exit on the host's thread: holding nothing, it never
    // starts the timer that would then have to be stopped from a thread not
    // its own.  The windows draw without the cache.
    QPixmapCache::setCacheLimit(0);
    ui::setup_application(app);
    // The screen reader's bridge talks over D-Bus, whose connections the
    // toolkit keeps in one object of the whole process, made at first use
    // and torn down at exit.  Made here, before the exit hook below, it is
    // torn down after the application has stopped; made later by the bridge,
    // it went first and pulled its thread from under the running window.
    QDBusConnection::sessionBus();
    // Likewise the font machinery the report's build uses on a thread of
    // its own: a host that ends while a report is being built must find it
    // made before the hook, or it is torn down under the build.
    QRawFont::fromFont(QFont(), QFontDatabase::SimplifiedChinese).supportsCharacter(U'病');
    // And what drawing a window makes (the style's gradients among them).
    {
        QPushButton sample(QStringLiteral("打印"));
        sample.resize(96, 32);
        QImage canvas(sample.size(), QImage::Format_ARGB32_Premultiplied);
        sample.render(&canvas);
    }
    setState(State::Running, &app);
    renew_exit_hook();
    // Only the host's end stops the loop for good.
    for (;;) {
        app.exec();
        std::lock_guard lock(own().mutex);
        if (own().state == State::Ending)
            break;
    }
    stopForGood();
}

}  // namespace

void start_if_host_has_none()
{
    if (QCoreApplication::instance())
        return;
    Own& o = own();
    std::lock_guard lock(o.mutex);
    if (o.state != State::None)
        return;
    o.state = State::Starting;
    stayLoaded();
    // Also covers a host that ends while the application is being made.
    endAtExitOfMainThread();
    renew_exit_hook();
    try {
        o.thread = std::thread(run);
    } catch (...) {
        o.state = State::Failed;
        o.failure = "无法启动窗口线程";
    }
}

QApplication* application(const char** reason)
{
    Own& o = own();
    {
        std::unique_lock lock(o.mutex);
        o.changed.wait(lock, [&o] { return o.state != State::Starting; });
        if (o.state == State::Running)
            return o.app;
        if (o.state == State::Failed) {
            *reason = o.failure;
            return nullptr;
        }
        if (o.state == State::Ending || o.state == State::Stopped) {
            *reason = "宿主程序正在退出";
            return nullptr;
        }
    }
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app)
        *reason = "宿主程序没有窗口界面";
    return app;
}

bool is_own(const QApplication* app)
{
    Own& o = own();
    std::lock_guard lock(o.mutex);
    return app && o.app == app;
}

void renew_exit_hook()
{
    // The exit handlers run last registered first: registered again after
    // the toolkit made more of its process-wide parts, the ending of the
    // application comes before theirs.  Running more than once is harmless.
    std::atexit(endWithHost);
}

void renew_exit_hook_after_first_paint(QWidget* window)
{
    struct FirstPaint final : QObject {
        using QObject::QObject;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Paint) {
                // After the drawing has finished, not in the middle of it.
                QMetaObject::invokeMethod(
                    this, [this] { renew_exit_hook(); deleteLater(); }, Qt::QueuedConnection);
                watched->removeEventFilter(this);
            }
            return false;
        }
    };
    window->installEventFilter(new FirstPaint(window));
}

}  // namespace report::library_application
