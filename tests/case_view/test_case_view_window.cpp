// 窗口_查看病例 over databases of its own: what it shows, the print date, the
// date list and the case text, choosing, copying, the refused edit, the
// refresh after an edit, the keys, the accessibility interface, the window's
// modality, and the case report handed to a recording report library.
#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QtTest>

#include <dlfcn.h>

#include "case_fixture.h"
#include "case_view/case_text.h"
#include "case_view/case_view_window.h"
#include "access_events.h"
#include "fake_services.h"
#include "text/gbk.h"

using case_fixture::Databases;
using case_fixture::Patient;
using case_fixture::Visit;
using testing_support::FakeServices;

namespace {

// Looks a control up by object name among all descendants, since findChild searches recursively by
// default. When it is missing, the name is logged and null is returned, so a failing test shows
// which control was absent.
template <class T>
T* child(QWidget* w, const char* name)
{
    T* c = w->findChild<T*>(QString::fromUtf8(name));
    if (!c)
        qWarning("no control %s", name);
    return c;
}

// Collects the item texts in index order, so a whole date list can be checked in one QCOMPARE.
QStringList items(QComboBox* combo)
{
    QStringList values;
    for (int i = 0; i < combo->count(); ++i)
        values << combo->itemText(i);
    return values;
}

// The recording report library of this build, loaded by the program under
// test from the fake run directory.
struct ReportLibrary {
    // RTLD_NOLOAD only returns a handle when the library is already loaded in this process; it
    // never loads it. So a ReportLibrary made before the program under test has loaded the library
    // keeps a null handle for its whole life.
    void* handle = dlopen(FAKE_RUN_DIR "/Vellorin.so", RTLD_NOW | RTLD_NOLOAD);
    // Looks the counter up and calls it on each use. With no handle the count is 0, so a count
    // taken before the library was loaded (0) and one taken after the first report (1) still
    // differ by exactly one.
    int calls() const { return handle ? reinterpret_cast<int (*)()>(dlsym(handle, "fake_report_calls"))() : 0; }
    // Returns the text handed over at one position of one call, both numbered from 0. A null
    // pointer becomes an empty QByteArray, so an empty result alone cannot tell null from empty.
    QByteArray text(int call, int position) const
    {
        return reinterpret_cast<const char* (*)(int, int)>(dlsym(handle, "fake_report_text"))(call, position);
    }
    // Tells whether that position of that call received a null pointer, which text() cannot
    // distinguish from an empty text.
    bool null(int call, int position) const
    {
        return reinterpret_cast<int (*)(int, int)>(dlsym(handle, "fake_report_null"))(call, position) != 0;
    }
};

// Sends a press and a release to the given widget directly, with the given modifiers held.
void pressKey(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(target, key, modifiers);
}

}  // namespace

// Each test gets freshly built databases and fake services from init(), which cleanup() destroys
// again. No window or record state carries from one test to the next, apart from the clipboard and
// the loaded report library.
class TestCaseViewWindow : public QObject {
    Q_OBJECT

private:
    // Test databases; created first in init, since every setting and record written after depends
    // on them.
    std::unique_ptr<Databases> db_;
    // Fake services that record the sounds played and the messages shown, and supply the clock the
    // window reads.
    std::unique_ptr<FakeServices> fake_;
    // The two visits of the selected patient, kept so expected case text can be built from their
    // values.
    Visit first_, second_;

    // Expected patient header for the default patient under the clinic short name set in init.
    // allVisits picks the variant used for the all-records entry rather than for a single visit.
    QString header(bool allVisits) const
    {
        return case_text::patient_header(QStringLiteral("仁心诊所"), Patient().values(), allVisits);
    }

private slots:
    // The clock is fixed at 2024-03-05 09:07:45, which the print-date and accessibility tests
    // expect to see as "2024年3月5日9时7分".
    void init()
    {
        db_ = std::make_unique<Databases>();
        QVERIFY(db_->ok());
        fake_ = std::make_unique<FakeServices>();
        fake_->clock = QDateTime(QDate(2024, 3, 5), QTime(9, 7, 45));
        globals::state().run_directory = QStringLiteral(FAKE_RUN_DIR);
        Databases::setting(QStringLiteral("诊所机构信息"), QStringLiteral("诊所简称"), QStringLiteral("仁心诊所"));
        Databases::setting(QStringLiteral("诊所机构信息"), QStringLiteral("诊所名称"), QStringLiteral("仁心中医诊所"));
        Databases::switchesOn();
        globals::state().selected_case_number = QStringLiteral("BL001");
        // The patient must exist before the windows are built, since each window reads the case
        // number selected here.
        QVERIFY(Databases::add(Patient()));
        // Recorded later than it happened: the list keeps record order.
        first_.time = QDateTime(QDate(2024, 5, 1), QTime(15, 30, 0));
        first_.number = QStringLiteral("ZL05");
        second_.number = QStringLiteral("ZL03");
        // Records are added in this order, so first_ is record 1, foreign is record 2 and second_
        // is record 3 in 数据2. Several tests check these numbers.
        QVERIFY(Databases::add(first_));
        // Belongs to BL002, so it must never show in BL001's list. It also pushes second_ to
        // record 3.
        Visit foreign;
        foreign.caseNumber = QStringLiteral("BL002");
        QVERIFY(Databases::add(foreign));
        QVERIFY(Databases::add(second_));
    }

