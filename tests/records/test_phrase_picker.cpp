// 窗口_快捷短语 and its 21 openers: the kinds and titles, the body regions
// and their phrases, collecting phrases and handing them back to the box,
// the close box, the keys of the openers (with and without modifiers) and
// the key going on to the box afterwards.
#include <QComboBox>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QTextEdit>
#include <QTreeWidget>

#include "access_events.h"
#include "databases.h"
#include "records/add_case_window.h"
#include "records/case_editor.h"
#include "records/new_patient_window.h"
#include "records/phrase_picker.h"
#include "records_fixture.h"
#include "ui/controls.h"

using namespace records_testing;

namespace {

// A phrase as it is stored: the index of its body region in the picker's tree, and its text.
struct Phrase {
    int region;
    const char* text;
};

// Selects the phrase database of the kind and appends each phrase with id record count + 1; it
// leaves that database selected afterwards, which is why some tests switch away again.
void recordPhrases(int kind, const QList<Phrase>& phrases)
{
    QVERIFY(recorddb::db_set_current_database(databases::phrase_alias(kind)));
    for (const Phrase& p : phrases)
        QVERIFY(recorddb::db_add_record({recorddb::db_get_record_count() + 1, p.region, s(p.text)}));
}

// The phrase list's texts in their shown order.
QStringList rows(PhrasePicker* picker)
{
    auto* list = child<QListWidget>(picker, "列表框_短语");
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

// Sets the tree's current item to the top-level region at that index; the picker's list is
// expected to follow that change.
void chooseRegion(PhrasePicker* picker, int region)
{
    auto* tree = child<QTreeWidget>(picker, "树型框_部位");
    tree->setCurrentItem(tree->topLevelItem(region));
}

// Clicks the row with the mouse, as the doctor does.
void clickRow(PhrasePicker* picker, const QString& text)
{
    auto* list = child<QListWidget>(picker, "列表框_短语");
    const QList<QListWidgetItem*> found = list->findItems(text, Qt::MatchExactly);
    QVERIFY(!found.isEmpty());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found.first()).center());
}

QString content(PhrasePicker* picker)
{
    return child<QTextEdit>(picker, "编辑框_内容")->toPlainText();
}

// Opens the picker from the box the way an opener does and runs the steps
// inside it; a picker still open afterwards is closed with its close box.
void pickInto(QTextEdit* box, int kind, std::function<void(PhrasePicker*)> steps, bool* opened = nullptr)
{
    // The handler is registered before the call, because pick_phrase_for_box runs the picker
    // modally and returns only after the picker closes; closing it here keeps a step that forgot
    // to finish from blocking the test.
    onNextModal([steps = std::move(steps), opened](QWidget* modal) {
        auto* picker = dynamic_cast<PhrasePicker*>(modal);
        // opened is written only if the handler runs, so a caller can tell "no picker" apart from
        // "handler never ran".
        if (opened)
            *opened = picker != nullptr;
        if (!picker)
            return;
        steps(picker);
        if (picker->isVisible())
            picker->close();
    });
    records::pick_phrase_for_box(box, kind);
}

}  // namespace

class TestPhrasePicker : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<RecordsRun> run_;
    const QString caseNumber_ = s("2026-3-5-9-7-04711");

