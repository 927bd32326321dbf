// 窗口_快捷短语设置 against a run directory of its own: the controls as
// designed and as a screen reader meets them, kinds and body regions,
// adding, deleting and clearing with every message, the numbering kept equal
// to the record numbers, the keyboard path, and the ends of the program (a
// database missing, a copy running already, the window closed).
#include <QAccessible>
#include <QComboBox>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

#include "fake_services.h"
#include "phrase_manager.h"
#include "phrase_test_support.h"
#include "phrase_window.h"
#include "recorddb/recorddb.h"
#include "ui/controls.h"
#include "utility.h"

using phrase_test::Phrase;
using phrase_test::addRecords;
using phrase_test::aliasOf;
using phrase_test::phrasesOf;
using testing_support::FakeServices;
using testing_support::ProgramExit;

// Registers QList<Phrase> with Qt's meta-type system so that a QVariant can hold it.
Q_DECLARE_METATYPE(QList<Phrase>)

namespace {

// When this environment variable is set, main runs the program as a helper that claims the guard
// name given in the variable's value, instead of running the tests.
const char* const kHoldGuardVariable = "QM_TEST_PHRASES_HOLD_GUARD";

// The literals in this file are Chinese UTF-8 text, so each one is turned into a QString through
// fromUtf8 rather than from Latin-1.
QString s(const char* utf8) { return QString::fromUtf8(utf8); }

// Types text the way an input method commits it.
void commitText(QWidget* target, const QString& text)
{
    // The event carries only a commit string, so the text arrives as finished input-method input
    // and not as key presses. sendEvent delivers it synchronously, so the text is in the box by
    // the time this returns.
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(target, &event);
}

// Collects one column from every top-level row, top to bottom. The list is flat, so the top-level
// items are all of its rows. Column 0 holds the number, 1 the region and 2 the phrase, as the
// header checks below show.
QStringList rowTexts(QTreeWidget* list, int column)
{
    QStringList texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        texts.append(list->topLevelItem(i)->text(column));
    return texts;
}

// Lists the text of every message box the fake recorded, in the order they were shown, so a test
// can compare the whole sequence in one check.
QStringList messageTexts(const FakeServices& fake)
{
    QStringList texts;
    for (const auto& m : fake.messages)
        texts.append(m.text);
    return texts;
}

// Services whose program start fails, the rest answered by the fake.
class StartFails final : public ui::Services {
public:
    // Installs itself as the services as soon as it is built, and its destructor puts the fake
    // back. The fake must therefore outlive this object, and this object must end within the test
    // that made it.
    explicit StartFails(FakeServices& fake) : fake_(fake) { ui::setServices(this); }
    ~StartFails() override { ui::setServices(&fake_); }
    ui::Answer messageBox(const QString& t, const QString& ti, ui::Icon i, ui::Buttons b) override
    {
        return fake_.messageBox(t, ti, i, b);
    }
    void playSound(const QString& f) override { fake_.playSound(f); }
    bool shellOpen(const QString& t) override { return fake_.shellOpen(t); }
    // Records the path and reports failure without calling the fake, so the fake's list of started
    // programs stays empty while this object is installed.
    bool startProgram(const QString& p) override { attempted.append(p); return false; }
    // Goes on to the fake's exit, which these tests expect to surface as ProgramExit.
    [[noreturn]] void exitProgram(int c) override { fake_.exitProgram(c); }
    QDateTime now() override { return fake_.now(); }
    quint64 tickCount() override { return fake_.tickCount(); }
    void seedRandom(quint32 seed) override { fake_.seedRandom(seed); }
    int randomBetween(int l, int h) override { return fake_.randomBetween(l, h); }
    QString openFileName(QWidget* p, const QString& t, const QString& f, const QString& x) override
    {
        return fake_.openFileName(p, t, f, x);
    }
    QString saveFileName(QWidget* p, const QString& t, const QString& f, const QString& x) override
    {
        return fake_.saveFileName(p, t, f, x);
    }
    QString existingFolder(QWidget* p, const QString& t, const QString& f) override
    {
        return fake_.existingFolder(p, t, f);
    }
    // Every path passed to startProgram, in call order.
    QStringList attempted;

private:
    // A reference, not a copy: the destructor reinstalls this same fake, so messages that go
    // through it are recorded where the test looks for them.
    FakeServices& fake_;
};

}  // namespace

// Each test gets a fresh fake and a fresh temporary run directory holding the phrase databases.
// The window is kept in window_ so that cleanup can destroy it before it closes the databases and
// drops the fake.
class TestPhraseWindow : public QObject {
    Q_OBJECT

private:
    // Replacing or resetting this deletes the previous temporary directory along with its database
    // files.
    std::unique_ptr<QTemporaryDir> run_;
    std::unique_ptr<FakeServices> fake_;
    std::unique_ptr<PhraseWindow> window_;

    // A new run directory with the seven databases (but the skipped one).
    bool newRunDirectory(const QString& skip = QString())
    {
        // All databases are closed first, because replacing run_ deletes the old directory, and no
        // open database may still point into it.
        recorddb::db_close_all();
        run_ = std::make_unique<QTemporaryDir>();
        // The window opens its databases under this path, so it must be set before any window is
        // built.
        phrase_manager::state().run_directory = run_->path();
        // False if the temporary directory could not be made or the phrase folder could not be
        // filled. A non-empty skip names one file to leave out, for example "主诉.edb".
        return run_->isValid() && phrase_test::createPhraseFolder(run_->path(), skip);
    }

