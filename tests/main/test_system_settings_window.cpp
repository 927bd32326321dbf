// 窗口_系统设置: its six buttons by click and by Enter, what they open (the
// physician window, the settings library's windows loaded from the run
// directory by file name) and the binding of a library export, with the
// message that names the library file and the export when either is missing.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "databases.h"
#include "fake_services.h"
#include "globals.h"
#include "library_binding.h"
#include "profile/profile.h"
#include "program_files.h"
#include "recorddb/recorddb.h"
#include "system_settings_window.h"
#include "windows.h"

using testing_support::FakeServices;
using testing_support::ProgramExit;

namespace {

// Returns the push button with this object name anywhere among w's descendants, or null when there
// is none; callers dereference the result, so the window must have built that button.
QPushButton* button(QWidget* w, const QString& name)
{
    return w->findChild<QPushButton*>(name);
}

// Runs at the next turn of the event loop: records the name of the modal
// window that is up (empty when none), lets the caller look at it, closes it.
void whenModalShows(QString* name, std::function<void(QWidget*)> look = {}, bool* fired = nullptr)
{
    // A zero-delay timer fires at the first return to an event loop; when a button opens a modal
    // window, that happens inside the window's own loop, so the window is found while it is up and
    // closing it lets the click call return.
    QTimer::singleShot(0, [name, look, fired] {
        // fired separates "ran and found nothing modal" from "has not run yet", because name is
        // left empty in both cases.
        if (fired)
            *fired = true;
        QWidget* window = QApplication::activeModalWidget();
        *name = window ? window->objectName() : QString();
        if (!window)
            return;
        if (look)
            look(window);
        window->close();
    });
}

}  // namespace

