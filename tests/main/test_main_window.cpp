// The main window driven as the doctor drives it: the patient list, the
// search, the buttons that need a selection, deleting a patient with the
// visits, the list's menu and its copy items, the keys, and the items of the
// menu "关于(&a)".
#include <QAbstractButton>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QAccessible>
#include <QtTest>

#include "access_events.h"
#include "build_settings.h"
#include "layout.h"
#include "main_menu.h"
#include "main_window_fixture.h"
#include "patient_list.h"
#include "ui/text_table.h"
#include "profile/profile.h"
#include "update_description.h"

using namespace main_window_testing;
using testing_support::FakeServices;
using testing_support::MessageRecord;

namespace {

// Decodes a UTF-8 literal into a QString, so every Chinese name, text and object name in these
// tests is compared as Unicode text whatever the compiler's execution character set.
QString s(const char* utf8) { return QString::fromUtf8(utf8); }

// Patients whose phone numbers and case numbers sit on both sides of the
// 15-byte line that decides which field a search looks at.
const QList<Patient> kSearchPatients = {
    {s("张三"), s("13800000001"), s("2026-3-5-9-7-012345")},
    {s("李四"), s("13800000001"), s("2026-3-5-9-8-054321")},        // same phone, created later
    {s("王五"), s("一二三四五六七"), s("一二三四五六七8")},             // phone 14 bytes, case number 15
    {s("赵六"), s("一二三四五六七8"), s("一二三四五六七")},             // phone 15 bytes, case number 14
    {s("孙七"), s("13900000000"), s("123456789012345")},            // case number of 15 digits
    {s("周八"), s("123456789012345"), s("2026-3-5-9-9-099999")},    // that text as a phone number
    {s("吴九"), s(" 13700000000"), s("2026-3-5-9-10-011111")},      // a blank kept in the record
};

// Closes every case view as soon as it shows (it is modal and would wait
// for the user), noting the patient it was opened for.
class CaseViewCloser final : public QObject {
public:
    // Case numbers in the order the case views appeared, one entry per view shown; each is read
    // from the global state at the moment of showing, so it is the patient the view was opened
    // for.
    QStringList opened;

    // Installed on the application in init(), so it sees the events of every object, not only the
    // main window's children.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // qobject_cast gives null for objects that are not widgets, and the name check then never
        // runs for them.
        auto* window = qobject_cast<QWidget*>(watched);
        if (event->type() == QEvent::Show && window && window->objectName() == QStringLiteral("窗口_查看病例")) {
            // Read at Show time, before anything can change the selection, so a later click or
            // menu item cannot overwrite what is noted here.
            opened << globals::state().selected_case_number;
            // The owner becomes the active window again, as a desktop's
            // window manager makes it; the offscreen test screen has none.
            QMetaObject::invokeMethod(
                window,
                [window] {
                    // Queued, this runs only once the modal view's own event loop is spinning;
                    // closing it ends that loop, so the click, key or menu item that opened the
                    // view returns to the test.
                    window->close();
                    if (QWidget* owner = window->parentWidget())
                        owner->activateWindow();
                },
                Qt::QueuedConnection);
        }
        // Returning false lets the Show event reach the window unchanged; the filter only watches.
        return false;
    }
};

}  // namespace

// Every test function gets a fresh run directory, fake services and main window from init(), and
// cleanup() drops them all, so no record, message or selection carries over from one test to the
// next.
class TestMainWindow : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<RunDirectory> run_;
    // Records what the program would have done outside itself: message boxes (with the test
    // queuing their answers), sounds, opened addresses and program exits.
    std::unique_ptr<FakeServices> fake_;
    std::unique_ptr<MainWindow> window_;
    // Counts aboutToShow of the patient list's menu since init(); tests compare it with 0 or 1 to
    // tell whether a click or key opened the menu.
    int menusShown_ = 0;
    // Where the list's menu stood just before the closing lambda in init() shut it.
    QPoint menuPosition_;
    std::unique_ptr<CaseViewCloser> caseViews_;

    ui::TextTableView* list() const { return window_->patient_list(); }
    // Display text of one cell, read through the model as the list shows it.
    QString cell(int row, int column) const { return list()->model()->index(row, column).data().toString(); }
    int rowCount() const { return list()->model()->rowCount(); }
    QLineEdit* searchBox() const { return window_->search_box(); }
    // Searches the whole window by object name; gives null for a name that is not there, and the
    // callers dereference it directly.
    QAbstractButton* button(const char* name) const
    {
        return window_->findChild<QAbstractButton*>(QString::fromUtf8(name));
    }
    // First action of the menu whose text matches exactly, including any '&'; null if none does.
    QAction* menuItem(QMenu* menu, const char* text) const
    {
        for (QAction* action : menu->actions())
            if (action->text() == QString::fromUtf8(text))
                return action;
        return nullptr;
    }

    // Key and focus tests need an active window; a failing QVERIFY here ends this helper only, but
    // the failure is still recorded for the test.
    void showWindow()
    {
        window_->show();
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    }

    // Refills the list once after all records are stored, so it shows them in record order with
    // nothing selected.
    void addPatients(const QList<Patient>& patients)
    {
        for (const Patient& p : patients)
            addPatient(p);
        fill_patient_list();
    }

    // With single selection of whole rows, making an index current must leave exactly that row
    // selected; the check makes sure of it before the test goes on.
    void selectRow(int row)
    {
        list()->setCurrentIndex(list()->model()->index(row, 0));
        QCOMPARE(selectedRows(list()), QList<int>{row});
    }

    // Return in the box rather than a click on the button, so the keyboard path of the search is
    // the one under test.
    void search(const QString& text)
    {
        searchBox()->setText(text);
        searchBox()->setFocus();
        QTest::keyClick(searchBox(), Qt::Key_Return);
    }

