#pragma once
// A desktop of the test's own for programs that run as real processes: a
// headless X server with a window manager, what the user sees of it (the
// active window, its title and process, minimised windows) and the keys the
// user presses (XTEST), so that the programs are driven as a user drives them.
#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <sys/prctl.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace x_session {

// Waits, without a fixed sleep, until the condition holds or the deadline passes.
template <typename Condition>
bool waitFor(Condition condition, int milliseconds = 30000)
{
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(25);
    }
    return true;
}

class Desktop {
public:
    ~Desktop()
    {
        if (display_)
            XCloseDisplay(display_);
        // Asked to end, the server removes its lock file and socket; killed,
        // it would leave them and keep the number taken for later tests.
        for (QProcess* p : {&windowManager_, &server_}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(10000)) {
                    p->kill();
                    p->waitForFinished(10000);
                }
            }
        }
    }

    // Starts the server on the first free display from 100 on and the window
    // manager on it; false when either is not installed or does not come up.
    bool start()
    {
        // The server and the window manager never outlive the test.
        for (QProcess* p : {&windowManager_, &server_})
            p->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (xvfb.isEmpty() || openbox.isEmpty())
            return false;
        for (int n = 100; n < 200 && !display_; ++n) {
            if (displayTaken(n))
                continue;
            name_ = QStringLiteral(":%1").arg(n);
            server_.start(xvfb, {name_, QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1920x1080x24"),
                                 QStringLiteral("-nolisten"), QStringLiteral("tcp")});
            if (!server_.waitForStarted())
                return false;
            // Another server may take the number at the same moment: then
            // this one ends, and the next number is tried.
            waitFor([&] { return server_.state() == QProcess::NotRunning || connect(); }, 20000);
        }
        if (!display_)
            return false;
        windowManager_.setProcessEnvironment(environment());
        windowManager_.start(openbox, {});
        return windowManager_.waitForStarted() && waitFor([&] { return windowManagerRunning(); }, 20000);
    }

    QString name() const { return name_; }

    // The environment for programs shown on this desktop.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), name_);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        return env;
    }

    Window activeWindow()
    {
        const QList<unsigned long> values = property(root(), "_NET_ACTIVE_WINDOW", XA_WINDOW);
        return values.isEmpty() ? 0 : Window(values.first());
    }

    QString title(Window window)
    {
        if (!window)
            return {};
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        QString text;
        if (XGetWindowProperty(display_, window, atom("_NET_WM_NAME"), 0, 1024, False, atom("UTF8_STRING"), &type,
                               &format, &count, &after, &data)
                == Success
            && data) {
            text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(count));
        }
        if (data)
            XFree(data);
        return text;
    }

    qint64 processOf(Window window)
    {
        const QList<unsigned long> values = window ? property(window, "_NET_WM_PID", XA_CARDINAL) : QList<unsigned long>{};
        return values.isEmpty() ? 0 : qint64(values.first());
    }

    // The active window's title, "" when no window is active.
    QString activeTitle() { return title(activeWindow()); }

    // Waits until the active window has the title (and belongs to the
    // process, when one is given).
    bool waitForActive(const QString& windowTitle, qint64 pid = 0, int milliseconds = 60000)
    {
        // Active for the window manager and holding the keyboard focus.
        return waitFor([&] {
            const Window w = activeWindow();
            return title(w) == windowTitle && (pid == 0 || processOf(w) == pid) && inputFocus() == w;
        }, milliseconds);
    }

    Window inputFocus()
    {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display_, &focus, &revert);
        return focus;
    }

    bool isMinimized(Window window)
    {
        const QList<unsigned long> state = property(window, "WM_STATE", atom("WM_STATE"));
        return !state.isEmpty() && state.first() == 3;  // IconicState
    }

    void minimize(Window window)
    {
        XIconifyWindow(display_, window, DefaultScreen(display_));
        XSync(display_, False);
    }

    // Asks the window manager to close the window, as its close box does.
    void close(Window window)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = atom("_NET_CLOSE_WINDOW");
        event.xclient.format = 32;
        event.xclient.data.l[0] = CurrentTime;
        event.xclient.data.l[1] = 2;  // from a pager or a tool acting for the user
        XSendEvent(display_, root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XSync(display_, False);
    }

    // Presses and releases a key by its X name ("Tab", "Return", "a"), with
    // Shift for Shift+name when asked.
    void key(const char* keysymName, bool shift = false)
    {
        const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(keysymName));
        const KeyCode shiftCode = XKeysymToKeycode(display_, XK_Shift_L_);
        if (shift)
            XTestFakeKeyEvent(display_, shiftCode, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, False, CurrentTime);
        if (shift)
            XTestFakeKeyEvent(display_, shiftCode, False, CurrentTime);
        XSync(display_, False);
    }

    // Types lower-case letters and digits.
    void type(const QByteArray& text)
    {
        for (char c : text) {
            const char name[2] = {c, 0};
            key(name);
        }
    }

private:
    static constexpr KeySym XK_Shift_L_ = 0xffe1;

    // A number is taken while the server named in its lock file runs.  A
    // server that was killed leaves its lock behind; the next server on the
    // number finds that process gone and takes the number over.  A socket
    // without a lock file is left alone.
    static bool displayTaken(int n)
    {
        QFile lock(QStringLiteral("/tmp/.X%1-lock").arg(n));
        if (!lock.open(QIODevice::ReadOnly))
            return QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n));
        bool number = false;
        const pid_t pid = pid_t(lock.readAll().trimmed().toLongLong(&number));
        return !number || pid <= 0 || ::kill(pid, 0) == 0 || errno == EPERM;
    }

    // Windows come and go while they are looked at: a window gone reads
    // as one without properties, never as the end of the test.
    static int ignoreError(Display*, XErrorEvent*) { return 0; }

    bool connect()
    {
        XSetErrorHandler(ignoreError);
        display_ = XOpenDisplay(name_.toLatin1().constData());
        return display_ != nullptr;
    }

    Window root() const { return DefaultRootWindow(display_); }
    Atom atom(const char* name) { return XInternAtom(display_, name, False); }

    QList<unsigned long> property(Window window, const char* name, Atom wanted)
    {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        QList<unsigned long> values;
        if (XGetWindowProperty(display_, window, atom(name), 0, 64, False, wanted, &type, &format, &count, &after, &data)
                == Success
            && data && format == 32) {
            const auto* longs = reinterpret_cast<const unsigned long*>(data);
            for (unsigned long i = 0; i < count; ++i)
                values.append(longs[i]);
        }
        if (data)
            XFree(data);
        return values;
    }

    bool windowManagerRunning()
    {
        return !property(root(), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).isEmpty();
    }

    QString name_;
    QProcess server_;
    QProcess windowManager_;
    Display* display_ = nullptr;
};

// Ids of the running processes whose program file is the file.
inline QList<qint64> processesOf(const QString& programFile)
{
    const QString wanted = QFileInfo(programFile).canonicalFilePath();
    QList<qint64> pids;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
        if (!exe.isEmpty() && exe == wanted)
            pids.append(pid);
    }
    return pids;
}

}  // namespace x_session
