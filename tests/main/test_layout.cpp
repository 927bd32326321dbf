// DPI scaling of window trees and the resize layout of the main window.
#include <QAbstractButton>
#include <QDialog>
#include <QtTest>

#include "globals.h"
#include "layout.h"
#include "main_window.h"

namespace {

// Turns a UTF-8 literal into a QString, so the Chinese object names written in this file compare
// equal to what findChild and objectName use.
QString s(const char* utf8) { return QString::fromUtf8(utf8); }

// The new widget is owned by parent through Qt's parent-child tree, so no test deletes it; passing
// visible false gives a hidden control, used to check that scaling also reaches hidden parts of a
// tree.
QWidget* child(QWidget* parent, QRect rect, bool visible = true)
{
    auto* w = new QWidget(parent);
    w->setGeometry(rect);
    w->setVisible(visible);
    return w;
}

}  // namespace

class TestLayout : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test function: two tests raise screen_dpi to 120, and resetting it to 100
    // here keeps that from reaching the next test.
    void init()
    {
        globals::init_globals();
        globals::state().screen_dpi = 100;
    }

    // --- arithmetic -----------------------------------------------------------

    void mulDivRoundsHalvesAwayFromZero_data()
    {
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("b");
        QTest::addColumn<int>("c");
        QTest::addColumn<int>("result");
        // Worked cases: 1000*96/100 is exactly 960, 41*120/100 is 49.2 and rounds to 49, and
        // 45*120/100 is exactly 54.
        QTest::newRow("96 %") << 1000 << 96 << 100 << 960;
        QTest::newRow("49.2") << 41 << 120 << 100 << 49;
        QTest::newRow("54") << 45 << 120 << 100 << 54;
        // 5*1/2 is 2.5, which goes up to 3, while -2.5 goes down to -3: halves round away from
        // zero, not toward it and not to even.
        QTest::newRow("half up") << 5 << 1 << 2 << 3;
        QTest::newRow("half away from zero") << -5 << 1 << 2 << -3;
        QTest::newRow("negative") << -41 << 120 << 100 << -49;
        // 2000000000*3 does not fit in an int, so the exact 1500000000 only comes out if mul_div
        // forms the product in a wider type.
        QTest::newRow("no overflow in the product") << 2000000000 << 3 << 4 << 1500000000;
        // A zero divisor gives -1 rather than a crash.
        QTest::newRow("divisor 0") << 7 << 3 << 0 << -1;
    }

    void mulDivRoundsHalvesAwayFromZero()
    {
        QFETCH(int, a);
        QFETCH(int, b);
        QFETCH(int, c);
        QFETCH(int, result);
        QCOMPARE(mul_div(a, b, c), result);
    }

    // --- DPI scaling --------------------------------------------------------

    void childControlScales_data()
    {
        QTest::addColumn<int>("dpi");
        QTest::addColumn<QRect>("design");
        QTest::addColumn<QRect>("scaled");
        // At 144 DPI each value is multiplied by 1.44 and rounded: 8 gives 11.52, so 12; 24 gives
        // 34.56, so 35; 152 gives 218.88, so 219; 56 gives 80.64, so 81.
        QTest::newRow("100: unchanged") << 100 << QRect(8, 104, 1600, 504) << QRect(8, 104, 1600, 504);
        QTest::newRow("96: 1000 wide becomes 960") << 96 << QRect(0, 0, 1000, 41) << QRect(0, 0, 960, 39);
        QTest::newRow("120: 41 becomes 49, 45 becomes 54") << 120 << QRect(8, 104, 41, 45) << QRect(10, 125, 49, 54);
        QTest::newRow("144") << 144 << QRect(8, 24, 152, 56) << QRect(12, 35, 219, 81);
    }

    void childControlScales()
    {
        QFETCH(int, dpi);
        QFETCH(QRect, design);
        QFETCH(QRect, scaled);
        QWidget window;
        window.resize(2000, 1000);
        QWidget* control = child(&window, design);
        // The control has a parent, so it is not a top-level window: its position scales from the
        // origin, unlike the centred growth of a top-level window tested below.
        scale_window_tree_to_dpi(control, 100, dpi);
        QCOMPARE(control->geometry(), scaled);
    }

    void withoutADpiTheScreensIsUsed()
    {
        globals::state().screen_dpi = 120;
        QWidget window;
        QWidget* control = child(&window, QRect(0, 0, 41, 45));
        // With no target DPI given, screen_dpi from globals is used, so at 120 the 41 x 45 control
        // becomes 49 x 54.
        scale_window_tree_to_dpi(control, 100);
        QCOMPARE(control->size(), QSize(49, 54));
    }

    // Hidden widgets and their children scale like visible ones, but a QDialog parented to the
    // window is its own top-level window and keeps its geometry.
    void theWholeTreeScalesButNotOwnedWindows()
    {
        QWidget window;
        window.setGeometry(500, 300, 1000, 600);
        QWidget* outer = child(&window, QRect(10, 20, 500, 400));
        QWidget* inner = child(outer, QRect(50, 60, 100, 41));
        QWidget* hidden = child(&window, QRect(100, 100, 45, 45), false);
        QWidget* hiddenInner = child(hidden, QRect(5, 5, 10, 10));
        QDialog owned(&window);
        owned.setGeometry(100, 100, 300, 200);

        scale_window_tree_to_dpi(&window, 100, 120);
        QCOMPARE(outer->geometry(), QRect(12, 24, 600, 480));
        QCOMPARE(inner->geometry(), QRect(60, 72, 120, 49));
        QCOMPARE(hidden->geometry(), QRect(120, 120, 54, 54));
        QCOMPARE(hiddenInner->geometry(), QRect(6, 6, 12, 12));
        QCOMPARE(window.size(), QSize(1200, 720));
        QCOMPARE(owned.geometry(), QRect(100, 100, 300, 200));
    }

    void topLevelWindowGrowsAroundItsCentre_data()
    {
        QTest::addColumn<int>("dpi");
        QTest::addColumn<QRect>("design");
        QTest::addColumn<QRect>("scaled");
        // 1000*1.44 = 1440, a growth of 440 split as 220 to the left, so x is 500-220 = 280;
        // 600*1.44 = 864, a growth of 264, so y is 300-132 = 168.
        QTest::newRow("144: 220 left and 132 up") << 144 << QRect(500, 300, 1000, 600) << QRect(280, 168, 1440, 864);
        // Nothing clamps the window to the screen: 100-220 gives -120 and 50-132 gives -82.
        QTest::newRow("144: past the screen's edge") << 144 << QRect(100, 50, 1000, 600) << QRect(-120, -82, 1440, 864);
        QTest::newRow("96: shrinks toward the centre") << 96 << QRect(500, 300, 1000, 600) << QRect(520, 312, 960, 576);
        // 1003*1.44 = 1444.32, so 1444, a growth of 441; half of that, 220.5, is cut to 220,
        // keeping x at 280 rather than 279.
        QTest::newRow("odd growth: the half is cut") << 144 << QRect(500, 300, 1003, 601)
                                                     << QRect(280, 168, 1444, 865);
        // 1013*0.96 = 972.48, so 972, a shrink of 41; half of that, 20.5, is cut to 20, so x moves
        // right to 520.
        QTest::newRow("odd shrink: the half is cut") << 96 << QRect(500, 300, 1013, 601) << QRect(520, 312, 972, 577);
        QTest::newRow("100: unchanged") << 100 << QRect(500, 300, 1000, 600) << QRect(500, 300, 1000, 600);
    }

    void topLevelWindowGrowsAroundItsCentre()
    {
        QFETCH(int, dpi);
        QFETCH(QRect, design);
        QFETCH(QRect, scaled);
        QWidget window;
        window.setGeometry(design);
        scale_window_tree_to_dpi(&window, 100, dpi);
        QCOMPARE(QRect(window.pos(), window.size()), scaled);
    }

    // Fixed sizes pin the minimum and maximum, yet the expected sizes are still scaled: the 500 x
    // 400 dialog becomes 600 x 480, and the control with a fixed height of 41 becomes 49 high.
    void aFixedSizeWindowScalesToo()
    {
        QDialog dialog;
        dialog.setFixedSize(500, 400);
        QWidget* control = child(&dialog, QRect(10, 10, 100, 41));
        control->setFixedHeight(41);
        scale_window_tree_to_dpi(&dialog, 100, 120);
        QCOMPARE(dialog.size(), QSize(600, 480));
        QCOMPARE(control->size(), QSize(120, 49));
    }

    // --- layout_manager -------------------------------------------------------

    void applyBeforeAttachMovesNothing()
    {
        // With no owner attached, apply returns false and leaves a control alone, even one moved
        // after it was registered.
        QWidget owner;
        owner.resize(1000, 600);
        QWidget* control = child(&owner, QRect(100, 100, 200, 50));
        layout_manager layout;
        QCOMPARE(layout.get_owner(), nullptr);
        layout.add_control(control);
        owner.resize(1200, 700);
        control->setGeometry(1, 2, 3, 4);
        QVERIFY(!layout.apply());
        QCOMPARE(control->geometry(), QRect(1, 2, 3, 4));
    }

    // Registering b again, after it has moved to (5,6,7,8), keeps three entries and keeps b
    // second; find_key counts from 1.
    void registeringAgainReplacesTheEntryInPlace()
    {
        QWidget owner;
        owner.resize(1000, 600);
        QWidget* a = child(&owner, QRect(1, 1, 10, 10));
        QWidget* b = child(&owner, QRect(2, 2, 20, 20));
        QWidget* c = child(&owner, QRect(3, 3, 30, 30));
        layout_manager layout;
        layout.attach(&owner);
        layout.add_control(a);
        layout.add_control(b, 1, 1, 0, 0, 7, 8);
        layout.add_control(c);

        b->setGeometry(5, 6, 7, 8);
        layout.add_control(b, 0, 1, 1, 0);
        QCOMPARE(int(layout.entries().size()), 3);
        QCOMPARE(layout.find_key(b), 2);
        const layout_entry& e = layout.entries()[1];
        QCOMPARE(e.key.data(), b);
        QCOMPARE((QList<int>{e.keep_left, e.keep_top, e.follow_right, e.follow_bottom, e.min_width, e.min_height}),
                 (QList<int>{0, 1, 1, 0, 0, 0}));
        // The stored rect holds left, top, right, bottom: 5+7 = 12 and 6+8 = 14. The second call's
        // default minimum sizes of 0 overwrite the earlier 7 and 8.
        QVERIFY((e.rect == layout_rect{5, 6, 12, 14}));
    }

    // A control can be registered before any owner is attached; left out, the anchors default to
    // all four edges and the minimums to 0.
    void addControlDefaultsFollowEveryEdge()
    {
        QWidget owner;
        QWidget* a = child(&owner, QRect(1, 1, 10, 10));
        layout_manager layout;
        layout.add_control(a);
        const layout_entry& e = layout.entries()[0];
        QCOMPARE((QList<int>{e.keep_left, e.keep_top, e.follow_right, e.follow_bottom, e.min_width, e.min_height}),
                 (QList<int>{1, 1, 1, 1, 0, 0}));
    }

    // The copy gets its own entry list: removing a from the original shifts b from 2 to 1, while
    // the copy still finds a at 1. An unregistered widget gives false from remove and 0 from
    // find_key.
    void removeAttachAndCopy()
    {
        QWidget owner;
        owner.resize(1000, 600);
        QWidget* a = child(&owner, QRect(1, 1, 10, 10));
        QWidget* b = child(&owner, QRect(2, 2, 20, 20));
        QWidget* stranger = child(&owner, QRect(3, 3, 30, 30));
        layout_manager layout;
        layout.attach(&owner);
        QVERIFY((layout.owner_client_rect() == layout_rect{0, 0, 1000, 600}));
        layout.add_control(a);
        layout.add_control(b);

        QVERIFY(!layout.remove(stranger));
        QCOMPARE(int(layout.entries().size()), 2);

        std::unique_ptr<layout_manager> copy = layout.copy();
        QVERIFY(layout.remove(a));
        QCOMPARE(layout.find_key(b), 1);
        QCOMPARE(layout.find_key(a), 0);
        QCOMPARE(copy->get_owner(), &owner);
        QCOMPARE(int(copy->entries().size()), 2);
        QCOMPARE(copy->find_key(a), 1);

        // Attaching without an owner keeps the owner and forgets the entries.
        layout.attach();
        QCOMPARE(layout.get_owner(), &owner);
        QVERIFY(layout.entries().empty());
    }

    void applyMovesEachControlByItsAnchors_data()
    {
        QTest::addColumn<QList<int>>("anchors");
        QTest::addColumn<QSize>("ownerSize");
        QTest::addColumn<QRect>("result");
        // Registered at (100, 100, 200 x 50) in a 1000 x 600 owner.
        const QSize bigger(1100, 650);   // dx 100, dy 50
        const QSize smaller(900, 560);   // dx -100, dy -40
        // Keeping left and top, or keeping no edge, leaves a control in place; following only the
        // right edge moves x by dx, 100 to 200, at the same width.
        QTest::newRow("keeps left and top") << QList<int>{1, 1, 0, 0, 0, 0} << bigger << QRect(100, 100, 200, 50);
        QTest::newRow("no edge at all") << QList<int>{0, 0, 0, 0, 0, 0} << bigger << QRect(100, 100, 200, 50);
        QTest::newRow("follows the right edge") << QList<int>{0, 1, 1, 0, 0, 0} << bigger << QRect(200, 100, 200, 50);
        QTest::newRow("follows the bottom edge") << QList<int>{1, 0, 0, 1, 0, 0} << bigger << QRect(100, 150, 200, 50);
        // Following both opposite edges stretches: 200+100 = 300 wide and 50+50 = 100 high; with
        // the smaller owner, 200-100 = 100 and 50-40 = 10.
        QTest::newRow("stretches") << QList<int>{1, 1, 1, 1, 0, 0} << bigger << QRect(100, 100, 300, 100);
        QTest::newRow("shrinks") << QList<int>{1, 1, 1, 1, 0, 0} << smaller << QRect(100, 100, 100, 10);
        QTest::newRow("moves left and up") << QList<int>{0, 0, 1, 1, 0, 0} << smaller << QRect(0, 60, 200, 50);
        // The minimums act as floors: 100 and 10 are raised to 150 and 30.
        QTest::newRow("minimum size") << QList<int>{1, 1, 1, 1, 150, 30} << smaller << QRect(100, 100, 150, 30);
        // The owner keeps its size, yet the 90 floor lifts the height from 50 to 90 with the top
        // still at 100, so the control reaches 190, past its registered bottom of 150.
        QTest::newRow("minimum height below") << QList<int>{1, 0, 0, 1, 100, 90} << QSize(1000, 600)
                                              << QRect(100, 100, 200, 90);
    }

    void applyMovesEachControlByItsAnchors()
    {
        QFETCH(QList<int>, anchors);
        QFETCH(QSize, ownerSize);
        QFETCH(QRect, result);
        QWidget owner;
        owner.resize(1000, 600);
        QWidget* control = child(&owner, QRect(100, 100, 200, 50));
        layout_manager layout;
        layout.attach(&owner);
        layout.add_control(control, anchors[0], anchors[1], anchors[2], anchors[3], anchors[4], anchors[5]);
        owner.resize(ownerSize);
        // apply reports true once an owner is attached and still alive.
        QVERIFY(layout.apply());
        QCOMPARE(control->geometry(), result);
        // Every application starts from the registration, not from where the
        // control is now.
        QVERIFY(layout.apply());
        // Applying twice gives the same rect: each control is placed from its registered rect, not
        // from its current geometry.
        QCOMPARE(control->geometry(), result);
    }

    void aDestroyedOwnerCountsAsNone()
    {
        layout_manager layout;
        {
            QWidget owner;
            layout.attach(&owner);
            layout.add_control(child(&owner, QRect(1, 1, 10, 10)));
        }
        // The owner is destroyed at the end of the block above; apply must then report false
        // instead of using the freed widget.
        QVERIFY(!layout.apply());
    }

    // --- the main window ----------------------------------------------------

    void mainWindowRegistersNineControls()
    {
        // QCOMPARE on the lists checks the order of registration as well as the anchors.
        MainWindow window;
        layout_main_window(window);
        const layout_manager& layout = *globals::state().layout_manager;
        QCOMPARE(layout.get_owner(), &window);
        // Name, then keep left, keep top, follow right, follow bottom, minimum width and height.
        const QList<QPair<QString, QList<int>>> expected = {
            {s("透明标签1"), {1, 1, 0, 0, 0, 0}},
            {s("编辑框_搜索"), {1, 1, 0, 0, 0, 0}},
            {s("按钮_搜索患者"), {1, 1, 0, 0, 0, 0}},
            {s("按钮_新建病例"), {1, 1, 0, 0, 0, 0}},
            {s("按钮_系统设置"), {0, 1, 1, 0, 0, 0}},
            {s("列表框_病例信息"), {1, 1, 1, 1, 100, 100}},
            {s("按钮_增加病例记录"), {1, 0, 0, 1, 100, 90}},
            {s("按钮_修改患者基本信息"), {1, 0, 0, 1, 100, 90}},
            {s("按钮_删除患者"), {1, 0, 0, 1, 100, 90}},
        };
        QList<QPair<QString, QList<int>>> registered;
        for (const layout_entry& e : layout.entries())
            registered.append({e.key->objectName(), {e.keep_left, e.keep_top, e.follow_right, e.follow_bottom,
                                                     e.min_width, e.min_height}});
        QCOMPARE(registered, expected);
        // The list box is registered at its design geometry, 1600 x 504 at (8,104), stored as
        // right 8+1600 = 1608 and bottom 104+504 = 608.
        QVERIFY((layout.entries()[5].rect == layout_rect{8, 104, 1608, 608}));
    }

    void mainWindowResizes()
    {
        MainWindow window;
        layout_main_window(window);
        const QSize design = window.size();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const auto at = [&window](const char* name) {
            return window.findChild<QWidget*>(s(name))->geometry();
        };

        // Already the first size change makes the bottom buttons 90 high.
        for (const char* name : {"按钮_增加病例记录", "按钮_修改患者基本信息", "按钮_删除患者"})
            QCOMPARE(at(name).height(), 90);
        QCOMPARE(at("按钮_增加病例记录"), QRect(16, 624, 248, 90));

        // Growing by 200 x 100: the settings button follows the right edge, the list box stretches
        // to 1600+200 wide and 504+100 high, the delete button drops from 624 to 724, and the
        // search button stays put.
        window.resize(design + QSize(200, 100));
        QCOMPARE(at("按钮_系统设置"), QRect(1600, 24, 176, 64));
        QCOMPARE(at("列表框_病例信息"), QRect(8, 104, 1800, 604));
        QCOMPARE(at("按钮_删除患者"), QRect(680, 724, 248, 90));
        QCOMPARE(at("按钮_搜索患者"), QRect(768, 24, 152, 64));

        // Shrinking by 1550 x 500 sends the settings button off the left edge at -150; the list
        // box would be 50 x 4 but is held at its 100 x 100 floor, and the bottom buttons rise to
        // 624-500 = 124.
        window.resize(design - QSize(1550, 500));
        QCOMPARE(at("按钮_系统设置"), QRect(-150, 24, 176, 64));
        QCOMPARE(at("列表框_病例信息"), QRect(8, 104, 100, 100));
        QCOMPARE(at("按钮_修改患者基本信息"), QRect(336, 124, 264, 90));
    }

    // The design size is read before layout_main_window, because laying out at 120 DPI scales the
    // window.
    void scaledPlacesDoNotSurviveTheFirstSizeChange()
    {
        globals::state().screen_dpi = 120;
        MainWindow window;
        const QSize design = window.size();
        layout_main_window(window);
        const QWidget* label = window.findChild<QWidget*>(s("透明标签1"));
        // 8, 24, 152 and 56 times 1.2 give 9.6, 28.8, 182.4 and 67.2, which round to 10, 29, 182
        // and 67.
        QCOMPARE(label->geometry(), QRect(10, 29, 182, 67));
        QCOMPARE(window.size(), QSize(mul_div(design.width(), 120, 100), mul_div(design.height(), 120, 100)));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Once shown, the first size change puts the label back at its registered design rect, so
        // the DPI scaling of the child controls is lost.
        QCOMPARE(label->geometry(), QRect(8, 24, 152, 56));
    }
};

// QTEST_MAIN makes the application object that the widgets in these tests need, then runs each
// private slot as a test.
QTEST_MAIN(TestLayout)
#include "test_layout.moc"
