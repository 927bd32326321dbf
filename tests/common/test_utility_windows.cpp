// Finding a process's top-level window and bringing a window forward, on a
// real X display.  The display is $DISPLAY (the test script starts Xvfb);
// without one every test is skipped.
#include <QApplication>
#include <QDialog>
#include <QWidget>
#include <QtTest>

#include <memory>

#include "fake_services.h"
#include "process/process.h"
#include "utility.h"
#include "x11_fixture.h"

using x11::WindowId;

class UtilityWindowsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void visibleWindowIsFoundByProcess();
    void windowsNotToBeFound_data();
    void windowsNotToBeFound();
    void processIdZeroFindsNoWindow();

    void minimisedWindows_data();
    void minimisedWindows();

    void topmostRaisesAndShowsWithoutMovingOrSizing();
    void activationFocusesAndRaises();

private:
    const qint64 pid_ = QCoreApplication::applicationPid();
};

void UtilityWindowsTest::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("no X display: $DISPLAY is unset (the project's test script starts Xvfb and exports DISPLAY)");
    QVERIFY2(x11_fixture::Display().ok(), "cannot connect to $DISPLAY");
    utility::init_utility_module();
}

void UtilityWindowsTest::visibleWindowIsFoundByProcess()
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("可见窗口"));
    window.resize(300, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const auto id = WindowId(window.winId());
    QCOMPARE(utility::find_top_window_of_process(pid_), id);
    QCOMPARE(utility::find_process_main_window(process::ownProgramFileName()), qint64(id));
}

void UtilityWindowsTest::windowsNotToBeFound_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("created, never shown") << "never shown";
    QTest::newRow("shown, then hidden") << "hidden";
    QTest::newRow("shown, but owned by a hidden window") << "owned";
    QTest::newRow("shown, of another process") << "other process";
}

void UtilityWindowsTest::windowsNotToBeFound()
{
    x11_fixture::Display display;  // its windows go with it
    QFETCH(QString, kind);
    // The clock stands still: the search passes the whole list once.
    testing_support::FakeServices fake;

    QWidget window;
    window.resize(300, 200);
    QWidget owner;
    std::unique_ptr<QDialog> dialog;
    if (kind == QLatin1String("never shown")) {
        QCOMPARE(x11::windowProcessId(WindowId(window.winId())), pid_);
    } else if (kind == QLatin1String("hidden")) {
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.hide();
        QTRY_VERIFY(!x11::isVisible(WindowId(window.winId())));
    } else if (kind == QLatin1String("owned")) {
        owner.winId();
        dialog = std::make_unique<QDialog>(&owner);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        QVERIFY(x11::isVisible(WindowId(dialog->winId())));
        QVERIFY(x11::hasParentOrOwner(WindowId(dialog->winId())));
    } else {
        const WindowId foreign = display.createWindow(pid_ + 100000, true);
        // A window manager maps it once it has framed it.
        QTRY_VERIFY(x11::isVisible(foreign));
    }

    QCOMPARE(utility::find_top_window_of_process(pid_), WindowId(0));
    QCOMPARE(utility::find_process_main_window(process::ownProgramFileName()), qint64(0));
}

void UtilityWindowsTest::processIdZeroFindsNoWindow()
{
    x11_fixture::Display display;  // its windows go with it
    testing_support::FakeServices fake;
    const WindowId unlabelled = display.createWindow(0, true);
    QTRY_VERIFY(x11::isVisible(unlabelled));
    QCOMPARE(x11::windowProcessId(unlabelled), qint64(0));
    QCOMPARE(utility::find_top_window_of_process(0), WindowId(0));
}

void UtilityWindowsTest::minimisedWindows_data()
{
    QTest::addColumn<bool>("mapped");
    QTest::addColumn<int>("wmState");  // -1: none
    QTest::addColumn<bool>("netHidden");
    QTest::addColumn<bool>("minimised");

    QTest::newRow("shown") << true << -1 << false << false;
    QTest::newRow("iconified by the window manager (WM_STATE)") << false << 3 << false << true;
    QTest::newRow("hidden state of the window manager") << false << -1 << true << true;
    QTest::newRow("withdrawn") << false << 0 << false << false;
    QTest::newRow("never shown") << false << -1 << false << false;
    // A program that asks for a minimised window with no window manager to
    // carry it out stays on screen.
    QTest::newRow("hidden state, yet on screen") << true << -1 << true << false;
}