    PhraseWindow& openWindow()
    {
        // The new window is built before the old one is destroyed. If construction throws
        // ProgramExit, window_ keeps its previous value, which is null in the tests that expect it
        // to throw.
        window_ = std::make_unique<PhraseWindow>();
        return *window_;
    }

    PhraseWindow& shownWindow()
    {
        PhraseWindow& w = openWindow();
        w.show();
        QApplication::setActiveWindow(&w);
        // QVERIFY returns from the function it is written in. Wrapping it in a lambda keeps a
        // failed wait recorded while this method still returns the window reference.
        [&] { QVERIFY(QTest::qWaitForWindowActive(&w)); }();
        return w;
    }

    // Five phrases, all of region 0, added through the window.
    void addFive(PhraseWindow& w)
    {
        // Each phrase is added with the region box at index 0, so the records become numbers 1 to
        // 5 in this order. The five success messages are then cleared, so later checks see only
        // their own messages.
        for (const char* text : {"一", "二", "三", "四", "五"}) {
            w.phraseBox()->setPlainText(s(text));
            w.add_phrase();
        }
        fake_->messages.clear();
    }

    void selectRow(PhraseWindow& w, int row)
    {
        // Selects by position in the list, not by the number shown in column 0.
        w.phraseList()->setCurrentItem(w.phraseList()->topLevelItem(row));
    }

private slots:
    // The process id is made part of the guard name, so two runs of this test at once do not claim
    // the same name.
    void initTestCase()
    {
        // The guard's name is held per user: this test keeps to a name of its own.
        phrase_manager::set_instance_event_name(
            QStringLiteral("test_phrase_window-%1").arg(QCoreApplication::applicationPid()));
    }

    void init()
    {
        // The fake is created first, so everything the run directory setup and the later window
        // report goes to this test's fake.
        fake_ = std::make_unique<FakeServices>();
        QVERIFY(newRunDirectory());
    }

    void cleanup()
    {
        // The window goes before the databases it lists and before the fake it reports to.
        window_.reset();
        recorddb::db_close_all();
        fake_.reset();
    }

    void windowAsDesigned()
    {
        PhraseWindow& w = openWindow();
        QCOMPARE(w.objectName(), s("窗口_快捷短语设置"));
        QCOMPARE(w.windowTitle(), s("快捷短语设置"));
        // Its design size, whatever the screen's DPI, and fixed.
        QCOMPARE(w.size(), ui::client_size_for_frame(QSize(1593, 752)));
        // A minimum size equal to the maximum size means the user cannot resize the window.
        QCOMPARE(w.minimumSize(), w.maximumSize());
        QCOMPARE(w.palette().color(QPalette::Window), QColor(176, 232, 255));
        QVERIFY(w.windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(w.windowFlags() & Qt::WindowCloseButtonHint);
        QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(!w.parentWidget());
    }

    void controlsAsDesigned_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("pixelHeight");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("accessibleName");
        // Each data row is named after the control's object name. The same name is used to find
        // the control in the window.
        const auto row = [](const char* name, QRect rect, const char* text, int height, bool bold,
                            QAccessible::Role role, const char* accessibleName) {
            QTest::newRow(name) << s(name) << rect << s(text) << height << bold << int(role) << s(accessibleName);
        };
        row("透明标签1", {16, 16, 312, 56}, "添加快捷短语：", 44, true, QAccessible::StaticText, "添加快捷短语：");
        row("透明标签2", {16, 104, 136, 56}, "短语适用：", 28, false, QAccessible::StaticText, "短语适用：");
        row("组合框_短语实用", {176, 112, 272, 20}, "主诉短语", 28, false, QAccessible::ComboBox, "短语实用于");
        row("透明标签3", {16, 176, 136, 56}, "部位：", 28, false, QAccessible::StaticText, "部位：");
        row("组合框_部位", {176, 184, 272, 20}, "头面部", 28, false, QAccessible::ComboBox, "部位");
        row("透明标签4", {32, 240, 136, 56}, "短语：", 28, false, QAccessible::StaticText, "短语：");
        // A pixelHeight of 0 skips the font checks further down, since the phrase box's font is
        // checked in points in another test.
        row("编辑框_短语", {176, 240, 488, 320}, "", 0, false, QAccessible::EditableText, "短语");
        row("按钮_添加", {208, 584, 392, 88}, "添加", 59, true, QAccessible::Button, "添加");
        row("列表框_短语", {704, 8, 880, 560}, "", 28, false, QAccessible::Tree, "快捷短语列表");
        row("按钮_删除", {720, 600, 192, 80}, "删除", 44, false, QAccessible::Button, "删除");
        row("按钮_清空", {992, 600, 192, 80}, "清空", 44, false, QAccessible::Button, "清空");
    }