    // Destroys the fakes and then the databases, the reverse of the order init made them in.
    void cleanup()
    {
        fake_.reset();
        db_.reset();
    }

    // --- what the window shows ----------------------------------------------

    void looksAsDesigned()
    {
        // The owner lets the window-modal setting below apply to a real parent window.
        QWidget owner;
        CaseViewWindow w(&owner);
        QCOMPARE(w.objectName(), QStringLiteral("窗口_查看病例"));
        QVERIFY(w.windowTitle().isEmpty());
        QCOMPARE(w.palette().color(QPalette::Window), QColor(176, 232, 255));
        QVERIFY(w.windowFlags().testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!w.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(!w.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        // Equal minimum and maximum sizes fix the window's size, so it cannot be resized.
        QCOMPARE(w.minimumSize(), w.maximumSize());
        // Expected client size: 1563 − 16 = 1547 wide and 673 − 39 = 634 high.
        QCOMPARE(w.size(), QSize(1563 - 16, 673 - 39));
        QCOMPARE(w.windowModality(), Qt::WindowModal);

        // Each label is checked for its text, exact geometry and a 28 px regular font.
        const struct {
            const char* name;
            const char* text;
            QRect rect;
        } labels[] = {{"透明标签1", "日期：", {24, 24, 96, 40}}, {"透明标签2", "打印日期：", {1112, 24, 136, 40}}};
        for (const auto& l : labels) {
            auto* label = child<QLabel>(&w, l.name);
            QVERIFY(label);
            QCOMPARE(label->text(), QString::fromUtf8(l.text));
            QCOMPARE(label->geometry(), l.rect);
            QCOMPARE(label->font().pixelSize(), 28);
            QVERIFY(!label->font().bold());
        }
        const struct {
            const char* name;
            const char* text;
            int left;
        } buttons[] = {{"按钮_复制病例", "复制病例", 488}, {"按钮_编辑病例1", "编辑病例", 696},
                       {"按钮_打印导出", "打印/导出", 896}};
        for (const auto& b : buttons) {
            auto* button = child<QPushButton>(&w, b.name);
            QVERIFY(button);
            QCOMPARE(button->text(), QString::fromUtf8(b.text));
            QCOMPARE(button->geometry(), QRect(b.left, 16, 184, 56));
            QCOMPARE(button->font().pixelSize(), 28);
            QVERIFY(button->font().bold());
            QCOMPARE(button->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
        }
        // A non-editable list means only listed dates can be chosen; nothing can be typed in.
        auto* dates = child<QComboBox>(&w, "组合框_日期");
        QCOMPARE(dates->geometry(), QRect(120, 24, 344, 36));
        QVERIFY(!dates->isEditable());
        QCOMPARE(dates->font().pixelSize(), 28);
        QCOMPARE(dates->accessibleName(), QStringLiteral("日期"));

        // Unlike the other controls, the print date font is given in points (宋体, 21 pt) rather
        // than pixels.
        auto* printDate = child<QLineEdit>(&w, "编辑框_打印日期");
        QCOMPARE(printDate->geometry(), QRect(1248, 24, 296, 40));
        QCOMPARE(printDate->accessibleName(), QStringLiteral("打印日期"));
        QCOMPARE(printDate->font().family(), QStringLiteral("宋体"));
        QCOMPARE(printDate->font().pointSize(), 21);

        // The case box is read-only but stays in the tab order. With tabChangesFocus, Tab leaves
        // it instead of inserting a tab character, which the keyboard and focus-cycle tests rely
        // on.
        auto* content = child<QTextEdit>(&w, "编辑框_内容");
        QCOMPARE(content->geometry(), QRect(0, 96, 1552, 536));
        QVERIFY(content->isReadOnly());
        QCOMPARE(content->lineWrapMode(), QTextEdit::WidgetWidth);
        QCOMPARE(content->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QVERIFY(content->tabChangesFocus());
        QCOMPARE(content->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
        QCOMPARE(content->font().family(), QStringLiteral("微软雅黑"));
        QCOMPARE(content->font().pointSize(), 36);
        QVERIFY(content->font().bold());
        QCOMPARE(content->palette().color(QPalette::Text), QColor(Qt::black));
        // Polishing applies the style first, so the viewport's palette read next reflects it
        // rather than defaults.
        content->ensurePolished();
        QCOMPARE(content->viewport()->palette().color(content->viewport()->backgroundRole()), QColor(227, 255, 253));

        // The window also records the case-text font in global state; its face and size must match
        // the box.
        const globals::FontRecord& font = globals::state().case_text_font;
        QCOMPARE(font.face, QStringLiteral("微软雅黑"));
        QCOMPARE(font.points, 36);
        QCOMPARE(font.effects, 1);
        QCOMPARE(font.colour, 0u);
    }

    // At 96 DPI everything is 96 % of its design size (base 100); fonts stay.
    void scaledToTheScreenDpi()
    {
        // Rounding to nearest, worked through: button left 896×0.96 = 860.16 → 860, top 16 → 15.36
        // → 15, width 184 → 176.64 → 177, height 56 → 53.76 → 54. The content width 1552 → 1489.92
        // → 1490, and the window 1547×634 → 1485×609. The font stays at 28 px.
        globals::state().screen_dpi = 96;
        CaseViewWindow w;
        QCOMPARE(child<QPushButton>(&w, "按钮_打印导出")->geometry(), QRect(860, 15, 177, 54));
        QCOMPARE(child<QTextEdit>(&w, "编辑框_内容")->geometry(), QRect(0, 92, 1490, 515));
        QCOMPARE(w.size(), QSize(1485, 609));
        QCOMPARE(child<QPushButton>(&w, "按钮_打印导出")->font().pixelSize(), 28);
    }

    // The print date has no leading zeros and no seconds, and always keeps the minute, even "0分"
    // at midnight or on the hour.
    void printDate_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("expected");
        QTest::newRow("midnight") << QDateTime(QDate(2024, 3, 5), QTime(0, 0, 0)) << "2024年3月5日0时0分";
        QTest::newRow("no leading zeros, no seconds") << QDateTime(QDate(2024, 3, 5), QTime(9, 7, 45))
                                                      << "2024年3月5日9时7分";
        QTest::newRow("on the hour") << QDateTime(QDate(2026, 12, 31), QTime(23, 0, 0)) << "2026年12月31日23时0分";
    }

    // The box and the free function print_date_text must agree for the same clock time.
    void printDate()
    {
        QFETCH(QDateTime, now);
        QFETCH(QString, expected);
        fake_->clock = now;
        CaseViewWindow w;
        QCOMPARE(child<QLineEdit>(&w, "编辑框_打印日期")->text(), expected);
        QCOMPARE(print_date_text(now), expected);
    }

    // Only the exact text "0" makes the box read-only. "1", an empty value, a missing setting and
    // " 0" with a leading blank all leave it editable.
    void printDateReadOnlyOnlyForZero_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("screenReaderRunning");
        QTest::newRow("0") << "0" << true << false;
        QTest::newRow("1") << "1" << false << false;
        QTest::newRow("empty") << "" << false << false;
        QTest::newRow("missing") << QString() << false << false;
        QTest::newRow("blank before 0") << " 0" << false << false;
        // A screen reader that runs reads the box while the window is built.
        QTest::newRow("0, screen reader") << "0" << true << true;
        QTest::newRow("1, screen reader") << "1" << false << true;
    }

    void printDateReadOnlyOnlyForZero()
    {
        QFETCH(QString, value);
        QFETCH(bool, readOnly);
        QFETCH(bool, screenReaderRunning);
        // The "missing" row writes nothing at all, which differs from writing an empty value.
        if (!value.isNull())
            Databases::printSetting(QStringLiteral("自定义打印日期"), value);
        // Created before the window, so the recorder is already running while the window is built,
        // as the screen-reader rows require.
        std::unique_ptr<testing_support::AccessEventRecorder> reader;
        if (screenReaderRunning)
            reader = std::make_unique<testing_support::AccessEventRecorder>();
        CaseViewWindow w;
        auto* box = child<QLineEdit>(&w, "编辑框_打印日期");
        QCOMPARE(box->isReadOnly(), readOnly);
        // What a screen reader is told: editable or read-only, never both.
        QAccessibleInterface* access = QAccessible::queryAccessibleInterface(box);
        QVERIFY(access);
        QCOMPARE(access->role(), QAccessible::EditableText);
        QCOMPARE(bool(access->state().editable), !readOnly);
        QCOMPARE(bool(access->state().readOnly), readOnly);
        QCOMPARE(access->editableTextInterface() != nullptr, !readOnly);
        QAccessibleTextInterface* text = access->textInterface();
        QVERIFY(text);
        // Whether read-only or not, the box holds the clock's print date.
        QCOMPARE(text->text(0, text->characterCount()), QStringLiteral("2024年3月5日9时7分"));
        QCOMPARE(access->text(QAccessible::Name), QStringLiteral("打印日期"));
        // An edit made through the accessibility interface must reach the widget itself.
        if (!readOnly) {
            access->editableTextInterface()->replaceText(0, text->characterCount(), QStringLiteral("2024年3月6日"));
            QCOMPARE(box->text(), QStringLiteral("2024年3月6日"));
        }
    }

    void windowNamedByThePatient()
    {
        // Keeps a recorder running, as a screen reader would, while the window's accessible name
        // is queried.
        testing_support::AccessEventRecorder reader;
        CaseViewWindow w;
        // The title bar stays empty; a screen reader hears the patient.
        QCOMPARE(w.windowTitle(), QString());
        QAccessibleInterface* access = QAccessible::queryAccessibleInterface(&w);
        QCOMPARE(access->role(), QAccessible::Dialog);
        QCOMPARE(access->text(QAccessible::Name), QStringLiteral("查看病例：张三"));
        // The case text was built last, as before.
        QCOMPARE(recorddb::db_current_alias(), QStringLiteral("数据2"));
    }

    // --- the date list and the case text --------------------------------------

    void opensOnAllVisits()
    {
        // Set to 9 beforehand, to show that opening on all visits leaves the edited record
        // untouched.
        globals::state().edited_case_record = 9;
        CaseViewWindow w;
        auto* dates = child<QComboBox>(&w, "组合框_日期");
        // The all-records entry comes first, then the visits in record order. May's first_ is
        // listed before March's second_, and BL002's visit is left out.
        QCOMPARE(items(dates), (QStringList{QStringLiteral("全部病例记录"), QStringLiteral("2024年5月1日15时30分"),
                                            QStringLiteral("2024年3月5日9时7分")}));
        QCOMPARE(dates->currentIndex(), 0);
        // The case text uses CR LF while toPlainText gives LF, so the expected text is converted.
        // Visits follow the header in record order.
        QCOMPARE(child<QTextEdit>(&w, "编辑框_内容")->toPlainText(),
                 QString(header(true) + case_text::visit_block(first_.values()) + case_text::visit_block(second_.values()))
                     .replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        // Building the text once plays the loading sound exactly once.
        QCOMPARE(fake_->sounds, QStringList{globals::state().resource_folder_path + QStringLiteral("音效/加载.wav")});
        QCOMPARE(globals::state().edited_case_record, 9);
    }

    void choosingAVisitShowsItAlone()
    {
        // Entry 2 is second_, so its record number 3 becomes the edited record.
        CaseViewWindow w;
        auto* dates = child<QComboBox>(&w, "组合框_日期");
        dates->setCurrentIndex(2);
        QCOMPARE(child<QTextEdit>(&w, "编辑框_内容")->toPlainText(),
                 QString(header(false) + case_text::visit_block(second_.values()))
                     .replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        QCOMPARE(globals::state().edited_case_record, 3);  // its record number in 数据2
        QCOMPARE(fake_->sounds.size(), 2);                  // each build plays the loading sound
        // Going back to all visits rebuilds the full text (it contains first_'s ZL05) but keeps
        // record 3 as the edited record.
        dates->setCurrentIndex(0);
        QCOMPARE(globals::state().edited_case_record, 3);
        QVERIFY(child<QTextEdit>(&w, "编辑框_内容")->toPlainText().contains(QStringLiteral("ZL05")));
    }

    void duplicateTimesBothListedFirstShown()
    {
        // twin has second_'s time under another number and becomes record 4.
        Visit twin = second_;
        twin.number = QStringLiteral("ZL99");
        QVERIFY(Databases::add(twin));
        CaseViewWindow w;
        auto* dates = child<QComboBox>(&w, "组合框_日期");
        QCOMPARE(dates->count(), 4);
        QCOMPARE(dates->itemText(2), dates->itemText(3));
        // Choosing the later of the two equal entries still shows ZL03 and record 3, so the entry
        // resolves to the earlier record with that time.
        dates->setCurrentIndex(3);
        const QString text = child<QTextEdit>(&w, "编辑框_内容")->toPlainText();
        QVERIFY(text.contains(QStringLiteral("诊疗号：ZL03")));
        QVERIFY(!text.contains(QStringLiteral("ZL99")));
        QCOMPARE(globals::state().edited_case_record, 3);
    }

    void patientWithoutVisits()
    {
        // A patient with no visits: the list holds only the all-records entry and the text is the
        // header alone.
        globals::state().selected_case_number = QStringLiteral("BL009");
        Patient lonely;
        lonely.caseNumber = QStringLiteral("BL009");
        QVERIFY(Databases::add(lonely));
        CaseViewWindow w;
        QCOMPARE(items(child<QComboBox>(&w, "组合框_日期")), QStringList{QStringLiteral("全部病例记录")});
        QCOMPARE(child<QTextEdit>(&w, "编辑框_内容")->toPlainText(),
                 QString(header(true)).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        w.copy_case_text();
        // The clipboard gets the header with its CR LF unchanged, unlike the box, which shows LF.
        QCOMPARE(QGuiApplication::clipboard()->text(), header(true));
        w.open_case_editor();
        // Editing is refused because only the all-records entry exists, with the same message as
        // on all visits.
        QCOMPARE(fake_->messages.size(), 1);
        QCOMPARE(fake_->messages[0].text, QStringLiteral("请选择需要编辑的病例日期。"));
    }

    // --- copy and edit --------------------------------------------------------

    void copyPutsTheCaseTextOnTheClipboard()
    {
        // The clipboard is preset so that a stale value cannot pass as the copy.
        QGuiApplication::clipboard()->setText(QStringLiteral("旧的"));
        CaseViewWindow w;
        // Entry 1 is first_, so the copy holds the single-visit header and first_'s block.
        child<QComboBox>(&w, "组合框_日期")->setCurrentIndex(1);
        w.copy_case_text();
        const QString expected = header(false) + case_text::visit_block(first_.values());
        QCOMPARE(QGuiApplication::clipboard()->text(), expected);  // CR LF and all
        QVERIFY(fake_->messages.isEmpty());
    }

    void copyOfAnEmptyBoxRefused()
    {
        QGuiApplication::clipboard()->setText(QStringLiteral("旧的"));
        CaseViewWindow w;
        // Clearing the box forces the empty case. The copy is refused with an information message
        // titled 提示, and the old clipboard text stays.
        child<QTextEdit>(&w, "编辑框_内容")->clear();
        w.copy_case_text();
        QCOMPARE(fake_->messages.size(), 1);
        QCOMPARE(fake_->messages[0].text, QStringLiteral("患者病例为空！"));
        QCOMPARE(fake_->messages[0].title, QStringLiteral("提示"));
        QCOMPARE(fake_->messages[0].icon, ui::Icon::Information);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("旧的"));
    }

    void editRefusedOnAllVisits()
    {
        CaseViewWindow w;
        w.show();
        // The window must be active so the Return key reaches the focused button and activates it.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto* edit = child<QPushButton>(&w, "按钮_编辑病例1");
        edit->setFocus();
        pressKey(edit, Qt::Key_Return);
        QCOMPARE(fake_->messages.size(), 1);
        QCOMPARE(fake_->messages[0].text, QStringLiteral("请选择需要编辑的病例日期。"));
        QCOMPARE(fake_->messages[0].title, QStringLiteral("提示"));
        QCOMPARE(fake_->messages[0].icon, ui::Icon::Information);
        // After the refusal, focus moves to the date list, so a date can be chosen next.
        QVERIFY(child<QComboBox>(&w, "组合框_日期")->hasFocus());
    }

    // What the case editor's save does: the record is rewritten, then the
    // case view's text is rebuilt.
    void refreshAfterAnEditThatKeepsTheTime()
    {
        CaseViewWindow w;
        child<QComboBox>(&w, "组合框_日期")->setCurrentIndex(2);
        // Switches to 数据2 and goes to the record the selection left as edited (3). This is the
        // record the editor's save rewrites.
        QVERIFY(recorddb::db_set_current_database(QStringLiteral("数据2")));
        QVERIFY(recorddb::db_go_to(globals::state().edited_case_record));
        QVERIFY(recorddb::db_write(visit_field::chief_complaint, QStringLiteral("头痛一周")));
        // Rebuilds the open view's text from the records. The old complaint 咳嗽三天 is second_'s, so
        // it must be gone.
        show_case_text();
        const QString text = child<QTextEdit>(&w, "编辑框_内容")->toPlainText();
        QVERIFY(text.contains(QStringLiteral("主诉：\n头痛一周\n")));
        QVERIFY(!text.contains(QStringLiteral("咳嗽三天")));
    }

    void refreshAfterAnEditThatChangesTheTime()
    {
        CaseViewWindow w;
        auto* dates = child<QComboBox>(&w, "组合框_日期");
        dates->setCurrentIndex(2);
        const QString before = child<QTextEdit>(&w, "编辑框_内容")->toPlainText();
        QVERIFY(recorddb::db_set_current_database(QStringLiteral("数据2")));
        QVERIFY(recorddb::db_go_to(3));
        // Moving the visit's time means the listed time no longer matches any record.
        QVERIFY(recorddb::db_write(visit_field::visit_time, QDateTime(QDate(2024, 3, 6), QTime(8, 0, 0))));
        QVERIFY(recorddb::db_write(visit_field::chief_complaint, QStringLiteral("头痛一周")));
        globals::state().edited_case_record = 3;
        // Rebuilding keeps the old list entry and the old text, and record 3 stays the edited
        // record.
        show_case_text();
        QCOMPARE(dates->itemText(2), QStringLiteral("2024年3月5日9时7分"));  // the list keeps the old time
        QCOMPARE(child<QTextEdit>(&w, "编辑框_内容")->toPlainText(), before);
        QCOMPARE(globals::state().edited_case_record, 3);
        // Opened again, the view lists the new time.
        CaseViewWindow again;
        // A fresh window lists the new time. At zero minutes the list drops the minute ("8时"),
        // unlike the print date, which keeps "0分".
        QCOMPARE(child<QComboBox>(&again, "组合框_日期")->itemText(2), QStringLiteral("2024年3月6日8时"));
    }

    void noRefreshWithoutAnOpenView()
    {
        {
            CaseViewWindow w;
        }
        // Once the window is destroyed, current() no longer returns it.
        QVERIFY(!CaseViewWindow::current());
        const int sounds = fake_->sounds.size();
        // With no open view the rebuild does nothing; no loading sound is played.
        show_case_text();
        QCOMPARE(fake_->sounds.size(), sounds);
    }

    void secondPatientStartsOnAllVisits()
    {
        {
            CaseViewWindow w;
            child<QComboBox>(&w, "组合框_日期")->setCurrentIndex(1);
            // In the first window, entry 1 (first_) makes record 1 the edited record.
            QCOMPARE(globals::state().edited_case_record, 1);
        }
        Patient other;
        other.caseNumber = QStringLiteral("BL002");
        other.name = QStringLiteral("王五");
        QVERIFY(Databases::add(other));
        globals::state().selected_case_number = QStringLiteral("BL002");
        CaseViewWindow w;
        // The new patient's window starts on the all-records entry with two items: that entry and
        // BL002's one visit. Opening it does not reset the edited record from 1.
        QCOMPARE(child<QComboBox>(&w, "组合框_日期")->currentIndex(), 0);
        QCOMPARE(child<QComboBox>(&w, "组合框_日期")->count(), 2);
        QCOMPARE(globals::state().edited_case_record, 1);
        QVERIFY(child<QTextEdit>(&w, "编辑框_内容")->toPlainText().contains(QStringLiteral("姓名：王五")));
    }

    // --- keys ---------------------------------------------------------------

    void enterWithAModifierPressesNothing_data()
    {
        // Modifiers are passed as int so the data column needs no Qt::KeyboardModifiers metatype.
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Shift") << int(Qt::ShiftModifier);
        QTest::newRow("Ctrl") << int(Qt::ControlModifier);
        QTest::newRow("Alt") << int(Qt::AltModifier);
    }

    void enterWithAModifierPressesNothing()
    {
        QFETCH(int, modifiers);
        CaseViewWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // Return with a modifier on each button must trigger nothing. Without a modifier, edit
        // would show its refusal and print would hand a report over.
        for (const char* name : {"按钮_复制病例", "按钮_编辑病例1", "按钮_打印导出"}) {
            auto* button = child<QPushButton>(&w, name);
            button->setFocus();
            pressKey(button, Qt::Key_Return, Qt::KeyboardModifiers(modifiers));
        }
        QVERIFY(fake_->messages.isEmpty());
        // A zero call count means no report was handed over, also when the library was never
        // loaded.
        QCOMPARE(ReportLibrary().calls(), 0);
    }

    // The main path by keys alone: choose a visit, read it, copy it.
    void keyboardMainPath()
    {
        QGuiApplication::clipboard()->setText(QStringLiteral("旧的"));
        CaseViewWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto* dates = child<QComboBox>(&w, "组合框_日期");
        // The date list is first in the focus order, so it holds focus once the window is shown.
        QVERIFY(dates->hasFocus());  // first in the focus order
        pressKey(dates, Qt::Key_Down);
        QCOMPARE(dates->currentIndex(), 1);
        // Down selects entry 1 (first_). Return then moves focus into the case box.
        pressKey(dates, Qt::Key_Return);
        auto* content = child<QTextEdit>(&w, "编辑框_内容");
        QVERIFY(content->hasFocus());
        // The caret moves through the read-only text line by line.
        QCOMPARE(content->textCursor().position(), 0);
        pressKey(content, Qt::Key_Down);
        QVERIFY(content->textCursor().position() > 0);
        // Tab leaves the case box, thanks to tabChangesFocus, and lands on the copy button.
        pressKey(content, Qt::Key_Tab);
        auto* copy = child<QPushButton>(&w, "按钮_复制病例");
        QVERIFY(copy->hasFocus());
        pressKey(copy, Qt::Key_Return);
        QCOMPARE(QGuiApplication::clipboard()->text(), header(false) + case_text::visit_block(first_.values()));
    }

    // Tab visits every input and button and comes back: nothing traps it.
    void tabIsNeverTrapped()
    {
        CaseViewWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // Tab order: date list, case box, the three buttons left to right, then the print date.
        const QStringList expected = {QStringLiteral("组合框_日期"),   QStringLiteral("编辑框_内容"),
                                      QStringLiteral("按钮_复制病例"), QStringLiteral("按钮_编辑病例1"),
                                      QStringLiteral("按钮_打印导出"), QStringLiteral("编辑框_打印日期")};
        QStringList visited;
        // Runs one step more than there are controls, so the last name visited must be the first
        // again; this shows the cycle wraps.
        for (int i = 0; i <= expected.size(); ++i) {
            QWidget* focused = QApplication::focusWidget();
            QVERIFY(focused);
            visited << focused->objectName();
            pressKey(focused, Qt::Key_Tab);
        }
        QCOMPARE(visited, expected + QStringList{expected.first()});
    }

    void escapeCloses()
    {
        CaseViewWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // Escape from any control hides the window.
        pressKey(child<QComboBox>(&w, "组合框_日期"), Qt::Key_Escape);
        QVERIFY(!w.isVisible());
    }

    void screenshotShowsTheWindowsColours()
    {
        CaseViewWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QImage image = w.grab().toImage();
        // The grab is saved under QM_SCREENSHOT_DIR so it can be inspected after the run.
        const QString file = QStringLiteral(QM_SCREENSHOT_DIR "/case_view.png");
        QVERIFY(image.save(file));
        qInfo("screenshot: %s", qPrintable(file));
        // Between the date list and the first button: the window's background.
        QCOMPARE(image.pixelColor(476, 60).toRgb(), QColor(176, 232, 255));
        // Low in the case box, where the text does not reach: its own background.
        auto* content = child<QTextEdit>(&w, "编辑框_内容");
        // 40 px in from the viewport's right edge and 5 px up from its bottom, inside the box but
        // below the text.
        const QPoint inBox = content->viewport()->mapTo(&w, QPoint(content->viewport()->width() - 40,
                                                                    content->viewport()->height() - 5));
        QCOMPARE(image.pixelColor(inBox).toRgb(), QColor(227, 255, 253));
    }

    // --- accessibility --------------------------------------------------------

    void accessibleNamesRolesAndValues()
    {
        CaseViewWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const struct {
            const char* name;
            QAccessible::Role role;
            const char* accessibleName;
        } controls[] = {
            {"按钮_复制病例", QAccessible::Button, "复制病例"},
            {"按钮_编辑病例1", QAccessible::Button, "编辑病例"},
            {"按钮_打印导出", QAccessible::Button, "打印/导出"},
            {"编辑框_打印日期", QAccessible::EditableText, "打印日期"},
            {"编辑框_内容", QAccessible::EditableText, "病例内容"},
        };
        for (const auto& c : controls) {
            // Each control must have an interface with the right role and a name: the button
            // texts, 打印日期, and 病例内容 for the case box.
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(child<QWidget>(&w, c.name));
            QVERIFY2(iface, c.name);
            QCOMPARE(iface->role(), c.role);
            QCOMPARE(iface->text(QAccessible::Name), QString::fromUtf8(c.accessibleName));
        }
        QAccessibleInterface* printDate = QAccessible::queryAccessibleInterface(child<QWidget>(&w, "编辑框_打印日期"));
        // The print date's accessible value is the clock's print date.
        QCOMPARE(printDate->text(QAccessible::Value), QStringLiteral("2024年3月5日9时7分"));

        auto* dates = child<QComboBox>(&w, "组合框_日期");
        QAccessibleInterface* combo = QAccessible::queryAccessibleInterface(dates);
        QCOMPARE(combo->role(), QAccessible::ComboBox);
        QCOMPARE(combo->text(QAccessible::Value), QStringLiteral("全部病例记录"));
        // Its visible label names it as well.
        bool labelled = false;
        // Any label relation whose name is the visible "日期：" counts as labelling the list.
        for (const auto& [other, relation] : combo->relations(QAccessible::Label))
            labelled |= other->text(QAccessible::Name) == QStringLiteral("日期：");
        QVERIFY(labelled);
    }

    // A screen reader reads the case box through its text interface: the
    // whole text, the caret, and the text line by line.
    void caseTextReadableLineByLine()
    {
        CaseViewWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* content = child<QTextEdit>(&w, "编辑框_内容");
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(content);
        QVERIFY(iface);
        // The case box reports read-only yet focusable, so a reader can still move a caret through
        // it.
        QVERIFY(iface->state().readOnly);
        QVERIFY(iface->state().focusable);
        QAccessibleTextInterface* text = iface->textInterface();
        QVERIFY(text);
        QCOMPARE(text->text(0, text->characterCount()), content->toPlainText());
        QCOMPARE(text->cursorPosition(), 0);
        int start = -1, end = -1;
        // The first line is the clinic short name followed by 患者病例信息. It is trimmed because a
        // line's text can carry its line end.
        QCOMPARE(text->textAtOffset(0, QAccessible::LineBoundary, &start, &end).trimmed(),
                 QStringLiteral("仁心诊所患者病例信息"));
        QCOMPARE(start, 0);
        content->moveCursor(QTextCursor::Down);
        const int caret = text->cursorPosition();
        QVERIFY(caret > 0);
        // After one Down, the caret sits on the line 患者个人信息：.
        QCOMPARE(text->textAtOffset(caret, QAccessible::LineBoundary, &start, &end).trimmed(),
                 QStringLiteral("患者个人信息："));
    }

    // --- the case report ------------------------------------------------------

    void printHandsTheThirteenTextsOver()
    {
        // The setting "1" leaves the print date box editable, so the text set below is used as
        // typed, blanks included.
        Databases::printSetting(QStringLiteral("自定义打印日期"), QStringLiteral("1"));
        CaseViewWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto* printDate = child<QLineEdit>(&w, "编辑框_打印日期");
        printDate->setText(QStringLiteral(" 2024年3月5日 上午 "));
        // A fresh ReportLibrary is made after the click as well, because one made before the
        // library was loaded keeps a null handle.
        const int before = ReportLibrary().calls();
        auto* print = child<QPushButton>(&w, "按钮_打印导出");
        QTest::mouseClick(print, Qt::LeftButton);
        ReportLibrary library;
        QCOMPARE(library.calls(), before + 1);

        // Composes the expected texts from the same inputs: case BL001, the print box text with
        // its blanks, and the settings file.
        const auto expected = case_text::compose_case_report(
            QStringLiteral("BL001"), 0, QString(), QStringLiteral(" 2024年3月5日 上午 "),
            case_text::settings_file_reader(globals::state().settings_ini_path));
        QVERIFY(expected);
        // Every position must match the expected text, and none may be null.
        for (int i = 0; i < case_text::report_position::count; ++i) {
            QCOMPARE(library.text(before, i), (*expected)[i].toUtf8());
            QVERIFY(!library.null(before, i));
        }
        // Position 0 holds the full clinic name, not the short one.
        QCOMPARE(library.text(before, 0), QStringLiteral("仁心中医诊所患者病例报告单").toUtf8());
        QCOMPARE(library.text(before, 4), QStringLiteral("见病例年龄。").toUtf8());
        // On all visits, position 10 starts with first_'s block.
        QVERIFY(library.text(before, 10).startsWith(QStringLiteral("诊疗号： ZL05\r\n就诊日期： 2024年5月1日15时30分\r\n").toUtf8()));
        // Position 12 is empty, yet not null, as the loop above checked.
        QCOMPARE(library.text(before, 12), QByteArray());

        // Each press hands a further report over; Enter presses too.
        print->setFocus();
        // Return on the focused print button hands a second report over.
        pressKey(print, Qt::Key_Return);
        QCOMPARE(library.calls(), before + 2);
    }

    void printOneVisit()
    {
        CaseViewWindow w;
        // Entry 2 is second_, so the report covers that visit alone.
        child<QComboBox>(&w, "组合框_日期")->setCurrentIndex(2);
        const int before = ReportLibrary().calls();
        w.print_case_report();
        ReportLibrary library;
        QCOMPARE(library.calls(), before + 1);
        // For one visit, position 4 holds its own value instead of the all-visits text "见病例年龄。",
        // and position 11 holds the visit's time.
        QCOMPARE(library.text(before, 4), QByteArray("44"));
        QCOMPARE(library.text(before, 11), QStringLiteral("2024年3月5日9时7分").toUtf8());
        // The visit block uses CR LF and 【】 headings, and ends with the physician line and a blank
        // line.
        QCOMPARE(library.text(before, 10),
                 QStringLiteral("就诊日期： 2024年3月5日9时7分\r\n【主诉】\r\n咳嗽三天\r\n【现病史】\r\n三天前受凉\r\n"
                                "【体格检查】\r\n体温38℃\r\n【既往史】\r\n无\r\n【诊断】\r\n上呼吸道感染\r\n"
                                "【治疗原则】\r\n疏风解表\r\n【处方】\r\n银翘散\r\n水煎服\r\n【医生批注】\r\n多饮水\r\n"
                                "【备注】\r\n三日后复诊\r\n诊疗医师： 李医师\r\n\r\n")
                     .toUtf8());
    }

    // A listed visit whose time has changed since: no report, no message.
    void printOfAVisitNoLongerThereDoesNothing()
    {
        CaseViewWindow w;
        child<QComboBox>(&w, "组合框_日期")->setCurrentIndex(2);
        QVERIFY(recorddb::db_set_current_database(QStringLiteral("数据2")));
        QVERIFY(recorddb::db_go_to(3));
        // The listed time no longer matches the record, so printing must neither call the library
        // nor show a message.
        QVERIFY(recorddb::db_write(visit_field::visit_time, QDateTime(QDate(2024, 3, 6), QTime(8, 0, 0))));
        const int before = ReportLibrary().calls();
        w.print_case_report();
        QCOMPARE(ReportLibrary().calls(), before);
        QVERIFY(fake_->messages.isEmpty());
    }

    // Modal to its owner only: a window of its own (as the print window is)
    // takes a click while the case view's loop runs, and outlives it.
    void otherWindowsStayUsableWhileOpen()
    {
        QWidget owner;
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        // A top-level window deleted on close. The QPointer turns null if it is ever deleted,
        // which the check after exec relies on.
        auto* other = new QPushButton(QStringLiteral("打印"));
        other->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<QPushButton> guard(other);
        int clicks = 0;
        connect(other, &QPushButton::clicked, [&clicks] { ++clicks; });
        CaseViewWindow w(&owner);
        bool blockedOwner = false;
        // Queued, so the lambda runs inside w.exec()'s event loop while the case view is modal.
        QMetaObject::invokeMethod(
            &w,
            [&] {
                other->show();
                // Through the window system, where a blocked window drops
                // the click.
                if (QTest::qWaitForWindowExposed(other))
                    QTest::mouseClick(other->windowHandle(), Qt::LeftButton, {}, other->rect().center());
                // Recorded inside the loop, where the case view must be the active modal widget.
                blockedOwner = QApplication::activeModalWidget() == &w;
                // Closing ends exec() and lets the checks below run.
                w.close();
            },
            Qt::QueuedConnection);
        w.exec();
        QCOMPARE(clicks, 1);
        QVERIFY(blockedOwner);
        // The other window survived the case view's close and stays shown.
        QVERIFY(guard && guard->isVisible());
        // Deleted here, since closing the case view did not close it.
        delete other;
    }
};

QTEST_MAIN(TestCaseViewWindow)
#include "test_case_view_window.moc"