void UtilityWindowsTest::minimisedWindows()
{
    x11_fixture::Display display;  // its windows go with it
    QFETCH(bool, mapped);
    QFETCH(int, wmState);
    QFETCH(bool, netHidden);
    QFETCH(bool, minimised);
    testing_support::FakeServices fake;

    WindowId window = 0;
    if (!display.windowManagerRunning()) {
        // No window manager: the test plays its part.
        window = display.createWindow(pid_, mapped);
        if (wmState >= 0)
            display.setWmState(window, quint32(wmState));
        if (netHidden)
            display.setNetWmStateHidden(window);
    } else {
        // The window manager brings the window into each state, the way a
        // user's windows get there: it iconifies on request (and sets both
        // WM_STATE and the hidden state) and forgets a withdrawn window.
        const bool everShown = mapped || minimised || wmState == 0;
        window = display.createWindow(pid_, everShown);
        if (everShown) {
            QTRY_COMPARE(display.mapState(window), int(XCB_MAP_STATE_VIEWABLE));
            QTRY_VERIFY(display.managed(window));
        }
        if (minimised) {
            display.requestIconic(window);
            QTRY_COMPARE(display.mapState(window), int(XCB_MAP_STATE_UNMAPPED));
            QTRY_COMPARE(display.property(window, display.atom("WM_STATE"), display.atom("WM_STATE")).value(0),
                         quint32(3));
        } else if (wmState == 0) {
            display.withdraw(window);
            QTRY_VERIFY(!display.managed(window));
        } else if (netHidden) {
            display.setNetWmStateHidden(window);
        }
    }

    QCOMPARE(utility::is_window_minimized(window), minimised);
    // A minimised window still counts as shown: the search finds it, and a
    // second copy can restore it.
    const bool shown = mapped || minimised;
    QCOMPARE(x11::isVisible(window), shown);
    QCOMPARE(utility::find_top_window_of_process(pid_), shown ? window : WindowId(0));

    if (minimised) {
        utility::restore_minimized_window(window);
        QTRY_COMPARE(display.mapState(window), int(XCB_MAP_STATE_VIEWABLE));
        QTRY_VERIFY(!utility::is_window_minimized(window));
    }
}

void UtilityWindowsTest::topmostRaisesAndShowsWithoutMovingOrSizing()
{
    x11_fixture::Display display;  // its windows go with it
    // A window manager places new windows where it likes; without one they
    // stand where they were asked to.
    const bool placedByManager = display.windowManagerRunning();
    const WindowId lower = display.createWindow(pid_, true, QRect(30, 40, 150, 90));
    const WindowId upper = display.createWindow(pid_, true, QRect(60, 70, 200, 100));
    QTRY_VERIFY(display.stacking().contains(lower) && display.stacking().contains(upper));
    QTRY_COMPARE(display.mapState(upper), int(XCB_MAP_STATE_VIEWABLE));
    QVERIFY(display.stacking().indexOf(lower) < display.stacking().indexOf(upper));
    const QRect before = display.screenGeometry(lower);

    utility::set_window_topmost(lower);
    QTRY_VERIFY(display.stacking().indexOf(lower) > display.stacking().indexOf(upper));
    QCOMPARE(display.screenGeometry(lower), before);
    QCOMPARE(display.geometry(lower).size(), QSize(150, 90));
    if (!placedByManager)
        QCOMPARE(display.geometry(lower), QRect(30, 40, 150, 90));
    QCOMPARE(x11::topLevelWindows(), display.stacking());

    // A window not shown is shown, on top.
    const WindowId unmapped = display.createWindow(pid_, false, QRect(90, 100, 110, 60));
    utility::set_window_topmost(unmapped);
    QTRY_COMPARE(display.mapState(unmapped), int(XCB_MAP_STATE_VIEWABLE));
    QTRY_COMPARE(display.stacking().value(display.stacking().size() - 1), unmapped);
    QCOMPARE(display.geometry(unmapped).size(), QSize(110, 60));
    if (!placedByManager)
        QCOMPARE(display.geometry(unmapped), QRect(90, 100, 110, 60));
}

void UtilityWindowsTest::activationFocusesAndRaises()
{
    x11_fixture::Display display;  // its windows go with it
    const WindowId target = display.createWindow(pid_ + 100000, true);
    const WindowId other = display.createWindow(pid_ + 100000, true);
    QTRY_COMPARE(display.mapState(target), int(XCB_MAP_STATE_VIEWABLE));
    QTRY_COMPARE(display.mapState(other), int(XCB_MAP_STATE_VIEWABLE));
    QTRY_COMPARE(display.stacking().value(display.stacking().size() - 1), other);
    display.setFocus(other);
    QCOMPARE(display.focus(), other);

    // With a window manager the request goes to it, and it carries it out.
    utility::activate_foreign_window(target);
    QTRY_COMPARE(display.focus(), target);
    QTRY_COMPARE(display.stacking().value(display.stacking().size() - 1), target);
}

int main(int argc, char** argv)
{
    // Without a display the xcb platform could not start; the tests skip.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    UtilityWindowsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_utility_windows.moc"