    void controlsAsDesigned()
    {
        QFETCH(QString, name);
        QFETCH(QRect, rect);
        QFETCH(QString, text);
        QFETCH(int, pixelHeight);
        QFETCH(bool, bold);
        QFETCH(int, role);
        QFETCH(QString, accessibleName);

        PhraseWindow& w = openWindow();
        auto* control = w.findChild<QWidget*>(name);
        QVERIFY(control);
        // A combo box's height comes from its size hint, so only its position and width are
        // compared with the designed rectangle, and its height only has to exceed the font's pixel
        // size.
        if (auto* combo = qobject_cast<QComboBox*>(control)) {
            // A drop-down list's field is as high as its font needs.
            QCOMPARE(control->geometry(), QRect(rect.topLeft(), QSize(rect.width(), combo->sizeHint().height())));
            QVERIFY(combo->height() > pixelHeight);
        } else {
            QCOMPARE(control->geometry(), rect);
        }
        if (pixelHeight > 0) {
            QCOMPARE(control->font().pixelSize(), pixelHeight);
            QCOMPARE(control->font().bold(), bold);
        }
        if (auto* label = qobject_cast<QLabel*>(control))
            QCOMPARE(label->text(), text);
        if (auto* button = qobject_cast<QPushButton*>(control))
            QCOMPARE(button->text(), text);
        if (auto* combo = qobject_cast<QComboBox*>(control))
            QCOMPARE(combo->currentText(), text);

        // The role is compared as an int because the data column holds it as an int.
        QAccessibleInterface* access = QAccessible::queryAccessibleInterface(control);
        QVERIFY(access);
        QCOMPARE(int(access->role()), role);
        QCOMPARE(access->text(QAccessible::Name), accessibleName);
        // A drop-down list reads its caption as name and its choice as value.
        if (auto* combo = qobject_cast<QComboBox*>(control))
            QCOMPARE(access->text(QAccessible::Value), combo->currentText());
    }

    void screenshotShowsTheWindowsColours()
    {
        PhraseWindow& w = shownWindow();
        // Two records and a selected second row make the grab show the background, an unselected
        // row and a selected row together.
        QVERIFY(addRecords(s("数据4"), {{1, 0, s("发热三天")}, {2, 5, s("右臂疼痛")}}));
        w.refresh_phrase_list();
        selectRow(w, 1);
        QApplication::processEvents();
        const QImage image = w.grab().toImage();
        // QM_SCREENSHOT_DIR is supplied at build time, and the saved path is printed so the image
        // can be looked at by hand.
        const QString file = s(QM_SCREENSHOT_DIR) + s("/phrase_window.png");
        QVERIFY(image.save(file));
        qInfo("screenshot: %s", qPrintable(file));

        // The image is a grab of the whole window, so a point given in a child widget's
        // coordinates is mapped to window coordinates first. toRgb makes the comparison compare
        // plain RGB values.
        const auto pixel = [&](QWidget* on, QPoint p) { return image.pixelColor(on->mapTo(&w, p)).toRgb(); };
        // Between the two top labels: the window's background.
        QCOMPARE(pixel(&w, QPoint(500, 40)), QColor(176, 232, 255));
        QTreeWidget* list = w.phraseList();
        // Below the last row: the list's background.
        QCOMPARE(pixel(list->viewport(), QPoint(400, list->viewport()->height() - 10)), QColor(202, 239, 255));
        // An unselected row, right of its short text: the rows' text background.
        const QRect row0 = list->visualItemRect(list->topLevelItem(0));
        // Columns 0 and 1 are 100 and 200 pixels wide, so column 2 starts at x 300. Adding 250
        // lands past the end of the short text "发热三天" and on its background.
        QCOMPARE(pixel(list->viewport(), QPoint(300 + 250, row0.center().y())), QColor(172, 231, 255));
    }

    void visibleLabelsNameTheirInputs()
    {
        PhraseWindow& w = openWindow();
        // For each label and input pair, the label's buddy must be the input, and the input's
        // accessible Label relation must name the label's text, so that a screen reader announces
        // the input by its caption.
        for (const auto& [label, input] : {std::pair{"透明标签2", "组合框_短语实用"}, std::pair{"透明标签3", "组合框_部位"},
                                           std::pair{"透明标签4", "编辑框_短语"}}) {
            QCOMPARE(w.findChild<QLabel*>(s(label))->buddy(), w.findChild<QWidget*>(s(input)));
            QAccessibleInterface* access = QAccessible::queryAccessibleInterface(w.findChild<QWidget*>(s(input)));
            const auto relations = access->relations(QAccessible::Label);
            QVERIFY2(!relations.isEmpty(), label);
            QCOMPARE(relations.first().first->text(QAccessible::Name), w.findChild<QLabel*>(s(label))->text());
        }
    }