private slots:
    void initTestCase()
    {
        // The update check arms the real update timer; a case that stopped
        // short of stopping it again must not let its tick end a later case
        // from inside an event loop.
        hold_update_timer_ticks(true);
    }

    // Built in this order and torn down in reverse by cleanup(), so the window always finds the
    // run directory and the fakes in place.
    void init()
    {
        run_ = std::make_unique<RunDirectory>();
        fake_ = std::make_unique<FakeServices>();
        window_ = std::make_unique<MainWindow>();
        menusShown_ = 0;
        caseViews_ = std::make_unique<CaseViewCloser>();
        // Destroying the filter object in cleanup() also takes it off the application.
        qApp->installEventFilter(caseViews_.get());
        // The list's menu closes again as soon as it is up.
        connect(window_->patient_list_menu(), &QMenu::aboutToShow, this, [this] {
            ++menusShown_;
            QTimer::singleShot(0, window_->patient_list_menu(), [this] {
                // Taken while the menu is still up, so
                // rightButtonOpensTheMenuAtThePointerForTheRowUnderIt can compare it with the
                // pointer.
                menuPosition_ = window_->patient_list_menu()->pos();
                window_->patient_list_menu()->close();
            });
        });
    }

    void cleanup()
    {
        // The filter goes first, so no widget torn down with the window is still being watched.
        caseViews_.reset();
        window_.reset();
        fake_.reset();
        run_.reset();
    }

    // --- the window and its controls ------------------------------------------

    void controlsFollowTheirDesign_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        // QRect(x, y, width, height) as geometry() reports it, in the client area's coordinates.
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<QString>("face");  // empty: the desktop's default face
        QTest::addColumn<bool>("tabStop");
        // The control's object name doubles as the row's tag, so a failure names the control.
        const auto row = [](const char* name, const char* kind, QRect rect, const char* text, bool bold,
                            const char* face, bool tabStop) {
            QTest::newRow(name) << s(name) << s(kind) << rect << s(text) << bold << s(face) << tabStop;
        };
        // The label ends at 8 + 152 = 160, exactly where the search box begins.
        row("透明标签1", "QLabel", {8, 24, 152, 56}, "患者手机号：", false, "", false);
        row("编辑框_搜索", "QLineEdit", {160, 24, 584, 56}, "", false, "", true);
        // The box ends at 160 + 584 = 744, leaving a gap of 24 before this button at 768.
        row("按钮_搜索患者", "QPushButton", {768, 24, 152, 64}, "搜索", true, "", true);
        // The only control given a face of its own; all the others must carry the application's
        // default family.
        row("按钮_新建病例", "QPushButton", {952, 24, 176, 64}, "新建病例", true, "微软雅黑", true);
        row("按钮_系统设置", "QPushButton", {1400, 24, 176, 64}, "系统设置", true, "", true);
        // The list is the one control as wide as the window's content, 1600 pixels from x = 8.
        row("列表框_病例信息", "QTreeView", {8, 104, 1600, 504}, "", false, "", true);
        row("按钮_增加病例记录", "QPushButton", {16, 624, 248, 72}, "增加病例记录", true, "", true);
        row("按钮_修改患者基本信息", "QPushButton", {336, 624, 264, 72}, "修改患者基本信息", true, "", true);
        row("按钮_删除患者", "QPushButton", {680, 624, 248, 72}, "删除患者", true, "", true);
    }

    void controlsFollowTheirDesign()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QRect, rect);
        QFETCH(QString, text);
        QFETCH(bool, bold);
        QFETCH(QString, face);
        QFETCH(bool, tabStop);
        // findChild searches all descendants; the next check then demands a direct child of the
        // client area, not a control nested deeper.
        QWidget* w = window_->client_area()->findChild<QWidget*>(name);
        QVERIFY(w);
        QCOMPARE(w->parentWidget(), window_->client_area());
        // inherits() compares against the meta-object's class chain, so a subclass of the expected
        // kind still passes.
        QVERIFY2(w->inherits(kind.toLatin1()), w->metaObject()->className());
        QCOMPARE(w->geometry(), rect);
        // Labels, line edits and buttons each keep their text in a different property; any other
        // kind, such as the list, leaves this empty.
        QString shown;
        if (auto* label = qobject_cast<QLabel*>(w))
            shown = label->text();
        else if (auto* edit = qobject_cast<QLineEdit*>(w))
            shown = edit->text();
        else if (auto* b = qobject_cast<QAbstractButton*>(w))
            shown = b->text();
        QCOMPARE(shown, text);
        // pixelSize() is -1 when a font was set in points, so this also demands a size given in
        // pixels.
        QCOMPARE(w->font().pixelSize(), 28);
        QCOMPARE(w->font().bold(), bold);
        QCOMPARE(w->font().family(), face.isEmpty() ? QApplication::font().family() : face);
        // StrongFocus and TabFocus both carry the Tab bit, NoFocus does not, which is why only the
        // label is expected without it.
        QCOMPARE(bool(w->focusPolicy() & Qt::TabFocus), tabStop);
        // isVisibleTo() answers for a window that has not been shown yet, going by each widget's
        // own hidden state.
        QVERIFY(w->isVisibleTo(window_.get()));
    }

    void windowIsResizableWithItsMenuBar()
    {
        QCOMPARE(window_->objectName(), s("窗口_主界面"));
        QCOMPARE(window_->windowTitle(), s("qm病例管理系统"));
        // The same colour is sampled again in the screenshot test.
        QCOMPARE(window_->palette().color(QPalette::Window), QColor(176, 232, 255));
        // 1622 x 795 with the desktop's standard frame around it.
        QCOMPARE(window_->size(), QSize(1606, 756));
        QVERIFY(window_->windowFlags() & Qt::WindowMaximizeButtonHint);
        QVERIFY(window_->windowFlags() & Qt::WindowMinimizeButtonHint);
        // Neither a lower nor an upper bound on the size: the window may be resized freely.
        QCOMPARE(window_->minimumSize(), QSize(0, 0));
        QCOMPARE(window_->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
        // The update timer exists from the start but is only armed by an update check, as
        // updateCheck shows.
        QVERIFY(!window_->update_timer()->isActive());
        QCOMPARE(window_->update_timer()->objectName(), s("时钟_更新"));
    }

    void menusHoldTheirItemsInOrder_data()
    {
        // True picks the about menu, false the patient list's menu.
        QTest::addColumn<bool>("aboutMenu");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("关于") << true << s("关于(&a)")
                            << QStringList{s("检查更新"), s("官方网站"), s("软件帮助"), s("关于程序")};
        QTest::newRow("患者列表框菜单") << false << s("患者列表框菜单")
                                  << QStringList{s("查看病例"), s("复制患者姓名"), s("复制患者手机号"),
                                                 s("复制患者病历号"), s("复制全部个人信息")};
    }

    void menusHoldTheirItemsInOrder()
    {
        QFETCH(bool, aboutMenu);
        QFETCH(QString, title);
        QFETCH(QStringList, items);
        QMenu* menu = aboutMenu ? window_->about_menu() : window_->patient_list_menu();
        QCOMPARE(menu->title(), title);
        QStringList texts;
        for (QAction* action : menu->actions()) {
            texts << action->text();
            // No item carries a key shortcut of its own, not checkable, and all enabled from the
            // start.
            QVERIFY(action->shortcut().isEmpty());
            QVERIFY(!action->isCheckable());
            QVERIFY(action->isEnabled());
        }
        QCOMPARE(texts, items);
        // Only the about menu sits in the menu bar.
        QStringList inBar;
        // The about menu appears in the bar as its menu action, whose text is the menu's title
        // with its '&'.
        for (QAction* action : window_->menu_bar()->actions())
            inBar << action->text();
        QCOMPARE(inBar, QStringList{s("关于(&a)")});
    }

    void altAOpensTheAboutMenu()
    {
        showWindow();
        // The focus is put on a line edit first, so Alt+A must work from inside the window's
        // controls.
        searchBox()->setFocus();
        bool shown = false;
        // shown is captured by reference; the connection lives until the window is destroyed in
        // cleanup(), after this function has returned.
        connect(window_->about_menu(), &QMenu::aboutToShow, this, [this, &shown] {
            shown = true;
            QTimer::singleShot(0, window_->about_menu(), [this] { window_->about_menu()->close(); });
        });
        // The '&a' in the menu's title is what Alt+A has to reach.
        QTest::keyClick(window_.get(), Qt::Key_A, Qt::AltModifier);
        // Keeps processing events for up to two seconds while waiting for the menu to show.
        QTRY_VERIFY_WITH_TIMEOUT(shown, 2000);
    }

    // --- the list ---------------------------------------------------------

    void listHasFiveFixedColumnsAndSelectsOneWholeRow()
    {
        QCOMPARE(list()->objectName(), s("列表框_病例信息"));
        QCOMPARE(list()->model()->columnCount(), 5);
        const QStringList titles = {s("姓名"), s("性别"), s("手机号"), s("病历号"), s("诊断")};
        // Together 2124 pixels, wider than the 1600-pixel list, so the last column runs past the
        // list's right edge.
        const QList<int> widths = {200, 150, 350, 400, 1024};
        for (int c = 0; c < 5; ++c) {
            QCOMPARE(list()->model()->headerData(c, Qt::Horizontal).toString(), titles[c]);
            QCOMPARE(list()->columnWidth(c), widths[c]);
        }
        // With headers that cannot be clicked and sorting off, the rows keep the record order the
        // other tests rely on.
        QVERIFY(!list()->header()->sectionsClickable());
        QVERIFY(!list()->isSortingEnabled());
        QCOMPARE(list()->selectionMode(), QAbstractItemView::SingleSelection);
        QCOMPARE(list()->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(list()->palette().color(QPalette::Base), QColor(202, 239, 255));
        QCOMPARE(list()->font().pixelSize(), 28);

        // The columns keep their widths when the list is filled.
        addPatients(kSearchPatients);
        QCOMPARE(rowCount(), kSearchPatients.size());
        for (int c = 0; c < 5; ++c)
            QCOMPARE(list()->columnWidth(c), widths[c]);
    }

    void inputsAreNamedForScreenReadersAndTabInOrder()
    {
        QCOMPARE(searchBox()->accessibleName(), s("请输入患者手机号或病历号"));
        QCOMPARE(list()->accessibleName(), s("病例"));
        auto* label = window_->findChild<QWidget*>(s("透明标签1"));
        QVERIFY(label);
        QCOMPARE(label->focusPolicy(), Qt::NoFocus);

        // Walks the focus chain from the search box, skipping widgets that take no focus, are
        // hidden or have no name, such as the list's own inner widgets; eight steps collect the
        // eight expected names.
        QStringList chain;
        QWidget* w = searchBox();
        for (int i = 0; i < 8; ++i) {
            chain << w->objectName();
            w = w->nextInFocusChain();
            while (w->focusPolicy() == Qt::NoFocus || !w->isVisibleTo(window_.get()) || w->objectName().isEmpty())
                w = w->nextInFocusChain();
        }
        QCOMPARE(chain, (QStringList{s("编辑框_搜索"), s("按钮_搜索患者"), s("按钮_新建病例"), s("按钮_系统设置"),
                                     s("列表框_病例信息"), s("按钮_增加病例记录"), s("按钮_修改患者基本信息"),
                                     s("按钮_删除患者")}));
    }

    void searchBoxHoldsAtMostFiftyGbkBytes()
    {
        // 25 copies of U+4E00, each 2 bytes in GBK, fill the box to exactly 50 bytes.
        searchBox()->setText(QString(25, QChar(0x4E00)));  // 50 bytes
        QCOMPARE(searchBox()->text().size(), 25);
        searchBox()->setFocus();
        // Cursor to the end without selecting, so the typed '1' would be appended; at 51 bytes it
        // has to be refused and the text stays as it was.
        searchBox()->end(false);
        QTest::keyClick(searchBox(), Qt::Key_1);
        QCOMPARE(searchBox()->text(), QString(25, QChar(0x4E00)));
    }

    void emptyDatabaseGivesEmptyListAndTheButtonsAskForAPatient_data()
    {
        QTest::addColumn<QString>("buttonName");
        QTest::addColumn<QString>("message");
        QTest::newRow("add visit") << s("按钮_增加病例记录") << s("请在列表中选择患者。");
        QTest::newRow("edit patient") << s("按钮_修改患者基本信息") << s("请选择您要修改的患者。");
        QTest::newRow("delete patient") << s("按钮_删除患者") << s("请在列表中选择您要删除的患者。");
    }

    void emptyDatabaseGivesEmptyListAndTheButtonsAskForAPatient()
    {
        QFETCH(QString, buttonName);
        QFETCH(QString, message);
        showWindow();
        // No patients were added, so the refill reads an empty patient database.
        fill_patient_list();
        QCOMPARE(rowCount(), 0);

        auto* b = window_->findChild<QAbstractButton*>(buttonName);
        QVERIFY(b);
        b->setFocus();
        // Return on a focused button must act like a click, and afterwards the focus goes to the
        // list.
        QTest::keyClick(b, Qt::Key_Return);
        QCOMPARE(fake_->messages.size(), 1);
        QCOMPARE(fake_->messages[0].text, message);
        QCOMPARE(fake_->messages[0].title, s("提示"));
        QCOMPARE(fake_->messages[0].icon, ui::Icon::Information);
        QVERIFY(list()->hasFocus());

        // The mouse path gives the same message a second time.
        b->click();
        QCOMPARE(fake_->messages.size(), 2);
        QCOMPARE(fake_->messages[1].text, message);

        // Nor does the list's menu open without a patient.
        QTest::mousePress(list()->viewport(), Qt::RightButton, {}, QPoint(50, 10));
        list()->setFocus();
        QTest::keyClick(list(), Qt::Key_Menu);
        QCOMPARE(menusShown_, 0);
    }

    void listShowsPatientsInRecordOrderWithNothingSelected()
    {
        Patient a{s("甲"), s("13000000001"), s("2026-1-1-1-1-11000")};
        // Sex values 0, 1, 2 and -1: the list shows 女 only for 1, the other three as 男.
        a.sex = 0;
        Patient b{s("乙"), s("13000000002"), s("2026-1-1-1-1-21000")};
        b.sex = 1;
        // Only 乙 is given a diagnosis; the other three appear under 感冒, as the last column check
        // expects.
        b.diagnosis = s("胃炎");
        Patient c{s("丙"), s("13000000003"), s("2026-1-1-1-1-31000")};
        c.sex = 2;  // anything but 1 is shown as 男
        Patient d{s("丁"), s("13000000004"), s("2026-1-1-1-1-41000")};
        d.sex = -1;
        addPatients({a, b, c, d});

        QCOMPARE(listColumn(list(), 0), (QStringList{s("甲"), s("乙"), s("丙"), s("丁")}));
        QCOMPARE(listColumn(list(), 1), (QStringList{s("男"), s("女"), s("男"), s("男")}));
        QCOMPARE(listColumn(list(), 2), (QStringList{a.phone, b.phone, c.phone, d.phone}));
        QCOMPARE(listColumn(list(), 3), (QStringList{a.caseNumber, b.caseNumber, c.caseNumber, d.caseNumber}));
        QCOMPARE(listColumn(list(), 4), (QStringList{s("感冒"), s("胃炎"), s("感冒"), s("感冒")}));
        QVERIFY(selectedRows(list()).isEmpty());

        // A refill starts over rather than adding to what is shown.
        fill_patient_list();
        QCOMPARE(rowCount(), 4);
        QVERIFY(selectedRows(list()).isEmpty());
    }

    // More patients than the database reads at a time, one of them marked
    // for deletion but not yet removed (a deletion cut short): every record
    // is listed in order, and the last one is current afterwards.
    void listShowsEveryRecordAcrossBlocksAndLeavesTheLastCurrent()
    {
        // 600 rows, more than the database reads at a time, so the fill has to go on across
        // several reads.
        const int count = 600;
        // Every column of every row, among them empty cells and texts of
        // different lengths, so that no cell takes a neighbour's text.
        QList<QStringList> expected(5);
        for (int i = 1; i <= count; ++i) {
            // For i = 7 the phone is "1300000" + "0007" = 13000000007 and the case number
            // 2026-1-1-1-1-10007; every phone keeps 11 digits up to i = 9999.
            Patient p{s("患者") + QString::number(i), QStringLiteral("1300000%1").arg(i, 4, 10, QLatin1Char('0')),
                      QStringLiteral("2026-1-1-1-1-%1").arg(10000 + i)};
            // Every third patient (3, 6, 9, ...) is 女, all others 男.
            p.sex = i % 3 == 0 ? 1 : 0;
            // Every seventh has no diagnosis; the others get 诊断 and then i % 5 copies of 病, e.g. i
            // = 12 gives 诊断病病, i = 10 only 诊断.
            p.diagnosis = i % 7 == 0 ? QString() : s("诊断") + QString(i % 5, QChar(0x75C5));
            // Every eleventh loses the phone; i = 77 has neither a phone nor a diagnosis.
            if (i % 11 == 0)
                p.phone.clear();
            addPatient(p);
            expected[patient_column::name] << p.name;
            expected[patient_column::sex] << (p.sex == 1 ? s("女") : s("男"));
            expected[patient_column::mobile_phone] << p.phone;
            expected[patient_column::case_number] << p.caseNumber;
            expected[patient_column::diagnosis] << p.diagnosis;
        }
        // Patient 300 is only marked for deletion, not purged, so it still counts as a record and
        // is still expected in the list.
        QVERIFY(recorddb::db_set_current_database(s("数据1")));
        QVERIFY(recorddb::db_delete(
            [](const recorddb::Record& record) { return record.text(patient_field::name) == s("患者300"); }));
        // The current record is moved back to the first, so the check below shows that the fill
        // itself leaves the last one current.
        recorddb::db_first_record();

        fill_patient_list();
        // All 600 rows, the marked one among them, in the order they were added.
        QCOMPARE(rowCount(), count);
        for (int column = 0; column < 5; ++column)
            QCOMPARE(listColumn(list(), column), expected[column]);
        QCOMPARE(recorddb::db_current_alias(), s("数据1"));
        // After the fill the patient database is still current and the current record is record
        // 600, the last.
        QCOMPARE(recorddb::db_get_record_number(), count);
    }

    // --- search -----------------------------------------------------------

    void search_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("found");  // name of the patient listed, empty for none
        // 张三 and 李四 share a phone number; only the one created first is listed.
        QTest::newRow("phone shared by two: the first created") << s("13800000001") << s("张三");
        // Seven Chinese characters are 14 bytes in GBK: under 15 bytes the text is looked up as a
        // phone number, and 王五 has that phone.
        QTest::newRow("14 bytes: a phone number") << s("一二三四五六七") << s("王五");
        // One digit more makes 15 bytes, so the case number is searched: 王五 again, not 赵六, whose
        // phone it is.
        QTest::newRow("15 bytes: a case number") << s("一二三四五六七8") << s("王五");
        // 15 digits are 15 bytes too, so this finds 孙七 by case number rather than 周八 by phone.
        QTest::newRow("15 digits: a case number") << s("123456789012345") << s("孙七");
        QTest::newRow("long case number") << s("2026-3-5-9-8-054321") << s("李四");
        // Blanks are not trimmed: with a blank before or after, 孙七's phone no longer matches.
        QTest::newRow("blank before") << s(" 13900000000") << QString();
        QTest::newRow("blank after") << s("13900000000 ") << QString();
        // No match on a part of the number either; it has to be the whole text.
        QTest::newRow("part of a phone number") << s("1390000") << QString();
        // The match is exact both ways: the record's leading blank must be typed, and without it
        // 吴九 is not found.
        QTest::newRow("blank kept in the record") << s(" 13700000000") << s("吴九");
        QTest::newRow("record's blank missing") << s("13700000000") << QString();
    }

    void search()
    {
        QFETCH(QString, text);
        QFETCH(QString, found);
        addPatients(kSearchPatients);
        showWindow();
        search(text);

        // A search that finds no one shows the message and an empty list, keeps the text and
        // leaves the focus in the box for another try.
        if (found.isEmpty()) {
            QCOMPARE(fake_->messages.size(), 1);
            QCOMPARE(fake_->messages[0].text, s("未找到患者！"));
            QCOMPARE(fake_->messages[0].title, s("信息"));
            QCOMPARE(fake_->messages[0].icon, ui::Icon::Information);
            QCOMPARE(rowCount(), 0);
            QCOMPARE(searchBox()->text(), text);
            QVERIFY(searchBox()->hasFocus());
            return;
        }
        // A search that finds someone shows no message, selects the one row, moves the focus to
        // the list and clears the box.
        QVERIFY(fake_->messages.isEmpty());
        QCOMPARE(rowCount(), 1);
        QCOMPARE(cell(0, 0), found);
        QCOMPARE(selectedRows(list()), QList<int>{0});
        QVERIFY(list()->hasFocus());
        QVERIFY(searchBox()->text().isEmpty());
    }

    // A keyboard user tabs into the list and hears its first patient: that
    // patient is the chosen one, so 删除患者 asks about them.
    void tabbingIntoTheListChoosesTheFocusedPatient()
    {
        addPatients(kSearchPatients);
        showWindow();
        // 系统设置 is the control just before the list in the tab order checked by
        // inputsAreNamedForScreenReadersAndTabInOrder.
        button("按钮_系统设置")->setFocus();
        QTest::keyClick(button("按钮_系统设置"), Qt::Key_Tab);
        QVERIFY(list()->hasFocus());
        QVERIFY(list()->currentIndex().isValid());
        QCOMPARE(selectedRows(list()), QList<int>{list()->currentIndex().row()});
        // The list's accessible focus child must be the first row's name cell, which is what a
        // screen reader reads out.
        QAccessibleInterface* focused = QAccessible::queryAccessibleInterface(list())->focusChild();
        QVERIFY(focused);
        QCOMPARE(focused->text(QAccessible::Name), s("张三"));

        // Cancel to the first question stops the deletion there, so the test only sees which
        // patient it asks about.
        fake_->answerNext(ui::Answer::Cancel);
        QTest::keyClick(button("按钮_删除患者"), Qt::Key_Return);
        QCOMPARE(fake_->messages.size(), 1);
        // The question goes on after the name, so only its start is compared.
        QVERIFY2(fake_->messages[0].text.startsWith(s("您确定要删除患者 张三 吗？")),
                 qPrintable(fake_->messages[0].text));
    }

    // A screen reader hears the chosen row as focused only while the list has
    // the focus; meanwhile the row stays chosen, and it is the focused row
    // again when the focus comes back.  A refill forgets it.
    void theChosenRowIsFocusedOnlyWhileTheListHasTheFocus()
    {
        addPatients(kSearchPatients);
        showWindow();
        // State of the name cell of a row as accessibility sees it; without a table interface or
        // cell it is an empty state with no flag set.
        const auto rowState = [this](int row) {
            QAccessibleTableInterface* table = QAccessible::queryAccessibleInterface(list())->tableInterface();
            QAccessibleInterface* name = table ? table->cellAt(row, patient_column::name) : nullptr;
            return name ? name->state() : QAccessible::State();
        };
        const auto focusedName = [this] {
            QAccessibleInterface* focused = QAccessible::queryAccessibleInterface(list())->focusChild();
            return focused ? focused->text(QAccessible::Name) : QString();
        };
        list()->setFocus();
        QVERIFY(list()->hasFocus());
        // With no current row the first Down lands on row 0 and the second on row 1.
        QTest::keyClick(list(), Qt::Key_Down);
        QTest::keyClick(list(), Qt::Key_Down);
        QCOMPARE(selectedRows(list()), QList<int>{1});
        QVERIFY(rowState(1).focused);
        QVERIFY(rowState(1).selected);
        QCOMPARE(focusedName(), s("李四"));

        searchBox()->setFocus();
        QVERIFY(!rowState(1).focused);
        // Leaving the list keeps the row selected but takes away its focused state.
        QVERIFY(rowState(1).selected);
        QCOMPARE(focusedName(), QString());
        // Chosen by the program while the list has no focus: not focused yet.
        selectRow(3);
        QVERIFY(!rowState(3).focused);

        // Back by keyboard, from the button after the list.
        button("按钮_增加病例记录")->setFocus();
        // 增加病例记录 follows the list in the tab order, so Shift+Tab from it comes back into the list.
        QTest::keyClick(button("按钮_增加病例记录"), Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(list()->hasFocus());
        QVERIFY(rowState(3).focused);
        QCOMPARE(selectedRows(list()), QList<int>{3});
        QCOMPARE(focusedName(), s("赵六"));
        QTest::keyClick(list(), Qt::Key_Down);
        QCOMPARE(selectedRows(list()), QList<int>{4});
        QCOMPARE(focusedName(), s("孙七"));

        // Back by the program, as after a message box.
        searchBox()->setFocus();
        // OtherFocusReason stands for the focus coming back from program code, for instance when a
        // message box closes.
        list()->setFocus(Qt::OtherFocusReason);
        QVERIFY(rowState(4).focused);
        QCOMPARE(selectedRows(list()), QList<int>{4});

        searchBox()->setFocus();
        // The refill happens while the focus is elsewhere; coming back afterwards finds no current
        // row at all.
        fill_patient_list();
        list()->setFocus(Qt::OtherFocusReason);
        QVERIFY(!list()->currentIndex().isValid());
        QVERIFY(selectedRows(list()).isEmpty());
        QCOMPARE(focusedName(), QString());
    }

    void searchByButtonThenEmptySearchListsEveryoneAgain()
    {
        addPatients(kSearchPatients);
        showWindow();
        searchBox()->setText(s("13900000000"));
        // The button path of the search, after the Return path that search() uses.
        button("按钮_搜索患者")->click();
        QCOMPARE(listColumn(list(), 0), QStringList{s("孙七")});

        // The found row is selected and focused: Enter opens that patient.
        QTest::keyClick(list(), Qt::Key_Return);
        QCOMPARE(globals::state().selected_case_number, s("123456789012345"));
        QCOMPARE(caseViews_->opened, QStringList{s("123456789012345")});

        searchBox()->setFocus();
        // An empty search lists everyone again: no message, no selection, and the focus goes to
        // the list.
        QTest::keyClick(searchBox(), Qt::Key_Return);
        QCOMPARE(rowCount(), kSearchPatients.size());
        QVERIFY(selectedRows(list()).isEmpty());
        QVERIFY(list()->hasFocus());
        QVERIFY(fake_->messages.isEmpty());
    }

    // --- keys ---------------------------------------------------------------

    void enterWithAModifierDoesNothing_data()
    {
        QTest::addColumn<QString>("buttonName");
        QTest::addColumn<int>("modifiers");
        // Four buttons times three modifiers make twelve rows, each tagged with the button's name
        // and the modifier.
        for (const char* name : {"按钮_增加病例记录", "按钮_修改患者基本信息", "按钮_删除患者", "按钮_搜索患者"}) {
            QTest::newRow(QStringLiteral("%1 Ctrl").arg(s(name)).toUtf8()) << s(name) << int(Qt::ControlModifier);
            QTest::newRow(QStringLiteral("%1 Shift").arg(s(name)).toUtf8()) << s(name) << int(Qt::ShiftModifier);
            QTest::newRow(QStringLiteral("%1 Alt").arg(s(name)).toUtf8()) << s(name) << int(Qt::AltModifier);
        }
    }

    void enterWithAModifierDoesNothing()
    {
        QFETCH(QString, buttonName);
        QFETCH(int, modifiers);
        showWindow();
        // The list is empty, so the three patient buttons would each ask for a patient; with this
        // text the search button too would show a message, so every row has one to expect.
        searchBox()->setText(s("nobody"));  // the search button would say it found no one
        auto* b = window_->findChild<QAbstractButton*>(buttonName);
        b->setFocus();
        // Return with Ctrl, Shift or Alt must do nothing at all.
        QTest::keyClick(b, Qt::Key_Return, Qt::KeyboardModifiers(modifiers));
        QVERIFY(fake_->messages.isEmpty());
        // The keypad's Enter, which carries the keypad modifier, triggers the button and gives
        // exactly one message.
        QTest::keyClick(b, Qt::Key_Enter, Qt::KeypadModifier);  // the keypad's Enter is Enter
        QCOMPARE(fake_->messages.size(), 1);
    }

    void keysOnTheListNeedNoModifierAndGoOnToTheList()
    {
        addPatients(kSearchPatients);
        showWindow();
        selectRow(2);
        list()->setFocus();
        // The spy shows whether the list itself still gets Return, with and without modifiers,
        // besides the window's handling.
        QSignalSpy activated(list(), &QAbstractItemView::activated);

        // Ctrl+Return opens no case view, so no case number is handed on.
        QTest::keyClick(list(), Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(globals::state().selected_case_number.isEmpty());
        // Shift with the Menu key does not open the list's menu.
        QTest::keyClick(list(), Qt::Key_Menu, Qt::ShiftModifier);
        QCOMPARE(menusShown_, 0);

        // Plain Return opens row 2's case view, which the filter closes at once, and the plain
        // Menu key then opens the menu once.
        QTest::keyClick(list(), Qt::Key_Return);
        QCOMPARE(globals::state().selected_case_number, kSearchPatients[2].caseNumber);
        QCOMPARE(caseViews_->opened, QStringList{kSearchPatients[2].caseNumber});
        QTest::keyClick(list(), Qt::Key_Menu);
        QCOMPARE(menusShown_, 1);
        // The list still got both Enters after the handlers had run.
        QCOMPARE(activated.count(), 2);
    }

    void enterInTheSearchBoxStillReachesTheBox()
    {
        addPatients(kSearchPatients);
        showWindow();
        // The spy shows the box still gets Return while the search runs: one signal, one row
        // found.
        QSignalSpy returnPressed(searchBox(), &QLineEdit::returnPressed);
        search(s("13900000000"));
        QCOMPARE(returnPressed.count(), 1);
        QCOMPARE(rowCount(), 1);
    }

    // --- opening the patient's windows --------------------------------------

    void theSelectedRowsCaseNumberIsHandedOn_data()
    {
        QTest::addColumn<QString>("buttonName");
        QTest::addColumn<QString>("windowName");
        QTest::newRow("add visit") << s("按钮_增加病例记录") << s("窗口_增加病例记录");
        QTest::newRow("edit patient") << s("按钮_修改患者基本信息") << s("窗口_修改患者信息");
    }

    void theSelectedRowsCaseNumberIsHandedOn()
    {
        QFETCH(QString, buttonName);
        QFETCH(QString, windowName);
        addPatients(kSearchPatients);
        // Row 4 is 孙七, whose case number 123456789012345 must be the one handed on.
        selectRow(4);
        // The patient's window opens modally; it is closed with its close box
        // as soon as it runs.
        QString opened;
        // A zero timer fires only when events are processed, which happens inside the modal
        // window's loop; closing it lets the click return.
        QTimer::singleShot(0, this, [&opened] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                opened = modal->objectName();
                modal->close();
            }
        });
        // The button's window opens modally here, so click() returns only after the timer has
        // closed it.
        window_->findChild<QAbstractButton*>(buttonName)->click();
        QCOMPARE(opened, windowName);
        QVERIFY(fake_->messages.isEmpty());
        QCOMPARE(globals::state().selected_case_number, s("123456789012345"));
    }

    // The patient's window says when it has saved; the list then shows all
    // patients again, also where a search had left one.
    void aSaveInThePatientsWindowListsEveryoneAgain()
    {
        addPatients(kSearchPatients);
        showWindow();
        // The search leaves only 孙七, so the list's return to all seven below comes from the save
        // and not from an earlier state.
        search(s("13900000000"));
        QCOMPARE(listColumn(list(), 0), QStringList{s("孙七")});
        QString saved;
        QTimer::singleShot(0, this, [&saved] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            saved = modal->objectName();
            // A new name is typed and the edit window's confirm button pressed, its own save path.
            modal->findChild<QLineEdit*>(s("编辑框_姓名"))->setText(s("孙七七"));
            modal->findChild<QAbstractButton*>(s("按钮_确定修改"))->click();
        });
        button("按钮_修改患者基本信息")->click();
        QCOMPARE(saved, s("窗口_修改患者信息"));
        // The one message is the success box of the save.
        QCOMPARE(fake_->messages.size(), 1);
        QCOMPARE(fake_->messages[0].text, s("患者基本信息修改成功！"));
        QCOMPARE(rowCount(), kSearchPatients.size());
        // Row 4 shows the new name and keeps the same case number.
        QCOMPARE(cell(4, patient_column::name), s("孙七七"));
        QCOMPARE(cell(4, patient_column::case_number), kSearchPatients[4].caseNumber);
        QVERIFY(selectedRows(list()).isEmpty());
    }

    // While the focus is elsewhere (another window opened from here, or
    // another control) the list's row does not call itself
    // focused beside that window's controls; the chosen row stays chosen and
    // is the focused one again, and heard, once the focus has come back.
    void rowFocusedOnlyWhileTheListHasTheFocus()
    {
        // Records the accessibility events raised during the test, so the test can see what a
        // screen reader would have been told.
        testing_support::AccessEventRecorder reader;
        addPatients(kSearchPatients);
        showWindow();
        // TabFocusReason, as if the user had tabbed in, before row 2 is chosen.
        list()->setFocus(Qt::TabFocusReason);
        selectRow(2);
        const auto rowState = [this] {
            QAccessibleInterface* table = QAccessible::queryAccessibleInterface(list());
            return table->tableInterface()->cellAt(2, 0)->state();
        };
        QVERIFY(rowState().focused);

        // The focus goes elsewhere (another window or another control: the
        // list loses it the same way).
        QTest::keyClick(list(), Qt::Key_Tab);
        QVERIFY(!list()->hasFocus());
        QVERIFY(!rowState().focused);
        QCOMPARE(selectedRows(list()), QList<int>{2});

        // Events from before are dropped, so only those of coming back are looked at.
        reader.clear();
        // Shift+Tab from whatever widget now has the focus leads back into the list.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        // Posted events are delivered first, so the focus event raised on coming back has reached
        // the recorder before the check.
        QCoreApplication::sendPostedEvents();
        QVERIFY(list()->hasFocus());
        QVERIFY(rowState().focused);
        QCOMPARE(selectedRows(list()), QList<int>{2});
        const QList<testing_support::AccessEvent> focus = reader.of(QAccessible::Focus);
        QVERIFY(!focus.isEmpty());
        // The last focus event names the patient of row 2, 王五, so coming back is heard as that
        // row.
        QCOMPARE(focus.last().name, kSearchPatients[2].name);
    }

    void doubleClickAndMenuItemOpenTheCaseView()
    {
        addPatients(kSearchPatients);
        showWindow();
        // Row 1's rectangle in viewport coordinates; its centre is the point both mouse calls aim
        // at.
        const QRect row = list()->visualRect(list()->model()->index(1, 0));
        // A double click's first press selects the row, as the desktop sends it.
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, row.center());
        QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, row.center());
        QCOMPARE(globals::state().selected_case_number, kSearchPatients[1].caseNumber);

        selectRow(3);
        // The menu item is triggered directly with row 3 selected; no menu has to be opened for
        // it.
        menuItem(window_->patient_list_menu(), "查看病例")->trigger();
        QCOMPARE(globals::state().selected_case_number, kSearchPatients[3].caseNumber);
        // Both views were opened and closed, in this order.
        QCOMPARE(caseViews_->opened, (QStringList{kSearchPatients[1].caseNumber, kSearchPatients[3].caseNumber}));
    }

    void rightButtonOpensTheMenuAtThePointerForTheRowUnderIt()
    {
        addPatients(kSearchPatients);
        window_->move(0, 0);  // so that the menu fits on the small test screen where it opens
        showWindow();
        const QRect row = list()->visualRect(list()->model()->index(4, 0));
        // x = 100 lies inside the name column (200 wide), at the height of row 4.
        const QPoint at(100, row.center().y());
        // The pointer is placed where the press goes, so the menu's position can be compared with
        // it.
        QCursor::setPos(list()->viewport()->mapToGlobal(at));
        QTest::mousePress(list()->viewport(), Qt::RightButton, {}, at);
        QCOMPARE(menusShown_, 1);
        // The right press first selects the row under the pointer, then the menu opens once, at
        // the pointer.
        QCOMPARE(selectedRows(list()), QList<int>{4});
        QCOMPARE(menuPosition_, QCursor::pos());
    }

    // --- delete -------------------------------------------------------------

    void cancelInEitherConfirmationChangesNothing_data()
    {
        // How many of the two confirmations are answered Ok before the Cancel.
        QTest::addColumn<int>("okAnswers");
        QTest::newRow("cancel in the first") << 0;
        QTest::newRow("cancel in the second") << 1;
    }

    void cancelInEitherConfirmationChangesNothing()
    {
        QFETCH(int, okAnswers);
        addPatients(kSearchPatients);
        addVisit(kSearchPatients[0].caseNumber, s("v1"));
        addVisit(kSearchPatients[1].caseNumber, s("v2"));
        // Field 10 of 数据1 holds the case numbers and field 1 of 数据2 the visits' texts, as
        // deletingRemovesThePatientAndEveryVisitOfTheirs compares them.
        const QStringList patientsBefore = column(s("数据1"), 10);
        const QStringList visitsBefore = column(s("数据2"), 1);
        selectRow(0);
        for (int i = 0; i < okAnswers; ++i)
            fake_->answerNext(ui::Answer::Ok);
        fake_->answerNext(ui::Answer::Cancel);

        button("按钮_删除患者")->click();
        // Each question answered is asked once, and the success box never comes.
        QCOMPARE(fake_->messages.size(), okAnswers + 1);
        QCOMPARE(column(s("数据1"), 10), patientsBefore);
        QCOMPARE(column(s("数据2"), 1), visitsBefore);
        QCOMPARE(rowCount(), kSearchPatients.size());
        // No success sound either.
        QVERIFY(fake_->sounds.isEmpty());
    }

    void deletingRemovesThePatientAndEveryVisitOfTheirs()
    {
        addPatients(kSearchPatients);
        const QString gone = kSearchPatients[1].caseNumber;
        const QString kept = kSearchPatients[0].caseNumber;
        // The patient's visits lie first, in between and last.
        addVisit(gone, s("g1"));
        addVisit(gone, s("g2"));
        addVisit(kept, s("k1"));
        addVisit(gone, s("g3"));
        addVisit(kSearchPatients[4].caseNumber, s("k2"));
        addVisit(gone, s("g4"));
        fill_patient_list();
        showWindow();
        selectRow(1);
        button("按钮_删除患者")->setFocus();
        // No answers are queued, and the fake's confirmations go through: both questions and the
        // success box come up.
        QTest::keyClick(button("按钮_删除患者"), Qt::Key_Return);

        QCOMPARE(fake_->messages.size(), 3);
        QCOMPARE(fake_->messages[0].text,
                 s("您确定要删除患者 李四 吗？\r\n此操作将会删除该患者的全部个人信息及其全部的病例信息，且不可恢复。"));
        QCOMPARE(fake_->messages[0].title, s("删除警告！"));
        QCOMPARE(fake_->messages[0].buttons, ui::Buttons::OkCancel);
        QCOMPARE(fake_->messages[1].text, s("再度确认：\r\n您确定删除患者 李四 吗？"));
        QCOMPARE(fake_->messages[1].title, s("删除确认！"));
        QCOMPARE(fake_->messages[1].buttons, ui::Buttons::OkCancel);
        QCOMPARE(fake_->messages[2].text, s("删除成功！"));
        QCOMPARE(fake_->messages[2].title, s("恭喜"));
        QCOMPARE(fake_->messages[2].icon, ui::Icon::Information);
        // The sound is the one file under the run directory's resource folder, played once.
        QCOMPARE(fake_->sounds, QStringList{run_->path() + s("/资源数据/音效/删除成功.WAV")});

        QStringList patients;
        for (const Patient& p : kSearchPatients)
            if (p.caseNumber != gone)
                patients << p.caseNumber;
        QCOMPARE(column(s("数据1"), 10), patients);
        // Only the two visits of others remain, in their order.
        QCOMPARE(column(s("数据2"), 1), (QStringList{s("k1"), s("k2")}));
        QCOMPARE(listColumn(list(), 3), patients);
        // After the refill nothing is selected and the focus is back in the list.
        QVERIFY(selectedRows(list()).isEmpty());
        QVERIFY(list()->hasFocus());
    }

    void deletingThePatientsOnlyVisitsAndTheOnlyPatient()
    {
        const Patient only{s("独一"), s("13500000000"), s("2026-3-5-10-0-055555")};
        addPatients({only});
        addVisit(only.caseNumber, s("v1"));
        addVisit(only.caseNumber, s("v2"));
        selectRow(0);
        button("按钮_删除患者")->click();
        QCOMPARE(fake_->messages.size(), 3);
        // Deleting the only patient and both of their visits leaves both databases empty, not
        // failing on the last record.
        QCOMPARE(column(s("数据1"), 10), QStringList());
        QCOMPARE(column(s("数据2"), 1), QStringList());
        QCOMPARE(rowCount(), 0);
        QVERIFY(selectedRows(list()).isEmpty());
    }

    // A deletion still at work after its delay shows a busy pointer and
    // has "正在删除…" spoken; both are gone again by the success box.  (The
    // delay is 0 here, so the notice comes before the work, whatever its
    // speed.)
    void aDeletionStillAtWorkShowsItAndEndsTheBusyPointer()
    {
        addPatients(kSearchPatients);
        addVisit(kSearchPatients[2].caseNumber, s("v1"));
        addVisit(kSearchPatients[3].caseNumber, s("v2"));
        fill_patient_list();
        // The busy delay is a global; it is set to 0 for this test and restored right after the
        // click, before any check can end the test early.
        const int keepDelay = delete_patient_busy_after_ms;
        delete_patient_busy_after_ms = 0;
        QString spoken;
        bool busyAtSuccess = true;
        // Runs as each message is recorded, so the success box's moment can be looked at: the
        // pointer and the spoken notice as they are then.
        fake_->onMessage = [&](const testing_support::MessageRecord& m) {
            if (m.text != s("删除成功！"))
                return;
            // A non-null override cursor means the busy pointer is still set.
            busyAtSuccess = QApplication::overrideCursor() != nullptr;
            // The spoken notice is a widget of its own, whose accessible name is the text read
            // out.
            if (QWidget* notice = window_->findChild<QWidget*>(s("qm_spoken_notice")))
                spoken = notice->accessibleName();
        };
        selectRow(2);
        button("按钮_删除患者")->click();
        delete_patient_busy_after_ms = keepDelay;
        fake_->onMessage = {};
        QCOMPARE(fake_->messages.size(), 3);
        QCOMPARE(fake_->messages[2].text, s("删除成功！"));
        QCOMPARE(spoken, s("正在删除…"));
        QVERIFY(!busyAtSuccess);
        QVERIFY(QApplication::overrideCursor() == nullptr);
        // Only the deleted patient's visit v1 is gone; v2 of the next patient stays.
        QCOMPARE(column(s("数据2"), 1), QStringList{s("v2")});
        QCOMPARE(rowCount(), kSearchPatients.size() - 1);
    }

    void aPatientWithoutVisitsIsDeletedToo()
    {
        addPatients(kSearchPatients);
        addVisit(kSearchPatients[0].caseNumber, s("k1"));
        // Row 6 is 吴九, who has no visit at all.
        selectRow(6);
        button("按钮_删除患者")->click();
        QCOMPARE(fake_->messages.size(), 3);
        QCOMPARE(fake_->messages[2].text, s("删除成功！"));
        QCOMPARE(fake_->sounds.size(), 1);
        // Field 1 of 数据1 counts six records, one fewer than before.
        QCOMPARE(column(s("数据1"), 1).size(), kSearchPatients.size() - 1);
        QCOMPARE(column(s("数据2"), 1), QStringList{s("k1")});
    }

    void aPatientWhoseRecordIsGoneStopsTheDeletionSilently()
    {
        addPatients(kSearchPatients);
        addVisit(kSearchPatients[2].caseNumber, s("v1"));
        // The record goes behind the list's back.
        QVERIFY(recorddb::db_set_current_database(s("数据1")));
        // Record 3 holds the third patient, the one shown in row 2, which the list still shows.
        QVERIFY(recorddb::db_go_to(3));
        QVERIFY(recorddb::db_delete());
        // Purged, so the record is really gone, not only marked.
        QVERIFY(recorddb::db_purge_deleted());
        selectRow(2);
        button("按钮_删除患者")->click();
        // Not one message, not even a question, and the visit is left as it was.
        QVERIFY(fake_->messages.isEmpty());
        QCOMPARE(column(s("数据2"), 1), QStringList{s("v1")});

        // And the full card copies nothing.
        QGuiApplication::clipboard()->setText(s("before"));
        menuItem(window_->patient_list_menu(), "复制全部个人信息")->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), s("before"));
    }

    // --- copy ---------------------------------------------------------------

    void copyItemsPutTheRowsTextsOnTheClipboard()
    {
        addPatients(kSearchPatients);
        // Row 2 is 王五, the patient with the 14-byte phone and the 15-byte case number.
        selectRow(2);
        menuItem(window_->patient_list_menu(), "复制患者姓名")->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), s("王五"));
        menuItem(window_->patient_list_menu(), "复制患者手机号")->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), s("一二三四五六七"));
        menuItem(window_->patient_list_menu(), "复制患者病历号")->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), s("一二三四五六七8"));
        QVERIFY(fake_->messages.isEmpty());
    }

    void fullInformationCard_data()
    {
        // The list shows 女 only for 1, but the card writes 女 for any sex other than 0; 2 and -1
        // tell them apart.
        QTest::addColumn<int>("sex");
        // Marital 0 to 3 have their own words on the card; 4 and -1 both fall back to 其他.
        QTest::addColumn<int>("marital");
        QTest::addColumn<QString>("listSex");
        QTest::addColumn<QString>("cardSex");
        QTest::addColumn<QString>("cardMarital");
        QTest::newRow("男 未婚") << 0 << 0 << s("男") << s("男") << s("未婚");
        QTest::newRow("女 已婚") << 1 << 1 << s("女") << s("女") << s("已婚");
        QTest::newRow("2 离异") << 2 << 2 << s("男") << s("女") << s("离异");
        QTest::newRow("-1 丧偶") << -1 << 3 << s("男") << s("女") << s("丧偶");
        QTest::newRow("marital 4") << 0 << 4 << s("男") << s("男") << s("其他");
        QTest::newRow("marital -1") << 1 << -1 << s("女") << s("女") << s("其他");
    }

    void fullInformationCard()
    {
        QFETCH(int, sex);
        QFETCH(int, marital);
        QFETCH(QString, listSex);
        QFETCH(QString, cardSex);
        QFETCH(QString, cardMarital);
        Patient p{s("钱十"), s("13312345678"), s("2026-3-5-11-0-012121")};
        p.sex = sex;
        p.marital = marital;
        p.age = 57;
        p.ethnicGroup = s("回族");
        p.idCard = s("11010119690101123X");
        p.address = s("北京市西城区1号");
        p.occupation = s("退休");
        // Another patient first, so the card comes from the right record.
        addPatients({kSearchPatients[0], p});
        selectRow(1);
        QCOMPARE(cell(1, 1), listSex);

        menuItem(window_->patient_list_menu(), "复制全部个人信息")->trigger();
        // The card's fields follow one another as label and value, lines split by "\r\n", in this
        // order.
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 s("姓名：钱十\r\n性别：") + cardSex + s("\r\n年龄：57\r\n名族：回族\r\n婚姻状况：") + cardMarital +
                     s("\r\n手机号：13312345678\r\n身份证号：11010119690101123X\r\n家庭地址：北京市西城区1号\r\n职业：退休"));
        QVERIFY(fake_->messages.isEmpty());
    }

    // --- the menu "关于(&a)" ------------------------------------------------

    void updateCheck_data()
    {
        QTest::addColumn<QString>("installed");  // null: the key is missing
        QTest::addColumn<QString>("offered");    // null: qm_update.ini is missing
        QTest::addColumn<bool>("upToDate");
        // The outcomes agree with comparing leading numbers, a missing value counting as 0: 0
        // against 0 and 7 against "7beta" are up to date; 7 against 8 or 6, 3 against nothing and
        // nothing against 2 all differ.
        QTest::newRow("both missing") << QString() << QString() << true;
        QTest::newRow("equal") << s("7") << s("7") << true;
        QTest::newRow("equal by leading number") << s("7") << s("7beta") << true;
        QTest::newRow("newer offered") << s("7") << s("8") << false;
        QTest::newRow("older offered") << s("7") << s("6") << false;
        QTest::newRow("update description missing") << s("3") << QString() << false;
        QTest::newRow("installed missing") << QString() << s("2") << false;
    }

    void updateCheck()
    {
        QFETCH(QString, installed);
        QFETCH(QString, offered);
        QFETCH(bool, upToDate);
        QTemporaryDir temp;
        const QByteArray oldTemp = qgetenv("TMPDIR");
        // TMPDIR points at a fresh directory while the description is written and the check runs;
        // it is set back right after the trigger.
        qputenv("TMPDIR", temp.path().toLocal8Bit());
        if (!installed.isNull())
            QVERIFY(profile::write_ini_value(globals::state().settings_ini_path, s("升级相关"), s("升级版本"), installed));
        if (!offered.isNull())
            QVERIFY(profile::write_ini_value(update_description::local_path(), s("升级信息"), s("升级版本"), offered));

        menuItem(window_->about_menu(), "检查更新")->trigger();
        qputenv("TMPDIR", oldTemp);

        QTimer* timer = window_->update_timer();
        if (upToDate) {
            QCOMPARE(fake_->messages.size(), 1);
            QCOMPARE(fake_->messages[0].text, s("您使用的已经是最新版本了。"));
            QCOMPARE(fake_->messages[0].title, s("升级提示"));
            QCOMPARE(fake_->messages[0].icon, ui::Icon::Information);
            // Up to date: only the message, and the update timer stays off.
            QVERIFY(!timer->isActive());
        } else {
            QVERIFY(fake_->messages.isEmpty());
            // Not up to date: no message, but the timer is armed with a 1 ms interval and stopped
            // here, so it cannot tick into later tests.
            QVERIFY(timer->isActive());
            QCOMPARE(timer->interval(), 1);
            timer->stop();
        }
    }

    void releaseNumbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("number");
        QTest::newRow("empty") << QString() << 0;
        // Parsing stops at the first character that is not a digit: "12abc" gives 12, and "abc12"
        // gives 0 because nothing numeric leads.
        QTest::newRow("digits") << s("20240305") << 20240305;
        QTest::newRow("leading number") << s("12abc") << 12;
        QTest::newRow("no number") << s("abc12") << 0;
        // Leading blanks are skipped and a sign is kept: "  -5" gives -5.
        QTest::newRow("blanks and sign") << s("  -5") << -5;
    }

    void releaseNumbers()
    {
        QFETCH(QString, text);
        QFETCH(int, number);
        QCOMPARE(update_description::leading_integer(text), number);
    }

    void aboutBoxShowsTheVersionOfTheProgramFile()
    {
        // With no program file in the run directory the version after the label is empty.
        menuItem(window_->about_menu(), "关于程序")->trigger();
        QCOMPARE(fake_->messages.size(), 1);
        QCOMPARE(fake_->messages[0].title, s("关于"));
        QVERIFY(fake_->messages[0].text.endsWith(s("\r\n软件版本：  ")));  // no program file here

        // An empty file with the program's name is enough for the about box to show the build's
        // version.
        QFile program(run_->path() + s("/qm病例管理系统"));
        QVERIFY(program.open(QIODevice::WriteOnly));
        program.close();
        menuItem(window_->about_menu(), "关于程序")->trigger();
        QCOMPARE(fake_->messages.size(), 2);
        QVERIFY(fake_->messages[1].text.endsWith(s("\r\n软件版本：  ") + s(QM_PROGRAM_VERSION)));
        QString error;
        // For a file that does not exist the version text is empty and the error names the call
        // that failed.
        QCOMPARE(get_file_version_text(s("nothing here"), &error), QString());
        QCOMPARE(error, s("GetFileVersionInfoSize（获取信息长度）失败"));
    }

    void helpBoxAndWebSite()
    {
        menuItem(window_->about_menu(), "软件帮助")->trigger();
        QCOMPARE(fake_->messages.size(), 1);
        QCOMPARE(fake_->messages[0].text, s("别动我，好疼！"));
        QCOMPARE(fake_->messages[0].title, s("喵喵"));
        QCOMPARE(fake_->messages[0].icon, ui::Icon::Information);
        // The web site is not opened here; the fake records the address instead.
        menuItem(window_->about_menu(), "官方网站")->trigger();
        QCOMPARE(fake_->opened, QStringList{build_settings::maker_web_address()});
        QCOMPARE(window_->about_menu()->title(), s("关于(&a)"));
        QCOMPARE(window_->about_menu()->actions().size(), 4);
    }

    // --- fatal paths ----------------------------------------------------------

    void patientDatabaseThatCannotBeMadeCurrentEndsTheProgram_data()
    {
        QTest::addColumn<QString>("searchText");  // null: a refill
        QTest::newRow("refill") << QString();
        QTest::newRow("search") << s("13900000000");
    }

    void patientDatabaseThatCannotBeMadeCurrentEndsTheProgram()
    {
        QFETCH(QString, searchText);
        addPatients(kSearchPatients);
        // Closing 数据1 makes the next attempt to make it current fail.
        recorddb::db_close(s("数据1"));
        if (searchText.isNull()) {
            // The fake turns the program's exit into this exception, so the test can go on to
            // check what happened before it.
            QVERIFY_THROWS_EXCEPTION(testing_support::ProgramExit, fill_patient_list());
        } else {
            searchBox()->setText(searchText);
            QVERIFY_THROWS_EXCEPTION(testing_support::ProgramExit, search_patients());
            // The search text stays in the box.
            QCOMPARE(searchBox()->text(), searchText);
        }
        QCOMPARE(fake_->messages.size(), 1);
        QCOMPARE(fake_->messages[0].text, s("置当前库：数据1错误。"));
        QCOMPARE(fake_->messages[0].title, s("错误"));
        QCOMPARE(fake_->messages[0].icon, ui::Icon::Error);
        // The rows went before the database was asked for.
        QCOMPARE(rowCount(), 0);
        // Exactly one exit was asked for.
        QCOMPARE(fake_->exits.size(), 1);
    }

    void visitsThatCannotBeDeletedEndTheProgramAfterThePatient()
    {
        addPatients(kSearchPatients);
        addVisit(kSearchPatients[1].caseNumber, s("v1"));
        // Closing 数据2 makes the visit deletion fail after the patient record has gone.
        recorddb::db_close(s("数据2"));
        selectRow(1);
        // Called directly; the fake's confirmations go through, so both questions come before the
        // error.
        QVERIFY_THROWS_EXCEPTION(testing_support::ProgramExit, delete_patient());
        QCOMPARE(fake_->messages.size(), 3);
        QCOMPARE(fake_->messages[2].text, s("患者病例数据删除失败。"));
        QCOMPARE(fake_->messages[2].title, s("错误"));
        QCOMPARE(fake_->messages[2].icon, ui::Icon::Error);
        // No success sound when the visits could not be deleted.
        QVERIFY(fake_->sounds.isEmpty());
        // The patient record is already gone, one fewer in 数据1, though the visits stayed.
        QVERIFY(!column(s("数据1"), 10).contains(kSearchPatients[1].caseNumber));
        QCOMPARE(column(s("数据1"), 10).size(), kSearchPatients.size() - 1);
    }

    // --- the picture --------------------------------------------------------

    void screenshotShowsLargeTextInTheWindowsColours()
    {
        Patient a{s("张三"), s("13800000001"), s("2026-3-5-9-7-012345")};
        a.diagnosis = s("上呼吸道感染");
        Patient b{s("李四"), s("13912345678"), s("2026-3-5-9-8-054321")};
        b.sex = 1;
        b.diagnosis = s("慢性胃炎");
        Patient c{s("欧阳明"), s("13700001111"), s("2026-3-5-10-2-020202")};
        c.diagnosis = s("腰肌劳损");
        addPatients({a, b, c});
        // Lays out the window before it is shown and grabbed.
        layout_main_window(*window_);
        showWindow();
        selectRow(1);
        // Processes pending events so the selection is painted before the grab.
        QApplication::processEvents();

        // grab() renders the window into a pixmap, the picture that is saved and sampled below.
        const QImage image = window_->grab().toImage();
        const QString file = s(QM_SCREENSHOT_DIR) + s("/main_window.png");
        QVERIFY(image.save(file));
        qInfo("screenshot: %s", qPrintable(file));

        // Maps a point of any child widget into the window's coordinates, which are the image's.
        const auto pixel = [&](QWidget* w, QPoint p) {
            return image.pixelColor(w->mapTo(window_.get(), p)).toRgb();
        };
        // Between the 新建病例 and 系统设置 buttons: the window's background.
        QCOMPARE(pixel(window_->client_area(), QPoint(1200, 50)), QColor(176, 232, 255));
        // Below the last row: the list's background.
        QCOMPARE(pixel(list()->viewport(), QPoint(800, list()->viewport()->height() - 10)), QColor(202, 239, 255));
        // An unselected row, right of its short text: the rows' text background.
        const QRect row0 = list()->visualRect(list()->model()->index(0, 0));
        // Column 1 runs from x = 200 to 350; x = 340 lies right of row 0's one-character sex, so
        // the row's own background shows there, not the list's.
        QCOMPARE(pixel(list()->viewport(), QPoint(200 + 140, row0.center().y())), QColor(172, 231, 255));
    }
};

// Creates the application and runs the private slots in the order they are declared.
QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