private slots:
    // A physician, a patient and one visit record in 数据2 are set up, with record 1 chosen as the
    // edited case, so CaseEditor and AddCaseWindow have data to open on.
    void init()
    {
        run_ = std::make_unique<RecordsRun>();
        addPhysician(s("张医生"));
        main_window_testing::addPatient({s("张三"), s("13900000000"), caseNumber_});
        QVERIFY(recorddb::db_set_current_database(s("数据2")));
        QVERIFY(recorddb::db_add_record(
            visitValues(caseNumber_, s("张医生"), QDateTime(QDate(2025, 6, 9), QTime(16, 45)), 40)));
        globals::state().selected_case_number = caseNumber_;
        globals::state().edited_case_record = 1;
    }

    void cleanup() { run_.reset(); }

    // --- the window -------------------------------------------------------------

    void kindsAndTitles_data()
    {
        // Kinds 1 to 7 use the databases 数据4 to 数据10, which is kind + 3, each with its own window
        // title.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("alias");
        QTest::addColumn<QString>("title");
        QTest::newRow("1") << 1 << s("数据4") << s("快捷短语-主诉");
        QTest::newRow("2") << 2 << s("数据5") << s("快捷短语-现病史");
        QTest::newRow("3") << 3 << s("数据6") << s("快捷短语-体格检查");
        QTest::newRow("4") << 4 << s("数据7") << s("快捷短语-既往史");
        QTest::newRow("5") << 5 << s("数据8") << s("快捷短语-诊断");
        QTest::newRow("6") << 6 << s("数据9") << s("快捷短语-详细病情");
        QTest::newRow("7") << 7 << s("数据10") << s("快捷短语-处方");
    }

    void kindsAndTitles()
    {
        QFETCH(int, kind);
        QFETCH(QString, alias);
        QFETCH(QString, title);
        recordPhrases(kind, {{0, "本类短语"}});
        // Switching back to 数据1 shows that the picker selects its kind's database by itself when
        // it is built.
        QVERIFY(recorddb::db_set_current_database(s("数据1")));
        globals::state().phrase_kind = kind;
        PhrasePicker picker;
        QVERIFY(picker.opened());
        QCOMPARE(picker.windowTitle(), title);
        QCOMPARE(recorddb::db_current_alias(), alias);
        chooseRegion(&picker, 0);
        QCOMPARE(rows(&picker), QStringList{s("本类短语")});
    }

    // Kinds below 1 and above 7 have no database and no title.
    void noSuchKindClosesAtOnce_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("0") << 0;
        QTest::newRow("8") << 8;
        QTest::newRow("-1") << -1;
    }

    void noSuchKindClosesAtOnce()
    {
        QFETCH(int, kind);
        globals::state().phrase_kind = kind;
        PhrasePicker picker;
        QVERIFY(!picker.opened());
        QTextEdit box;
        box.setPlainText(s("发热"));
        // opened starts true, so the check below passes only if the handler ran and was handed no
        // picker.
        bool opened = true;
        pickInto(&box, kind, [](PhrasePicker*) {}, &opened);
        // No window ran a loop of its own: the look happens now.
        QCoreApplication::processEvents();
        QVERIFY(!opened);
        // The box keeps its text, since nothing was picked.
        QCOMPARE(box.toPlainText(), s("发热"));
    }

    void controlsFollowTheirDesign()
    {
        globals::state().phrase_kind = 1;
        PhrasePicker picker;
        QCOMPARE(picker.objectName(), s("窗口_快捷短语"));
        QCOMPARE(picker.size(), ui::client_size_for_frame(QSize(829, 635)));
        // The window's background and the list's base further down use the same colour.
        QCOMPARE(picker.palette().color(QPalette::Window), QColor(176, 232, 255));
        auto* content = child<QTextEdit>(&picker, "编辑框_内容");
        auto* tree = child<QTreeWidget>(&picker, "树型框_部位");
        auto* list = child<QListWidget>(&picker, "列表框_短语");
        auto* ok = child<QPushButton>(&picker, "按钮_确定");
        QCOMPARE(content->geometry(), QRect(8, 8, 808, 120));
        QCOMPARE(tree->geometry(), QRect(8, 136, 216, 328));
        QCOMPARE(list->geometry(), QRect(240, 136, 568, 328));
        QCOMPARE(ok->geometry(), QRect(320, 480, 432, 88));
        QCOMPARE(ok->text(), s("确定添加"));
        QCOMPARE(ok->font().pixelSize(), 53);
        QVERIFY(ok->font().bold());
        QVERIFY(tree->font().bold());
        QCOMPARE(tree->font().pixelSize(), 28);
        QCOMPARE(list->font().pixelSize(), 28);
        QCOMPARE(list->viewMode(), QListView::ListMode);
        QCOMPARE(list->flow(), QListView::TopToBottom);
        QVERIFY(list->isWrapping());
        QCOMPARE(list->palette().color(QPalette::Base), QColor(176, 232, 255));
        QVERIFY(content->toPlainText().isEmpty());
        QStringList regions;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            regions << tree->topLevelItem(i)->text(0);
        // The region names in this order; a phrase's region number is the row index in this list.
        QCOMPARE(regions, (QStringList{s("头面部"), s("颈肩部"), s("胸背部"), s("腰骶部"), s("腹部"), s("上肢部"),
                                       s("下肢部")}));
        // No region is chosen when the picker opens, so the list starts empty.
        QVERIFY(!tree->currentItem());
        QCOMPARE(list->count(), 0);
        QCOMPARE(accessibleRole(tree), QAccessible::Tree);
        QCOMPARE(accessibleRole(list), QAccessible::List);
        QCOMPARE(accessibleName(ok), s("确定添加"));
        QVERIFY(!accessibleName(content).isEmpty());
        QVERIFY(!accessibleName(tree).isEmpty());
        QVERIFY(!accessibleName(list).isEmpty());
        // Tab leaves the text box.
        QVERIFY(content->tabChangesFocus());
    }

    void regionsAndTheirPhrases()
    {
        // Region 7 is past the last row and -1 is below the first, so those two phrases show under
        // no region; within one region the recording order is kept.
        recordPhrases(1, {{0, "发热"}, {3, "腰痛"}, {7, "越界"}, {-1, "负数"}, {0, "咳嗽"}, {6, "腿麻"},
                          {3, "末条"}});
        globals::state().phrase_kind = 1;
        PhrasePicker picker;
        const QList<QStringList> expected = {{s("发热"), s("咳嗽")}, {}, {}, {s("腰痛"), s("末条")}, {}, {},
                                             {s("腿麻")}};
        for (int region = 0; region < 7; ++region) {
            chooseRegion(&picker, region);
            QCOMPARE(rows(&picker), expected.at(region));
        }
        // Back again: the list is rebuilt, not extended.
        chooseRegion(&picker, 0);
        QCOMPARE(rows(&picker), expected.at(0));
    }

    // The new-patient window's set-up runs a moment after the window opens,
    // also while a picker opened from it is open, and reads the physicians.
    void listReadFromThePickersDatabaseAfterTheOpenerReadElsewhere()
    {
        // The picker is built with the new-patient window as its parent, and that window's set-up
        // runs after the picker was built.
        recordPhrases(1, {{0, "发热"}, {0, "咳嗽"}});
        NewPatientWindow window;
        globals::state().phrase_kind = 1;
        PhrasePicker picker(&window);
        window.init_new_patient_window();
        // The set-up leaves 数据3 as the current database, yet the list below still comes from kind
        // 1's database, so filling the list has to select its database again.
        QCOMPARE(recorddb::db_current_alias(), s("数据3"));
        chooseRegion(&picker, 0);
        QCOMPARE(rows(&picker), (QStringList{s("发热"), s("咳嗽")}));
    }

    void emptyDatabaseListsNothing()
    {
        // Nothing was recorded for kind 3, so every region is empty.
        globals::state().phrase_kind = 3;
        PhrasePicker picker;
        for (int region = 0; region < 7; ++region) {
            chooseRegion(&picker, region);
            QVERIFY(rows(&picker).isEmpty());
        }
    }

    void arrowKeysChooseTheRegion()
    {
        recordPhrases(2, {{0, "头痛"}, {1, "颈痛"}});
        globals::state().phrase_kind = 2;
        PhrasePicker picker;
        picker.show();
        QVERIFY(QTest::qWaitForWindowActive(&picker));
        auto* tree = child<QTreeWidget>(&picker, "树型框_部位");
        tree->setFocus();
        tree->setCurrentItem(tree->topLevelItem(0));
        QCOMPARE(rows(&picker), QStringList{s("头痛")});
        // Down moves to region 1, and the list follows the keyboard without a click.
        QTest::keyClick(tree, Qt::Key_Down);
        QCOMPARE(rows(&picker), QStringList{s("颈痛")});
        // Enter on the tree goes on to the list.
        QTest::keyClick(tree, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), child<QWidget>(&picker, "列表框_短语"));
    }

    // A screen reader keeps the last focus it is told of: the region and the
    // phrase the keyboard stands on are told after the tree's and the list's
    // own focus, so that they are what is heard.
    void regionAndPhraseHeardByKeyboard()
    {
        recordPhrases(2, {{0, "头痛"}, {1, "颈痛"}, {0, "头晕"}});
        globals::state().phrase_kind = 2;
        testing_support::AccessEventRecorder reader;
        PhrasePicker picker;
        picker.show();
        QVERIFY(QTest::qWaitForWindowActive(&picker));
        auto* content = child<QTextEdit>(&picker, "编辑框_内容");
        auto* tree = child<QTreeWidget>(&picker, "树型框_部位");
        auto* list = child<QListWidget>(&picker, "列表框_短语");
        content->setFocus();
        // Posted events are delivered now, so the focus events for the text box are out of the way
        // before the first step.
        QCoreApplication::sendPostedEvents();

        // Gives a default event when no focus event was recorded, so the checks below fail cleanly
        // instead of touching an empty list.
        const auto lastFocus = [&reader] {
            const QList<testing_support::AccessEvent> focus = reader.of(QAccessible::Focus);
            return focus.isEmpty() ? testing_support::AccessEvent() : focus.last();
        };
        const struct {
            Qt::Key key;
            QWidget* focused;
            const char* heard;
            QAccessible::Role role;
        } steps[] = {
            {Qt::Key_Tab, tree, "头面部", QAccessible::TreeItem},
            {Qt::Key_Return, list, "头痛", QAccessible::ListItem},
            {Qt::Key_Down, list, "头晕", QAccessible::ListItem},
            {Qt::Key_Up, list, "头痛", QAccessible::ListItem},
        };
        for (const auto& step : steps) {
            reader.clear();
            QTest::keyClick(QApplication::focusWidget(), step.key);
            QCoreApplication::sendPostedEvents();
            QCOMPARE(QApplication::focusWidget(), step.focused);
            const testing_support::AccessEvent heard = lastFocus();
            // The focus event must name the focused widget itself, with the item's text and role;
            // when it does not, the name that was heard is shown.
            QVERIFY2(heard.object.data() == static_cast<QObject*>(step.focused), qPrintable(heard.name));
            QCOMPARE(heard.name, s(step.heard));
            QCOMPARE(heard.role, step.role);
        }
        // Enter adds the phrase the keyboard stands on, and it is told apart
        // as a notice, the focus staying in the list.
        reader.clear();
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(content->toPlainText(), s("头痛"));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(list));
        // Exactly one ObjectShow event, with the Notification role and the phrase's text, and no
        // focus event at all.
        const QList<testing_support::AccessEvent> shown = reader.of(QAccessible::ObjectShow);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().role, QAccessible::Notification);
        QCOMPARE(shown.first().name, s("头痛"));
        QVERIFY(reader.of(QAccessible::Focus).isEmpty());
    }

    // --- collecting and handing back ------------------------------------------------

    void phrasesAppendedToTheBox()
    {
        recordPhrases(1, {{0, "咳嗽"}, {0, "头痛"}, {1, "颈痛"}});
        QTextEdit box;
        box.setPlainText(s("发热"));
        bool opened = false;
        // Each click appends its phrase with no separator; Return on the focused confirm button
        // hands everything back.
        pickInto(&box, 1, [](PhrasePicker* picker) {
            chooseRegion(picker, 0);
            clickRow(picker, s("咳嗽"));
            clickRow(picker, s("头痛"));
            QCOMPARE(content(picker), s("咳嗽头痛"));
            auto* ok = child<QPushButton>(picker, "按钮_确定");
            ok->setFocus();
            QTest::keyClick(ok, Qt::Key_Return);
        }, &opened);
        QVERIFY(opened);
        // The collected text is appended to what the box already held, again with no separator.
        QCOMPARE(box.toPlainText(), s("发热咳嗽头痛"));
        // The collected text is cleared after it is handed back, and the kind keeps the value
        // pick_phrase_for_box set.
        QVERIFY(globals::state().picked_phrase_text.isEmpty());
        QCOMPARE(globals::state().phrase_kind, 1);
        // Two sounds are played over the two clicks and the confirm, the first being the
        // add-success sound from the resource folder.
        QCOMPARE(run_->fake().sounds.size(), 2);
        QCOMPARE(run_->fake().sounds.first(), globals::state().resource_folder_path + s("音效/添加成功.WAV"));
    }

    void samePhraseTwice()
    {
        recordPhrases(5, {{4, "胃炎"}});
        QTextEdit box;
        pickInto(&box, 5, [](PhrasePicker* picker) {
            chooseRegion(picker, 4);
            clickRow(picker, s("胃炎"));
            // A phrase clicked twice is added twice, since duplicates are not merged.
            clickRow(picker, s("胃炎"));
            picker->confirm_picked_phrase();
        });
        QCOMPARE(box.toPlainText(), s("胃炎胃炎"));
    }

    void closeBoxDropsWhatWasCollected()
    {
        recordPhrases(1, {{0, "咳嗽"}});
        QTextEdit box;
        box.setPlainText(s("发热"));
        pickInto(&box, 1, [](PhrasePicker* picker) {
            chooseRegion(picker, 0);
            clickRow(picker, s("咳嗽"));
            // The close box ends the pick without handing anything back.
            picker->close();
        });
        QCOMPARE(box.toPlainText(), s("发热"));
        QVERIFY(globals::state().picked_phrase_text.isEmpty());
        // The next opening starts empty.
        QString atOpening = s("not looked at");
        // At the next opening the text box is empty and, with no region chosen, so is the list;
        // confirming that empty text leaves the box as it was.
        pickInto(&box, 1, [&atOpening](PhrasePicker* picker) {
            atOpening = content(picker);
            QVERIFY(rows(picker).isEmpty());
            picker->confirm_picked_phrase();
        });
        QCOMPARE(atOpening, QString());
        QCOMPARE(box.toPlainText(), s("发热"));
    }

    void enterOnTheList_data()
    {
        QTest::addColumn<bool>("selectRow");
        QTest::addColumn<QString>("expected");
        QTest::newRow("row selected") << true << s("咳嗽");
        QTest::newRow("no row selected") << false << QString();
    }

    void enterOnTheList()
    {
        QFETCH(bool, selectRow);
        QFETCH(QString, expected);
        recordPhrases(1, {{0, "咳嗽"}});
        globals::state().phrase_kind = 1;
        PhrasePicker picker;
        picker.show();
        QVERIFY(QTest::qWaitForWindowActive(&picker));
        chooseRegion(&picker, 0);
        auto* list = child<QListWidget>(&picker, "列表框_短语");
        list->setFocus();
        // The selection is cleared first, so in the second data row Return finds no current row
        // and nothing is added.
        list->clearSelection();
        if (selectRow)
            list->setCurrentRow(0);
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(content(&picker), expected);
        // The sound plays also when nothing was added.
        QCOMPARE(run_->fake().sounds.size(), 1);
        // With a modifier nothing is added.
        QTest::keyClick(list, Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(content(&picker), expected);
        QCOMPARE(run_->fake().sounds.size(), 1);
    }

    void focusedRowIsTheChosenRow()
    {
        recordPhrases(1, {{0, "发热"}, {0, "咳嗽"}});
        globals::state().phrase_kind = 1;
        PhrasePicker picker;
        picker.show();
        // The picker is waited for until it becomes the active window, so the focus moves below
        // take effect.
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(&picker));
        auto* tree = child<QTreeWidget>(&picker, "树型框_部位");
        tree->setFocus(Qt::TabFocusReason);
        // Enter on the tree moves focus to the list and leaves a current row there for the next
        // Enter.
        QTest::keyClick(tree, Qt::Key_Return);
        auto* list = child<QListWidget>(&picker, "列表框_短语");
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(list));
        // Enter on the row the keyboard stands on adds that row.
        QVERIFY(list->currentItem());
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(content(&picker), list->currentItem()->text());
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
        // The first Enter added 发热, the list's first row, and Down then Enter added 咳嗽 after it.
        QCOMPARE(content(&picker), s("发热咳嗽"));
    }

    void typedTextIsHandedBack_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("typed") << s("自己写的");
        QTest::newRow("nothing") << QString();
    }

    void typedTextIsHandedBack()
    {
        QFETCH(QString, typed);
        QTextEdit box;
        box.setPlainText(s("发热"));
        pickInto(&box, 4, [typed](PhrasePicker* picker) {
            auto* content = child<QTextEdit>(picker, "编辑框_内容");
            content->setFocus();
            // commit() enters the text into the picker's own text box; an empty string leaves that
            // box empty, so the text box outside stays 发热.
            commit(content, typed);
            picker->confirm_picked_phrase();
        });
        QCOMPARE(box.toPlainText(), s("发热") + typed);
    }

    // --- the openers ----------------------------------------------------------------

    void openers_data()
    {
        // The window column is 0 for the new-patient window, 1 for the add-case window and 2 for
        // the case editor, and the key column is the key that opens each box's picker.
        QTest::addColumn<int>("window");
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("key");
        const int menu = Qt::Key_Menu, enter = Qt::Key_Return;
        // In the new-patient window every box opens with the Menu key; in the other two only 主诉
        // does, and the rest open with Return. Kind 6 is 治疗原则 in windows 0 and 2 and 详细病情 in
        // window 1.
        const QList<std::tuple<int, const char*, int, int>> rows = {
            {0, "编辑框_主诉", 1, menu},     {0, "编辑框_现病史", 2, menu},  {0, "编辑框_体格检查", 3, menu},
            {0, "编辑框_既往史", 4, menu},   {0, "编辑框_诊断", 5, menu},    {0, "编辑框_治疗原则", 6, menu},
            {0, "编辑框_处方", 7, menu},     {1, "编辑框_主诉", 1, menu},    {1, "编辑框_现病史", 2, enter},
            {1, "编辑框_体格检查", 3, enter}, {1, "编辑框_既往史", 4, enter}, {1, "编辑框_诊断", 5, enter},
            {1, "编辑框_详细病情", 6, enter}, {1, "编辑框_处方", 7, enter},  {2, "编辑框_主诉", 1, menu},
            {2, "编辑框_现病史", 2, enter},  {2, "编辑框_体格检查", 3, enter}, {2, "编辑框_既往史", 4, enter},
            {2, "编辑框_诊断", 5, enter},    {2, "编辑框_治疗原则", 6, enter}, {2, "编辑框_处方", 7, enter},
        };
        const char* windows[] = {"新建病例", "增加病例记录", "编辑病例"};
        for (const auto& [window, box, kind, key] : rows)
            QTest::addRow("%s %s", windows[window], box) << window << s(box) << kind << key;
    }

    void openers()
    {
        QFETCH(int, window);
        QFETCH(QString, box);
        QFETCH(int, kind);
        QFETCH(int, key);
        // The phrase is recorded in region 2 of the box's own kind, which is the region picked
        // below.
        recordPhrases(kind, {{2, "胸闷"}});
        std::unique_ptr<QDialog> w;
        if (window == 0)
            w = std::make_unique<NewPatientWindow>();
        else if (window == 1)
            w = std::make_unique<AddCaseWindow>();
        else
            w = std::make_unique<CaseEditor>();
        w->show();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        auto* target = child<QTextEdit>(w.get(), box);
        target->setFocus();
        target->setPlainText(s("原有"));

        // With a modifier, or the other key, the picker stays shut.
        const int otherKey = key == Qt::Key_Menu ? Qt::Key_Return : Qt::Key_Menu;
        for (const auto& [k, m] : QList<std::pair<int, Qt::KeyboardModifiers>>{
                 {key, Qt::ShiftModifier}, {key, Qt::ControlModifier}, {key, Qt::AltModifier}, {otherKey, {}}}) {
            bool opened = false;
            // Any modal that does show is recorded and closed, so a wrong opening fails the check
            // without hanging the test.
            onNextModal([&opened](QWidget* modal) {
                opened = modal != nullptr;
                if (modal)
                    modal->close();
            });
            QTest::keyClick(target, Qt::Key(k), m);
            // Lets a picker that was queued for later open now, before it is checked for.
            QCoreApplication::processEvents();
            QVERIFY2(!opened, qPrintable(QStringLiteral("key %1 modifiers %2").arg(k).arg(int(m))));
        }
        QVERIFY(!target->toPlainText().contains(s("胸闷")));

        // The box's key opens the picker of its kind; the picked phrase is
        // appended and the key then reaches the box.
        target->setPlainText(s("原有"));
        // The cursor goes to the end, so the key that reaches the box afterwards lands after the
        // phrase.
        target->moveCursor(QTextCursor::End);
        QString title;
        onNextModal([&title](QWidget* modal) {
            auto* picker = dynamic_cast<PhrasePicker*>(modal);
            if (!picker)
                return;
            title = picker->windowTitle();
            chooseRegion(picker, 2);
            clickRow(picker, s("胸闷"));
            picker->confirm_picked_phrase();
        });
        QTest::keyClick(target, Qt::Key(key));
        QVERIFY(!title.isEmpty());
        QCOMPARE(globals::state().phrase_kind, kind);
        QVERIFY(title.startsWith(s("快捷短语-")));
        // For a Return box the key reaches the box after the pick and adds a newline; the Menu key
        // adds nothing.
        const QString expected = key == Qt::Key_Return ? s("原有胸闷\n") : s("原有胸闷");
        QCOMPARE(target->toPlainText(), expected);

        // The right mouse button opens it too.
        bool opened = false;
        onNextModal([&opened](QWidget* modal) {
            opened = dynamic_cast<PhrasePicker*>(modal) != nullptr;
            if (modal)
                modal->close();
        });
        // A right-button press and release on the viewport opens the picker too; it is closed
        // without a pick, so the text stays as it was.
        QTest::mousePress(target->viewport(), Qt::RightButton, {}, QPoint(5, 5));
        QTest::mouseRelease(target->viewport(), Qt::RightButton, {}, QPoint(5, 5));
        QVERIFY(opened);
        QCOMPARE(target->toPlainText(), expected);
    }

    void boxesWithoutAPicker()
    {
        AddCaseWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // In the add-case window the doctor's note and remarks boxes open no picker with either
        // key.
        for (const char* name : {"编辑框_医生批注", "编辑框_备注"}) {
            auto* box = child<QTextEdit>(&w, name);
            box->setFocus();
            bool opened = false;
            onNextModal([&opened](QWidget* modal) {
                opened = modal != nullptr;
                if (modal)
                    modal->close();
            });
            QTest::keyClick(box, Qt::Key_Return);
            QTest::keyClick(box, Qt::Key_Menu);
            QCoreApplication::processEvents();
            QVERIFY(!opened);
        }
    }

    void editorSavesAfterAPick()
    {
        recordPhrases(5, {{0, "肺炎"}});
        // Record 1 of 数据1 is made current before the editor is built.
        recorddb::db_set_current_database(s("数据1"));
        recorddb::db_go_to(1);
        CaseEditor w;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto* diagnosis = child<QTextEdit>(&w, "编辑框_诊断");
        diagnosis->setPlainText(QString());
        diagnosis->setFocus();
        onNextModal([](QWidget* modal) {
            auto* picker = dynamic_cast<PhrasePicker*>(modal);
            if (!picker)
                return;
            chooseRegion(picker, 0);
            clickRow(picker, s("肺炎"));
            picker->confirm_picked_phrase();
        });
        QTest::keyClick(diagnosis, Qt::Key_Return);
        // After the pick, kind 5's database 数据8 is still the current one.
        QCOMPARE(recorddb::db_current_alias(), s("数据8"));
        w.save_case_changes();
        // The save still writes record 1 of 数据2, so it selects its own database; field 5 holds the
        // phrase followed by the newline from the Return key.
        QCOMPARE(readRecord(s("数据2"), 1).at(5).toString(), s("肺炎\n"));
    }
};

QTEST_MAIN(TestPhrasePicker)
#include "test_phrase_picker.moc"