    void itemsAndListAsDesigned()
    {
        PhraseWindow& w = openWindow();
        QStringList kinds, regions;
        for (int i = 0; i < w.kindBox()->count(); ++i)
            kinds.append(w.kindBox()->itemText(i));
        for (int i = 0; i < w.regionBox()->count(); ++i)
            regions.append(w.regionBox()->itemText(i));
        QCOMPARE(kinds, (QStringList{s("主诉短语"), s("现病史短语"), s("体格检查短语"), s("既往史短语"), s("诊断短语"),
                                     s("治疗原则短语"), s("处方短语")}));
        QCOMPARE(regions, (QStringList{s("头面部"), s("颈肩部"), s("胸背部"), s("腰骶部"), s("腹部"), s("上肢部"),
                                       s("下肢部")}));
        QVERIFY(!w.kindBox()->isEditable());
        QVERIFY(!w.regionBox()->isEditable());

        QTreeWidget* list = w.phraseList();
        QCOMPARE(list->columnCount(), 3);
        QCOMPARE(list->headerItem()->text(0), s("序号"));
        QCOMPARE(list->headerItem()->text(1), s("部位"));
        QCOMPARE(list->headerItem()->text(2), s("短语"));
        // The column widths of 100 and 200 are what the screenshot test relies on when it puts
        // column 2 at x 300.
        QCOMPARE(list->columnWidth(0), 100);
        QCOMPARE(list->columnWidth(1), 200);
        QCOMPARE(list->columnWidth(2), 1024);
        QVERIFY(!list->header()->sectionsClickable());
        QVERIFY(!list->isHeaderHidden());
        QCOMPARE(list->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(list->palette().color(QPalette::Base), QColor(202, 239, 255));
        QCOMPARE(list->palette().color(QPalette::Text), QColor(Qt::black));
        QCOMPARE(list->editTriggers(), QAbstractItemView::NoEditTriggers);

        // The phrase box: 宋体, 21 points, black; Tab leaves it.
        QTextEdit* box = w.phraseBox();
        QCOMPARE(box->font().family(), s("宋体"));
        QCOMPARE(box->font().pointSize(), 21);
        QCOMPARE(box->palette().color(QPalette::Text), QColor(Qt::black));
        QVERIFY(box->tabChangesFocus());
        QVERIFY(box->toPlainText().isEmpty());
    }

    void startsOnTheComplaintPhrases()
    {
        PhraseWindow* w = nullptr;
        {
            // Phrases stored before the start are listed at once.
            recorddb::db_open(run_->path() + s("/快捷短语/主诉.edb"), s("数据4"), build_settings::database_password());
            QVERIFY(addRecords(s("数据4"), {{1, 0, s("发热")}, {2, 3, s("腰痛")}}));
            recorddb::db_close_all();
            w = &openWindow();
        }
        QCOMPARE(recorddb::db_current_alias(), s("数据4"));
        // Selecting each alias succeeds only if it is open, so this checks that opening the window
        // opened all seven kinds' databases.
        for (int kind = 0; kind < 7; ++kind)
            QVERIFY(recorddb::db_set_current_database(aliasOf(kind)));
        // Puts 数据4 back as the current database, because the loop above left the last kind's alias
        // current.
        QVERIFY(recorddb::db_set_current_database(s("数据4")));
        QCOMPARE(w->kindBox()->currentIndex(), 0);
        QCOMPARE(w->regionBox()->currentIndex(), 0);
        QCOMPARE(rowTexts(w->phraseList(), 0), (QStringList{s("1"), s("2")}));
        QCOMPARE(rowTexts(w->phraseList(), 1), (QStringList{s("头面部"), s("腰骶部")}));
        QCOMPARE(rowTexts(w->phraseList(), 2), (QStringList{s("发热"), s("腰痛")}));
        QVERIFY(fake_->messages.isEmpty());
        QVERIFY(fake_->started.isEmpty());
    }

    void regionNames_data()
    {
        // Codes 0 to 6 map to the seven names, while 7 and -1 fall to the last one. 5.00000005 is
        // within 1e-7 of 5 and reads as 上肢部. 4.0000005 is 5e-7 away from 4, so it is not taken as
        // 腹部 and falls to 下肢部.
        QTest::addColumn<double>("code");
        QTest::addColumn<QString>("name");
        const char* const names[] = {"头面部", "颈肩部", "胸背部", "腰骶部", "腹部", "上肢部", "下肢部"};
        for (int i = 0; i < 7; ++i)
            QTest::addRow("%d", i) << double(i) << s(names[i]);
        QTest::newRow("7") << 7.0 << s("下肢部");
        QTest::newRow("-1") << -1.0 << s("下肢部");
        QTest::newRow("within 1e-7") << 5.00000005 << s("上肢部");
        QTest::newRow("beyond 1e-7") << 4.0000005 << s("下肢部");
    }

    void regionNames()
    {
        QFETCH(double, code);
        QFETCH(QString, name);
        QCOMPARE(phrase_manager::region_name(code), name);
    }

    void listShowsStoredRegionCodes()
    {
        PhraseWindow& w = openWindow();
        // The stored region codes are 5, 6, 7 and -1, which should show as 上肢部 followed by three
        // rows of 下肢部, numbered 1 to 4.
        QVERIFY(addRecords(s("数据4"), {{1, 5, s("甲")}, {2, 6, s("乙")}, {3, 7, s("丙")}, {4, -1, s("丁")}}));
        w.refresh_phrase_list();
        QCOMPARE(rowTexts(w.phraseList(), 1), (QStringList{s("上肢部"), s("下肢部"), s("下肢部"), s("下肢部")}));
        QCOMPARE(rowTexts(w.phraseList(), 0), (QStringList{s("1"), s("2"), s("3"), s("4")}));
    }

    void kindsChooseTheirDatabases()
    {
        PhraseWindow& w = openWindow();
        for (int kind = 0; kind < 7; ++kind)
            QVERIFY(addRecords(aliasOf(kind), {{1, kind, QStringLiteral("kind %1").arg(kind)}}));
        // The loop runs from 6 down to 0 so that every setCurrentIndex changes the index. Starting
        // from 0 would leave the first step with no change and nothing to check.
        for (int kind = 6; kind >= 0; --kind) {
            w.kindBox()->setCurrentIndex(kind);
            QCOMPARE(recorddb::db_current_alias(), aliasOf(kind));
            QCOMPARE(rowTexts(w.phraseList(), 2), QStringList{QStringLiteral("kind %1").arg(kind)});
        }
        // Kinds outside 0 to 6 map to 数据10.
        QCOMPARE(phrase_manager::alias_of_kind(7), s("数据10"));
        QCOMPARE(phrase_manager::alias_of_kind(-1), s("数据10"));
    }

    void addRenumbersAndReports()
    {
        PhraseWindow& w = openWindow();
        // A record stored with a stray id is set right by the next add.
        QVERIFY(addRecords(s("数据8"), {{9, 1, s("旧")}}));
        w.kindBox()->setCurrentIndex(4);
        w.regionBox()->setCurrentIndex(5);
        w.phraseBox()->setPlainText(s("咳嗽"));
        w.add_phrase();

        QCOMPARE(phrasesOf(s("数据8")), (QList<Phrase>{{1, 1, s("旧")}, {2, 5, s("咳嗽")}}));
        QCOMPARE(rowTexts(w.phraseList(), 0), (QStringList{s("1"), s("2")}));
        QCOMPARE(w.phraseList()->topLevelItem(1)->text(1), s("上肢部"));
        QCOMPARE(fake_->messages.size(), 1);
        QCOMPARE(fake_->messages[0].text, s("添加成功！"));
        QCOMPARE(fake_->messages[0].title, s("恭喜"));
        QCOMPARE(fake_->messages[0].icon, ui::Icon::Information);
        // After an add, the phrase box is emptied while the region choice, 5 here, is kept.
        QVERIFY(w.phraseBox()->toPlainText().isEmpty());
        QCOMPARE(w.regionBox()->currentIndex(), 5);
        // Only the chosen kind's database was written.
        for (int kind = 0; kind < 7; ++kind)
            if (kind != 4)
                QVERIFY(phrasesOf(aliasOf(kind)).isEmpty());
    }

    void addEmptyPhrase()
    {
        PhraseWindow& w = shownWindow();
        // An empty box still adds a record with empty text and number 1, and the focus goes back
        // to the phrase box.
        w.add_phrase();
        QCOMPARE(phrasesOf(s("数据4")), (QList<Phrase>{{1, 0, QString()}}));
        QCOMPARE(w.phraseList()->topLevelItemCount(), 1);
        QCOMPARE(messageTexts(*fake_), QStringList{s("添加成功！")});
        QCOMPARE(QApplication::focusWidget(), w.phraseBox());
    }

    void addFailingEndsTheProgram()
    {
        PhraseWindow& w = openWindow();
        // The current database gone: the record cannot be added.
        recorddb::db_close(s("数据4"));
        w.phraseBox()->setPlainText(s("咳嗽"));
        QVERIFY_THROWS_EXCEPTION(ProgramExit, w.add_phrase());
        QCOMPARE(fake_->exits, QList<int>{0});
        QCOMPARE(messageTexts(*fake_), QStringList{s("添加数据失败！")});
        QCOMPARE(fake_->messages[0].title, s("错误"));
        QCOMPARE(fake_->messages[0].icon, ui::Icon::Error);
        QVERIFY(fake_->started.isEmpty());
    }

    void deleteThirdOfFive()
    {
        PhraseWindow& w = shownWindow();
        addFive(w);
        // Row 2 is the third row, "三". After the delete is confirmed, the rows and records are
        // renumbered 1 to 4, and the focus goes to the list.
        selectRow(w, 2);
        fake_->answerNext(ui::Answer::Ok);
        w.delete_phrase();

        QCOMPARE(messageTexts(*fake_), (QStringList{s("您确定要删除本条数据吗？"), s("删除成功！")}));
        QCOMPARE(fake_->messages[0].title, s("询问"));
        QCOMPARE(fake_->messages[0].icon, ui::Icon::Question);
        QCOMPARE(fake_->messages[0].buttons, ui::Buttons::OkCancel);
        QCOMPARE(fake_->messages[1].title, s("恭喜"));
        QCOMPARE(rowTexts(w.phraseList(), 0), (QStringList{s("1"), s("2"), s("3"), s("4")}));
        QCOMPARE(rowTexts(w.phraseList(), 2), (QStringList{s("一"), s("二"), s("四"), s("五")}));
        QCOMPARE(phrasesOf(s("数据4")),
                 (QList<Phrase>{{1, 0, s("一")}, {2, 0, s("二")}, {3, 0, s("四")}, {4, 0, s("五")}}));
        QCOMPARE(QApplication::focusWidget(), w.phraseList());
    }

    void deleteGoesByTheRowsNumber()
    {
        PhraseWindow& w = openWindow();
        addFive(w);
        // Deletes the last row and then the first. The three records left are renumbered 1 to 3.
        selectRow(w, 4);
        w.delete_phrase();
        QCOMPARE(rowTexts(w.phraseList(), 2), (QStringList{s("一"), s("二"), s("三"), s("四")}));
        selectRow(w, 0);
        w.delete_phrase();
        QCOMPARE(phrasesOf(s("数据4")), (QList<Phrase>{{1, 0, s("二")}, {2, 0, s("三")}, {3, 0, s("四")}}));
    }

    void deleteOnlyPhraseThenEmpty()
    {
        PhraseWindow& w = openWindow();
        w.phraseBox()->setPlainText(s("唯一"));
        w.add_phrase();
        fake_->messages.clear();
        selectRow(w, 0);
        w.delete_phrase();
        QCOMPARE(w.phraseList()->topLevelItemCount(), 0);
        QVERIFY(phrasesOf(s("数据4")).isEmpty());

        fake_->messages.clear();
        // Deleting with no records left gives the empty-database error instead of a question.
        w.delete_phrase();
        QCOMPARE(messageTexts(*fake_), QStringList{s("该数据库为空，无法删除。")});
        QCOMPARE(fake_->messages[0].title, s("错误"));
        QCOMPARE(fake_->messages[0].icon, ui::Icon::Error);
    }

    void deleteWithoutChosenRow()
    {
        PhraseWindow& w = shownWindow();
        addFive(w);
        // With no row chosen and the focus on the kind box, delete shows only the error, keeps all
        // five records and moves the focus to the list.
        w.kindBox()->setFocus();
        w.delete_phrase();
        QCOMPARE(messageTexts(*fake_), QStringList{s("请选中您要删除的短语。")});
        QCOMPARE(fake_->messages[0].title, s("错误"));
        QCOMPARE(phrasesOf(s("数据4")).size(), 5);
        QCOMPARE(QApplication::focusWidget(), w.phraseList());
    }

    void deleteCancelledKeepsEverything()
    {
        PhraseWindow& w = openWindow();
        addFive(w);
        selectRow(w, 1);
        // A Cancel answer to the question stops the delete, so neither the database nor the list
        // changes.
        fake_->answerNext(ui::Answer::Cancel);
        w.delete_phrase();
        QCOMPARE(messageTexts(*fake_), QStringList{s("您确定要删除本条数据吗？")});
        QCOMPARE(phrasesOf(s("数据4")).size(), 5);
        QCOMPARE(w.phraseList()->topLevelItemCount(), 5);
    }

    void deleteOfARowWithoutItsRecordDeletesNothing()
    {
        PhraseWindow& w = openWindow();
        addFive(w);
        // A row whose number names no record: nothing may be deleted in its place.
        w.phraseList()->topLevelItem(4)->setText(0, s("9"));
        selectRow(w, 4);
        w.delete_phrase();
        QCOMPARE(messageTexts(*fake_), (QStringList{s("您确定要删除本条数据吗？"), s("删除失败！")}));
        QCOMPARE(fake_->messages[1].title, s("错误"));
        QCOMPARE(phrasesOf(s("数据4")).size(), 5);
        // The list is not refilled.
        QCOMPARE(w.phraseList()->topLevelItem(4)->text(0), s("9"));
    }

    void clearEmptyAsksNothing()
    {
        PhraseWindow& w = openWindow();
        // With nothing stored, clearing only informs the user and asks no question.
        w.clear_phrases();
        QCOMPARE(messageTexts(*fake_), QStringList{s("当前短语数据库为空。")});
        QCOMPARE(fake_->messages[0].title, s("提示"));
        QCOMPARE(fake_->messages[0].icon, ui::Icon::Information);
    }

    void clearCancelled_data()
    {
        // 1 cancels the first question. 2 answers Ok to the first question and Cancel to the
        // second, since queued answers are used in order. mid(0, cancelAt) gives the questions
        // that were asked.
        QTest::addColumn<int>("cancelAt");
        QTest::newRow("first question") << 1;
        QTest::newRow("second question") << 2;
    }

    void clearCancelled()
    {
        QFETCH(int, cancelAt);
        PhraseWindow& w = openWindow();
        addFive(w);
        if (cancelAt == 2)
            fake_->answerNext(ui::Answer::Ok);
        fake_->answerNext(ui::Answer::Cancel);
        w.clear_phrases();
        QStringList asked = {s("确定要清空当前全部短语吗？"), s("再次确认，您真的要清空当前全部的快捷短语吗？")};
        QCOMPARE(messageTexts(*fake_), asked.mid(0, cancelAt));
        for (const auto& m : fake_->messages) {
            QCOMPARE(m.title, s("警告"));
            QCOMPARE(m.icon, ui::Icon::Question);
            QCOMPARE(m.buttons, ui::Buttons::OkCancel);
        }
        QCOMPARE(phrasesOf(s("数据4")).size(), 5);
        QCOMPARE(w.phraseList()->topLevelItemCount(), 5);
    }

    void clearOneKindLeavesTheOthers()
    {
        PhraseWindow& w = shownWindow();
        for (int kind = 0; kind < 7; ++kind)
            QVERIFY(addRecords(aliasOf(kind), {{1, 0, s("甲")}, {2, 1, s("乙")}}));
        // Kind 3's database is the only one emptied. The other six keep both of their records.
        w.kindBox()->setCurrentIndex(3);
        w.phraseList()->setFocus();
        w.clear_phrases();
        QCOMPARE(messageTexts(*fake_), (QStringList{s("确定要清空当前全部短语吗？"),
                                                    s("再次确认，您真的要清空当前全部的快捷短语吗？"),
                                                    s("清空数据库成功！")}));
        QCOMPARE(fake_->messages[2].title, s("恭喜"));
        QCOMPARE(w.phraseList()->topLevelItemCount(), 0);
        QCOMPARE(QApplication::focusWidget(), w.phraseList());
        for (int kind = 0; kind < 7; ++kind)
            QCOMPARE(phrasesOf(aliasOf(kind)).size(), kind == 3 ? 0 : 2);
    }

    void keyboardAlone()
    {
        PhraseWindow& w = shownWindow();
        // The focus starts on the kind and Tab visits every input in order,
        // leaving the multi-line box, and comes round again.
        QCOMPARE(QApplication::focusWidget(), w.kindBox());
        // Tab goes through the inputs in this order and wraps back to the kind box, leaving the
        // multi-line phrase box instead of inserting a tab.
        const QList<QWidget*> order = {w.regionBox(), w.phraseBox(), w.button(s("按钮_添加")), w.phraseList(),
                                       w.button(s("按钮_删除")), w.button(s("按钮_清空")), w.kindBox()};
        for (QWidget* next : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }

        // Add a 现病史 phrase of the 颈肩部 region: arrows choose, Tab moves,
        // the input method types, Enter on the button adds.
        QTest::keyClick(w.kindBox(), Qt::Key_Down);
        QCOMPARE(w.kindBox()->currentIndex(), 1);
        QCOMPARE(recorddb::db_current_alias(), s("数据5"));
        QTest::keyClick(w.kindBox(), Qt::Key_Tab);
        // Down moves the region to index 1, 颈肩部, which is stored as region code 1 in the record
        // checked below.
        QTest::keyClick(w.regionBox(), Qt::Key_Down);
        QTest::keyClick(w.regionBox(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), w.phraseBox());
        commitText(w.phraseBox(), s("颈部僵硬"));
        QTest::keyClick(w.phraseBox(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), w.button(s("按钮_添加")));
        QTest::keyClick(w.button(s("按钮_添加")), Qt::Key_Return);
        QCOMPARE(messageTexts(*fake_), QStringList{s("添加成功！")});
        QCOMPARE(phrasesOf(s("数据5")), (QList<Phrase>{{1, 1, s("颈部僵硬")}}));
        QCOMPARE(QApplication::focusWidget(), w.phraseBox());

        // Enter with a modifier does nothing.
        fake_->messages.clear();
        // Return is held down with Shift, Ctrl and then Alt. None of them may add a record or show
        // a message.
        for (Qt::KeyboardModifier modifier : {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier})
            QTest::keyClick(w.button(s("按钮_添加")), Qt::Key_Return, modifier);
        QVERIFY(fake_->messages.isEmpty());
        QCOMPARE(phrasesOf(s("数据5")).size(), 1);

        // Down on the list chooses its first row; Enter on 删除 deletes it.
        w.phraseList()->setFocus();
        QTest::keyClick(w.phraseList(), Qt::Key_Down);
        QCOMPARE(w.phraseList()->selectedItems().size(), 1);
        fake_->answerNext(ui::Answer::Ok);
        QTest::keyClick(w.button(s("按钮_删除")), Qt::Key_Return);
        QCOMPARE(messageTexts(*fake_), (QStringList{s("您确定要删除本条数据吗？"), s("删除成功！")}));
        QVERIFY(phrasesOf(s("数据5")).isEmpty());

        // Enter on 清空 of the now empty kind.
        fake_->messages.clear();
        // Key_Enter is the keypad Enter. It starts the clear just as Return does, and on the now
        // empty kind it only informs the user.
        QTest::keyClick(w.button(s("按钮_清空")), Qt::Key_Enter);
        QCOMPARE(messageTexts(*fake_), QStringList{s("当前短语数据库为空。")});
    }

    void closingHandsBackToTheMainProgram()
    {
        PhraseWindow& w = shownWindow();
        QVERIFY(fake_->started.isEmpty());
        // As the close box closes it.
        QVERIFY(w.close());
        QVERIFY(!w.isVisible());
        QCOMPARE(fake_->started, QStringList{s("qm病例管理系统")});
        QVERIFY(fake_->messages.isEmpty());
        // Closing what is closed already starts nothing more.
        w.close();
        QCOMPARE(fake_->started.size(), 1);
        // After the close, none of the seven aliases can be selected and no database is current,
        // so all of them were closed.
        for (int kind = 0; kind < 7; ++kind)
            QVERIFY(!recorddb::db_set_current_database(aliasOf(kind)));
        QVERIFY(recorddb::db_current_alias().isEmpty());
        // The databases can be opened again at once (by the main program).
        QVERIFY(recorddb::db_open(run_->path() + s("/快捷短语/主诉.edb"), s("数据4"),
                                  build_settings::database_password()));
    }

    // The window has no Esc key: wherever the focus is, Esc leaves the
    // window open, the phrase being typed in its box and the main program
    // not started.
    void escapeDoesNothing_data()
    {
        // One row for each control that can hold the focus. Every row types the same text and
        // expects the same result.
        QTest::addColumn<QString>("focus");
        QTest::newRow("phrase box") << s("编辑框_短语");
        QTest::newRow("kind box") << s("组合框_短语实用");
        QTest::newRow("region box") << s("组合框_部位");
        QTest::newRow("list") << s("列表框_短语");
        QTest::newRow("add button") << s("按钮_添加");
        QTest::newRow("clear button") << s("按钮_清空");
    }

    void escapeDoesNothing()
    {
        QFETCH(QString, focus);
        PhraseWindow& w = shownWindow();
        addFive(w);
        w.phraseBox()->setFocus();
        commitText(w.phraseBox(), s("咳嗽三天"));
        auto* target = w.findChild<QWidget*>(focus);
        QVERIFY(target);
        target->setFocus();
        // Escape is sent both to the control with the focus and to the window itself.
        QTest::keyClick(target, Qt::Key_Escape);
        QTest::keyClick(&w, Qt::Key_Escape);
        QVERIFY(w.isVisible());
        QCOMPARE(w.phraseBox()->toPlainText(), s("咳嗽三天"));
        QVERIFY(fake_->started.isEmpty());
        QVERIFY(fake_->messages.isEmpty());
        QCOMPARE(recorddb::db_current_alias(), s("数据4"));
        QCOMPARE(w.phraseList()->topLevelItemCount(), 5);
    }

    void mainProgramThatCannotStart()
    {
        PhraseWindow& w = openWindow();
        // Installed after the window is built. Closing the window then tries to start the main
        // program, is told it failed and shows an error, but does not exit. The destructor puts
        // the fake back before cleanup runs.
        StartFails fails(*fake_);
        w.close();
        QCOMPARE(fails.attempted, QStringList{s("qm病例管理系统")});
        QCOMPARE(messageTexts(*fake_), QStringList{s("无法打开qm病例管理系统，请手动打开。")});
        QCOMPARE(fake_->messages[0].title, s("错误"));
        QCOMPARE(fake_->messages[0].icon, ui::Icon::Error);
        QVERIFY(fake_->exits.isEmpty());
    }

    void missingDatabaseEndsTheProgram_data()
    {
        QTest::addColumn<int>("kind");
        // Each row is named after the database file that will be missing for that kind.
        for (int kind = 0; kind < 7; ++kind)
            QTest::addRow("%s", qPrintable(phrase_test::phraseFiles().at(kind))) << kind;
    }

    void missingDatabaseEndsTheProgram()
    {
        QFETCH(int, kind);
        const QString file = phrase_test::phraseFiles().at(kind);
        // Replaces the run directory from init with one that lacks this kind's file.
        QVERIFY(newRunDirectory(file));
        QVERIFY_THROWS_EXCEPTION(ProgramExit, openWindow());
        QCOMPARE(fake_->exits, QList<int>{0});
        QString name = file;
        // Drops the four characters ".edb", so "主诉.edb" becomes "主诉" in the expected message.
        name.chop(4);
        QCOMPARE(messageTexts(*fake_), QStringList{s("快捷短语") + name + s("数据库未找到，无法添加快捷短语。")});
        QCOMPARE(fake_->messages[0].title, s("错误"));
        QCOMPARE(fake_->messages[0].icon, ui::Icon::Error);
        QVERIFY(fake_->started.isEmpty());
        // Never created, and the kinds after it never opened.
        QVERIFY(!QFileInfo::exists(run_->path() + s("/快捷短语/") + file));
        // Starting from the missing kind itself, none of the kinds from here on may have been
        // opened.
        for (int later = kind; later < 7; ++later)
            QVERIFY(!recorddb::db_set_current_database(aliasOf(later)));
    }

    void secondCopyOpensNothing()
    {
        // Another process of this program's name holds the guard.
        const QString name = QStringLiteral("test_phrase_window-held-%1").arg(QCoreApplication::applicationPid());
        QProcess holder;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kHoldGuardVariable), name);
        holder.setProcessEnvironment(env);
        holder.start(QCoreApplication::applicationFilePath(), {});
        // The helper prints "held" only after it has claimed the name, so reading that line means
        // the guard is taken.
        QVERIFY(holder.waitForReadyRead(30000));
        QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));

        phrase_manager::set_instance_event_name(name);
        // Puts this test's own guard name back, even when a QVERIFY below returns early.
        const auto restoreName = qScopeGuard([] {
            phrase_manager::set_instance_event_name(
                QStringLiteral("test_phrase_window-%1").arg(QCoreApplication::applicationPid()));
        });
        // With the name already held, opening the window exits with code 0, shows no message and
        // leaves no database current.
        QVERIFY_THROWS_EXCEPTION(ProgramExit, openWindow());
        QCOMPARE(fake_->exits, QList<int>{0});
        QVERIFY(fake_->messages.isEmpty());
        QVERIFY(fake_->started.isEmpty());
        QVERIFY(recorddb::db_current_alias().isEmpty());

        // Closing its input ends the helper's read loop, so the helper can finish.
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(30000));
    }
};

int main(int argc, char** argv)
{
    // A helper copy for secondCopyOpensNothing: holds the guard's name until
    // its input closes.
    if (qEnvironmentVariableIsSet(kHoldGuardVariable)) {
        // The helper needs no widgets, so a QCoreApplication is enough.
        QCoreApplication app(argc, argv);
        // Exit code 2 means the name could not be claimed. The parent then never reads "held" and
        // its wait fails.
        if (!utility::claim_instance_name(qEnvironmentVariable(kHoldGuardVariable)))
            return 2;
        std::fputs("held\n", stdout);
        // The flush sends "held" right away. Without it, the line could sit in the output buffer
        // and the parent's waitForReadyRead would time out.
        std::fflush(stdout);
        char buffer[64];
        // Reads until end of input, which comes when the parent closes the write channel. Until
        // then the process stays alive and keeps the name.
        while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
        }
        return 0;
    }
    // The test run itself shows windows, so it needs a full QApplication.
    QApplication app(argc, argv);
    TestPhraseWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_phrase_window.moc"
