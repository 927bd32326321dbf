// A tiny program for the single-instance guard's tests:
//   instance_probe EVENT_NAME [--gate FILE] [--spawn-child]
// With --gate it prints "waiting" and runs the guard only once FILE exists,
// so that two copies reach the guard at the same moment.  A first copy shows
// a visible window, starts a long-running child with --spawn-child (printing
// "child PID"), prints "first WINDOW_ID" and runs until it is killed or its
// parent, the test, ends.  A second copy ends in the guard.
#include <QApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <csignal>
#include <sys/prctl.h>

#include "utility.h"

int main(int argc, char** argv)
{
    // Never outlive the test that started this copy.
    prctl(PR_SET_PDEATHSIG, SIGKILL);

    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2)
        return 2;
    const QString eventName = args.at(1);
    const qsizetype gateAt = args.indexOf(QStringLiteral("--gate"));
    const QString gate = gateAt > 0 && gateAt + 1 < args.size() ? args.at(gateAt + 1) : QString();

    utility::init_utility_module();
    if (!gate.isEmpty()) {
        std::printf("waiting\n");
        std::fflush(stdout);
        while (!QFileInfo::exists(gate))
            QThread::usleep(200);
    }
    utility::ensure_single_instance(eventName);

    QWidget window;
    window.setWindowTitle(QStringLiteral("instance probe"));
    window.resize(320, 200);
    window.show();
    const QDeadlineTimer deadline(20000);
    while (!(window.windowHandle() && window.windowHandle()->isExposed()) && !deadline.hasExpired())
        app.processEvents(QEventLoop::AllEvents, 50);

    if (args.contains(QStringLiteral("--spawn-child"))) {
        qint64 child = 0;
        if (!QProcess::startDetached(QStringLiteral("/bin/sleep"), {QStringLiteral("600")}, QString(), &child))
            return 3;
        std::printf("child %lld\n", static_cast<long long>(child));
    }
    std::printf("first %llu\n", static_cast<unsigned long long>(window.winId()));
    std::fflush(stdout);
    return app.exec();
}