class TestSystemSettingsWindow : public QObject {
    Q_OBJECT

private:
    // Holds the resource folder and the physician database for the whole run; the directory is
    // removed when the test object is destroyed.
    QTemporaryDir dir_;
    // Recreated for every test function, so the messages and exits recorded by one test never show
    // up in the next.
    std::unique_ptr<FakeServices> fake_;

private slots:
    // Runs once before all tests: DPI 100 as the unscaled baseline, a resource folder inside the
    // temporary directory, and a physician database holding one record for the physician window to
    // show.
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        globals::init_globals();
        auto& st = globals::state();
        st.screen_dpi = 100;
        st.resource_folder_path = dir_.path() + QStringLiteral("/资源数据/");
        QVERIFY(QDir().mkpath(st.resource_folder_path));
        const QString file = dir_.path() + QStringLiteral("/医师信息.edb");
        QVERIFY(recorddb::db_create(file, databases::by_alias(QStringLiteral("数据3")).fields));
        // Opens the new file under the alias 数据3, the alias whose field list was used to create
        // it.
        QVERIFY(recorddb::db_open(file, QStringLiteral("数据3"), QString()));
        QVERIFY(recorddb::db_add_record({QStringLiteral("张三"), 0, QStringLiteral("138"), QStringLiteral("01"),
                                         QString(), QString()}));
    }

    void init()
    {
        fake_ = std::make_unique<FakeServices>();
        // The settings library of this build, in its run directory.
        globals::state().run_directory = QStringLiteral(QM_RUN_DIR);
    }

    void cleanup() { fake_.reset(); }

    // Closes the database opened in initTestCase.
    void cleanupTestCase() { recorddb::db_close_all(); }

    // The library is bound at the first call, not before: a run directory
    // without it ends the program only when a button needs it.  (First, while
    // nothing is bound yet.)
    void missingLibraryEndsTheProgram()
    {
        // The temporary directory holds no library file, so the binding below fails.
        globals::state().run_directory = dir_.path();
        // Building the hub must succeed without the library; only the call below needs it.
        SystemSettingsWindow w;
        // The fake services throw ProgramExit instead of ending the process, so the test can still
        // check what was recorded before the exit.
        QVERIFY_THROWS_EXCEPTION(ProgramExit, open_print_content_settings());
        QCOMPARE(fake_->messages.size(), 1);
        QCOMPARE(fake_->messages[0].text,
                 QStringLiteral("无法找到指定DLL库文件“qm_setting.so”中的输出命令“qm_打印内容设置”"));
        QCOMPARE(fake_->messages[0].title, QStringLiteral("错误"));
        QCOMPARE(fake_->messages[0].icon, ui::Icon::Error);
        // Exactly one exit was requested, with code 0.
        QCOMPARE(fake_->exits, QList<int>{0});
    }

    void looksAsDesigned()
    {
        SystemSettingsWindow w;
        QCOMPARE(w.objectName(), QStringLiteral("窗口_系统设置"));
        QCOMPARE(w.windowTitle(), QStringLiteral("系统设置"));
        QCOMPARE(w.palette().color(QPalette::Window), QColor(176, 232, 255));
        // The expected client size is the design size less 16 pixels of width and 39 of height.
        QCOMPARE(w.size(), QSize(1315 - 16, 621 - 39));
        // Equal minimum and maximum sizes keep the window from being resized.
        QCOMPARE(w.minimumSize(), w.maximumSize());
        QVERIFY(!w.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(!w.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        const struct {
            const char* name;
            const char* caption;
            QPoint at;
        } big[] = {
            {"按钮_诊所信息设置", "诊所信息设置", {24, 24}}, {"按钮_快捷短语", "快捷短语设置", {24, 144}},
            {"按钮_数据库管理", "数据库管理", {24, 256}},   {"按钮_医师管理", "医师管理", {24, 360}},
            {"按钮_打印内容设置", "打印内容设置", {536, 24}},
        };
        for (const auto& b : big) {
            QPushButton* pb = button(&w, QString::fromUtf8(b.name));
            QVERIFY2(pb, b.name);
            QCOMPARE(pb->text(), QString::fromUtf8(b.caption));
            // All five large buttons share one 456 by 88 size; only their positions differ.
            QCOMPARE(pb->geometry(), QRect(b.at, QSize(456, 88)));
            QCOMPARE(pb->font().pixelSize(), 48);
            QVERIFY(pb->font().bold());
        }
        QPushButton* close = button(&w, QStringLiteral("按钮_关闭"));
        QCOMPARE(close->text(), QStringLiteral("关闭"));
        QCOMPARE(close->geometry(), QRect(1144, 512, 128, 64));
        QCOMPARE(close->font().pixelSize(), 28);
        QVERIFY(!close->font().bold());
        QCOMPARE(close->font().weight(), QFont::Light);
    }

    void scaledToTheScreenDpi()
    {
        // The DPI is raised only while the window is built and restored before the checks, so the
        // layout must be fixed at construction, and later tests keep the baseline.
        globals::state().screen_dpi = 120;
        SystemSettingsWindow w;
        globals::state().screen_dpi = 100;
        // Scale 120/100 = 1.2 with rounding to nearest: 536→643.2→643, 24→28.8→29, 456→547.2→547,
        // 88→105.6→106; the window 1299×582 becomes 1558.8→1559 and 698.4→698.
        QCOMPARE(button(&w, QStringLiteral("按钮_打印内容设置"))->geometry(), QRect(643, 29, 547, 106));
        QCOMPARE(w.size(), QSize(1559, 698));
    }

    void closing_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("click 关闭") << 0;
        QTest::newRow("Enter on 关闭") << 1;
        QTest::newRow("Esc") << 2;
    }

    void closing()
    {
        QFETCH(int, how);
        SystemSettingsWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        switch (how) {
        case 0: QTest::mouseClick(button(&w, QStringLiteral("按钮_关闭")), Qt::LeftButton); break;
        case 1: QTest::keyClick(button(&w, QStringLiteral("按钮_关闭")), Qt::Key_Return); break;
        // Esc goes to the window itself, not to a button.
        case 2: QTest::keyClick(&w, Qt::Key_Escape); break;
        }
        // Whichever route was taken, the hub must be hidden afterwards.
        QVERIFY(!w.isVisible());
    }

    // Each button opens its window, by click and by Enter; Enter with a
    // modifier does nothing.
    void buttonsOpenTheirWindows_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("how");  // 0 click, 1 Enter, 2 Shift+Enter
        QTest::addColumn<QString>("window");
        for (const auto& [b, window] : {std::pair{"按钮_医师管理", "窗口_医师管理"},
                                        std::pair{"按钮_诊所信息设置", "窗口_诊所信息配置"},
                                        std::pair{"按钮_打印内容设置", "窗口_打印内容设置"}}) {
            QTest::addRow("%s click", b) << QString::fromUtf8(b) << 0 << QString::fromUtf8(window);
            QTest::addRow("%s Enter", b) << QString::fromUtf8(b) << 1 << QString::fromUtf8(window);
            // Shift+Enter rows carry an empty window name, meaning no modal window may open.
            QTest::addRow("%s Shift+Enter", b) << QString::fromUtf8(b) << 2 << QString();
        }
    }

    void buttonsOpenTheirWindows()
    {
        QFETCH(QString, button);
        QFETCH(int, how);
        QFETCH(QString, window);
        SystemSettingsWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QString opened;
        bool fired = false;
        // Armed before the click or key press, because a modal window blocks inside that call and
        // the queued timer is what closes it.
        whenModalShows(&opened, {}, &fired);
        QPushButton* target = ::button(&w, button);
        switch (how) {
        case 0: QTest::mouseClick(target, Qt::LeftButton); break;
        case 1: QTest::keyClick(target, Qt::Key_Return); break;
        case 2: QTest::keyClick(target, Qt::Key_Return, Qt::ShiftModifier); break;
        }
        // When nothing modal opens, the timer only fires once the test yields to the event loop,
        // so QTRY_VERIFY spins the loop until it has run, then requires that no window name was
        // recorded.
        if (window.isEmpty()) {
            QTRY_VERIFY(fired);
            QCOMPARE(opened, QString());
            return;
        }
        // The click returned only after the modal window closed, so opened already holds its name.
        QCOMPARE(opened, window);
        // The hub stays open beneath and returns to the user.
        QVERIFY(w.isVisible());
    }

    // The library's windows read the settings file in resource_folder_path.
    void libraryWindowsReadTheResourceFolder()
    {
        // resource_folder_path already ends with a slash, so the file name is appended directly.
        const QString ini = globals::state().resource_folder_path + QStringLiteral("qm_setting.ini");
        QVERIFY(profile::write_ini_value(ini, QStringLiteral("诊所机构信息"), QStringLiteral("诊所名称"),
                                         QStringLiteral("青禾诊所")));
        QVERIFY(profile::write_ini_value(ini, QStringLiteral("打印内容"), QStringLiteral("备注"), QStringLiteral("1")));
        QString opened, name;
        bool remarks = false;
        whenModalShows(&opened, [&](QWidget* window) {
            name = window->findChild<QLineEdit*>(QStringLiteral("编辑框_诊所名称"))->text();
        });
        // Called without the hub window; the call returns once the timer has closed the library's
        // modal window.
        open_clinic_settings();
        QCOMPARE(opened, QStringLiteral("窗口_诊所信息配置"));
        QCOMPARE(name, QStringLiteral("青禾诊所"));
        whenModalShows(&opened, [&](QWidget* window) {
            remarks = window->findChild<QCheckBox*>(QStringLiteral("选择框_备注"))->isChecked();
        });
        open_print_content_settings();
        QCOMPARE(opened, QStringLiteral("窗口_打印内容设置"));
        QVERIFY(remarks);
    }

    void missingExportEndsTheProgram()
    {
        // Binding an export the library has returns true; a name it does not export ends the
        // program with a message naming that export.
        QVERIFY(bind_library_export(program_files::kSettingsLibrary, QStringLiteral("qm_诊所机构设置")));
        QVERIFY_THROWS_EXCEPTION(ProgramExit,
                                 bind_library_export(program_files::kSettingsLibrary, QStringLiteral("qm_诊所设置")));
        QCOMPARE(fake_->messages.size(), 1);
        QCOMPARE(fake_->messages[0].text,
                 QStringLiteral("无法找到指定DLL库文件“qm_setting.so”中的输出命令“qm_诊所设置”"));
        QCOMPARE(fake_->messages[0].title, QStringLiteral("错误"));
        QCOMPARE(fake_->exits, QList<int>{0});
    }

    // 按钮_数据库管理 opens 窗口_数据库管理 modally, by click and by Enter.
    void databaseButtonOpensTheDatabaseWindow()
    {
        SystemSettingsWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QString shown;
        whenModalShows(&shown);
        QTest::mouseClick(button(&w, QStringLiteral("按钮_数据库管理")), Qt::LeftButton);
        QCOMPARE(shown, QStringLiteral("窗口_数据库管理"));
        // Cleared so the Enter check cannot pass on the name left over from the click.
        shown.clear();
        whenModalShows(&shown);
        QTest::keyClick(button(&w, QStringLiteral("按钮_数据库管理")), Qt::Key_Return);
        QCOMPARE(shown, QStringLiteral("窗口_数据库管理"));
        QVERIFY(w.isVisible());
        // Neither opening produced an error message.
        QVERIFY(fake_->messages.isEmpty());
    }
};

// QTEST_MAIN creates the application object that widgets need and runs the private slots in
// declaration order, which is why the missing-library test, declared first, runs before any export
// has been bound.
QTEST_MAIN(TestSystemSettingsWindow)
#include "test_system_settings_window.moc"
