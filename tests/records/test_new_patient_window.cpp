// 窗口_新建病例: its controls against their design, the set-up on the timer's
// first tick, the required fields, the new patient with the first visit as
// written, the case number, the keys, and the fatal paths.
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTextEdit>

#include "patient_list.h"
#include "records/new_patient_window.h"
#include "records/record_form.h"
#include "access_events.h"
#include "records_fixture.h"
#include "text/gbk.h"
#include "ui/controls.h"
#include "windows.h"

using namespace records_testing;

// Drives the new-patient dialog through its design, its delayed set-up, the saving of a patient
// with a first visit, its key handling and its exits when a database is gone. For each test, init
// makes a fresh run directory and fake services and adds two physicians in order. It also swaps
// the window's set-up timer starter for one that only records the timer, so a test runs the set-up
// itself by calling init_new_patient_window, as readyWindow does. Results are read from fake_'s
// recorded messages and sounds and from the records read back from 数据1, the patient, and 数据2, the
// visit. cleanup puts back a starter that really starts the timer before the fakes are dropped.
class TestNewPatientWindow : public QObject {
    Q_OBJECT

private:
    // The run directory for one test, made in init and dropped last in cleanup.
    std::unique_ptr<RunDirectory> run_;
    // Fake services that record every message box and sound and serve the clock and queued random
    // answers; tests read and preload them.
    std::unique_ptr<FakeServices> fake_;
    // Every timer the window handed to start_setup_timer while the recording starter from init was
    // in place; none of them was started.
    QList<QTimer*> started_;

    // A window whose set-up has run, as after its timer's first tick.
    std::unique_ptr<NewPatientWindow> readyWindow()
    {
        // Constructing the window only hands its set-up timer to the recording starter, so the
        // lists are still empty here.
        auto w = std::make_unique<NewPatientWindow>();
        // Runs the set-up a first tick would run, which fills the age, hour, minute and physician
        // lists.
        w->init_new_patient_window();
        return w;
    }

    void fillRequired(NewPatientWindow& w, const QString& name, const QString& phone)
    {
        // The two fields add_patient_with_first_case requires; every other input keeps what the
        // set-up gave it.
        child<QLineEdit>(&w, "编辑框_姓名")->setText(name);
        child<QLineEdit>(&w, "编辑框_手机号")->setText(phone);
    }

private slots:
    void init()
    {
        // A new run directory and fake services for each test, so no records or messages carry
        // over from the one before.
        run_ = std::make_unique<RunDirectory>();
        fake_ = std::make_unique<FakeServices>();
        prepareGlobals();
        // Physicians are added in this order, which the physician list is expected to keep: the
        // first at index 0 and chosen.
        addPhysician(s("张医生"));
        addPhysician(s("李医生"));
        // Drops the pointers left by the previous test, whose windows are already gone.
        started_.clear();
        // Replaces the real starter, so no tick can run the set-up on its own while a test is in
        // progress.
        NewPatientWindow::start_setup_timer() = [this](QTimer& timer) { started_ << &timer; };
    }

    void cleanup()
    {
        // The starter is put back first, so a window built after this test starts its timer as
        // normal.
        NewPatientWindow::start_setup_timer() = [](QTimer& timer) { timer.start(); };
        fake_.reset();
        run_.reset();
    }

    // --- what the window shows ----------------------------------------------

    void inputsFollowTheirDesign_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("className");
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("label");
        // Each row gives the object name, class, design rectangle, hidden caption and visible
        // label text of one input; the object name is also the row name.
        const auto row = [](const char* name, const char* cls, QRect r, const char* caption, const char* label) {
            QTest::newRow(name) << s(name) << s(cls) << r << s(caption) << s(label);
        };
        row("编辑框_姓名", "QLineEdit", {128, 16, 224, 40}, "姓名", "姓名：");
        row("组合框_性别", "QComboBox", {488, 20, 104, 36}, "性别", "性别：");
        row("组合框_年龄", "QComboBox", {680, 20, 152, 20}, "年龄", "年龄：");
        row("组合框_民族", "QComboBox", {944, 20, 160, 20}, "民族", "民族：");
        row("组合框_婚姻状况", "QComboBox", {1272, 20, 152, 36}, "婚姻状况", "婚姻状况：");
        row("编辑框_手机号", "QLineEdit", {120, 96, 240, 40}, "手机号", "手机号：");
        row("编辑框_身份证号", "QLineEdit", {512, 96, 248, 40}, "身份证号", "身份证号：");
        row("编辑框_家庭住址", "QLineEdit", {912, 96, 232, 40}, "家庭住址", "家庭住址：");
        row("编辑框_职业", "QLineEdit", {1272, 96, 216, 40}, "职业", "职业：");
        row("编辑框_诊疗号", "QLineEdit", {120, 192, 280, 40}, "诊疗号", "诊疗号：");
        row("组合框_诊疗医师", "QComboBox", {560, 192, 176, 36}, "诊疗医师", "诊疗医师：");
        row("编辑框_主诉", "QTextEdit", {144, 248, 580, 64}, "主诉", "主诉：");
        row("编辑框_现病史", "QTextEdit", {144, 320, 580, 64}, "现病史", "现病史：");
        row("编辑框_体格检查", "QTextEdit", {144, 392, 580, 64}, "体格检查", "体格检查：");
        row("编辑框_既往史", "QTextEdit", {144, 464, 580, 64}, "既往史", "既往史：");
        row("编辑框_诊断", "QTextEdit", {144, 536, 580, 64}, "诊断", "诊断：");
        row("编辑框_治疗原则", "QTextEdit", {936, 192, 580, 64}, "治疗原则", "治疗原则：");
        row("编辑框_处方", "QTextEdit", {936, 264, 580, 64}, "处方/处置", "处方/处置：");
        row("编辑框_医生批注", "QTextEdit", {936, 336, 580, 64}, "医生批注", "医生批注：");
        row("编辑框_备注", "QTextEdit", {936, 408, 580, 64}, "备注", "备注：");
        row("日期框_就诊时间", "QDateEdit", {936, 488, 248, 40}, "就诊日期", "就诊时间：");
        row("组合框_小时", "QComboBox", {1200, 488, 104, 20}, "小时", "时");
        row("组合框_分钟", "QComboBox", {1352, 488, 104, 20}, "分钟", "分");
    }

    void inputsFollowTheirDesign()
    {
        QFETCH(QString, name);
        QFETCH(QString, className);
        QFETCH(QRect, rect);
        QFETCH(QString, caption);
        QFETCH(QString, label);
        NewPatientWindow w;
        // Found by object name, so a renamed input fails here and not on a null pointer later.
        auto* input = child<QWidget>(&w, name);
        QVERIFY(input);
        // inherits takes a Latin-1 class name, so QLineEdit also matches its subclasses.
        QVERIFY(input->inherits(className.toLatin1()));
        // Only the position and width are compared exactly; the height check depends on the class,
        // as noted below.
        QCOMPARE(input->pos(), rect.topLeft());
        QCOMPARE(input->width(), rect.width());
        // A drop-down is as tall as its text needs; every other input keeps
        // its design height.
        if (className == s("QComboBox"))
            QVERIFY(input->height() >= rect.height());
        else
            QCOMPARE(input->height(), rect.height());
        // Pixel size, not point size, before set-up; setupWaitsForTheTimer shows point size 21
        // after it on two of the boxes.
        QCOMPARE(input->font().pixelSize(), 28);
        // The hidden caption is the name a screen reader reads.  Drop-downs
        // carry it as their accessible name; the accessibility layer reports
        // it for them.
        if (className == s("QComboBox"))
            QCOMPARE(input->accessibleName(), caption);
        else
            QCOMPARE(accessibleName(input), caption);
        // Its visible label on the same row, left of it (the hour and
        // minute boxes: right of it).
        QLabel* shown = nullptr;
        // The last label on the input's row with exactly this text wins; a label with the same
        // text on another row is ignored.
        for (QLabel* l : w.findChildren<QLabel*>())
            if (l->text() == label && l->y() == input->y())
                shown = l;
        // The row and the text must both match; a label shifted by even one pixel from the input's
        // top is not found.
        QVERIFY(shown);
        // 时 and 分 are the only labels placed after their input: the label's x must be at least the
        // input's right edge, x plus width.
        if (label == s("时") || label == s("分"))
            QVERIFY(shown->x() > input->x() + input->width() - 1);
        else
            QVERIFY(shown->x() + shown->width() <= input->x());
        // A screen reader finds the input labelled by it.
        QCOMPARE(shown->buddy(), input);
        // The buddy link alone is not enough; the accessibility layer must also report the label
        // as a Label relation of the input.
        bool labelledBy = false;
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(input);
        // Any one matching relation suffices; other Label relations of the input are allowed.
        for (const auto& [other, relation] : iface->relations(QAccessible::Label))
            labelledBy = labelledBy || other->object() == shown;
        QVERIFY(labelledBy);
    }

    void windowFrameAndButtons()
    {
        NewPatientWindow w;
        // The object name and title are checked separately from each other.
        QCOMPARE(w.objectName(), s("窗口_新建病例"));
        QCOMPARE(w.windowTitle(), s("新建病例"));
        // The design size 1536 by 715 is the client area; ui::client_size_for_frame gives the
        // window size that matches it.
        QCOMPARE(w.size(), ui::client_size_for_frame(QSize(1536, 715)));
        // Equal minimum and maximum sizes keep the window from being resized.
        QCOMPARE(w.minimumSize(), w.maximumSize());
        QCOMPARE(w.palette().color(QPalette::Window), QColor(172, 231, 255));
        // Each entry is the object name, text and exact geometry of one button; unlike the inputs,
        // both buttons are checked on full geometry.
        const QList<std::tuple<const char*, const char*, QRect>> buttons = {
            {"按钮_确定添加", "确定添加", {888, 568, 272, 96}}, {"按钮_取消", "取消", {1232, 560, 272, 96}}};
        for (const auto& [name, text, rect] : buttons) {
            auto* b = child<QPushButton>(&w, name);
            QVERIFY(b);
            QCOMPARE(b->text(), s(text));
            QCOMPARE(b->geometry(), rect);
            QCOMPARE(b->font().pixelSize(), 43);
            QVERIFY(b->font().bold());
            // The button text is also what a screen reader reads, in the button role.
            QCOMPARE(accessibleName(b), s(text));
            QCOMPARE(accessibleRole(b), QAccessible::Button);
        }
        // The splitter is 1776 wide and 8 high, set at y 168 between the patient rows and the
        // visit rows.
        QCOMPARE(child<QWidget>(&w, "分隔条1")->geometry(), QRect(0, 168, 1776, 8));
    }

    void windowScalesWithTheScreen()
    {
        // Set before the window is built, since geometry is scaled as it is built.
        globals::state().screen_dpi = 150;
        NewPatientWindow w;
        // Every design coordinate is multiplied by 1.5 at this setting: 144 becomes 216, 248
        // becomes 372, 580 becomes 870 and 64 becomes 96.
        QCOMPARE(child<QWidget>(&w, "编辑框_主诉")->geometry(), QRect(216, 372, 870, 96));
        // Fonts keep their pixel heights.
        QCOMPARE(child<QWidget>(&w, "编辑框_姓名")->font().pixelSize(), 28);
    }

    // Walks the focus chain from 姓名 once per entry and compares the names seen with the order of
    // the form, both buttons last.
    void focusFollowsTheForm()
    {
        NewPatientWindow w;
        const QStringList order = {
            s("编辑框_姓名"),     s("组合框_性别"),     s("组合框_年龄"),     s("组合框_民族"),
            s("组合框_婚姻状况"), s("编辑框_手机号"),   s("编辑框_身份证号"), s("编辑框_家庭住址"),
            s("编辑框_职业"),     s("编辑框_诊疗号"),   s("组合框_诊疗医师"), s("编辑框_主诉"),
            s("编辑框_现病史"),   s("编辑框_体格检查"), s("编辑框_既往史"),   s("编辑框_诊断"),
            s("编辑框_治疗原则"), s("编辑框_处方"),     s("编辑框_医生批注"), s("编辑框_备注"),
            s("日期框_就诊时间"), s("组合框_小时"),     s("组合框_分钟"),     s("按钮_确定添加"),
            s("按钮_取消")};
        // Collects one name per step, to be compared in full with order, so both a missing widget
        // and an extra one fail.
        QStringList seen;
        // Starting from 姓名 makes the first name seen match the first entry without depending on
        // where the chain starts.
        QWidget* widget = child<QWidget>(&w, "编辑框_姓名");
        for (int i = 0; i < order.size(); ++i) {
            // The editable drop-down takes the focus in its own edit line.
            QWidget* named = widget;
            // Climbs from an unnamed widget to the nearest named parent, so the focused part is
            // reported under its input's name.
            while (named && named->objectName().isEmpty())
                named = named->parentWidget();
            // The name is recorded before stepping on, so the last step's move past 按钮_取消 is never
            // checked.
            seen << named->objectName();
            // Steps on until a widget that takes Tab focus and sits directly in the window, which
            // skips labels, the splitter and parts inside inputs.
            do {
                widget = widget->nextInFocusChain();
            } while (!(widget->focusPolicy() & Qt::TabFocus) || widget->parentWidget() != &w);
        }
        QCOMPARE(seen, order);
    }

    // --- the set-up on the timer's first tick --------------------------------

    void setupWaitsForTheTimer()
    {
        // The constructor hands its timer to the starter once; the set-up has not run yet.
        NewPatientWindow w;
        QCOMPARE(started_.size(), 1);
        // The recorded timer must be the window's own set-up timer and no other.
        QCOMPARE(started_.first(), w.setup_timer());
        QCOMPARE(w.setup_timer()->objectName(), s("时钟_载入窗口组件初始化"));
        // A repeating 300 ms timer, not a single shot; the set-up must stop it itself.
        QCOMPARE(w.setup_timer()->interval(), 300);
        QVERIFY(!w.setup_timer()->isSingleShot());
        // Until the tick the lists are empty.
        QCOMPARE(child<QComboBox>(&w, "组合框_年龄")->count(), 0);
        QCOMPARE(child<QComboBox>(&w, "组合框_小时")->count(), 0);
        QCOMPARE(child<QComboBox>(&w, "组合框_诊疗医师")->count(), 0);

        // Started by hand so the test can see that the set-up stops it.
        w.setup_timer()->start();
        // Called directly, as the first tick would call it.
        w.init_new_patient_window();
        // A timer still running would run the set-up again on every tick.
        QVERIFY(!w.setup_timer()->isActive());
        auto* age = child<QComboBox>(&w, "组合框_年龄");
        // Ages 1 to 150, so index i shows age i plus 1.
        QCOMPARE(age->count(), 150);
        QCOMPARE(age->itemText(0), s("1"));
        QCOMPARE(age->itemText(149), s("150"));
        // The default age 31 sits at index 30.
        QCOMPARE(age->currentText(), s("31"));
        auto* hour = child<QComboBox>(&w, "组合框_小时");
        auto* minute = child<QComboBox>(&w, "组合框_分钟");
        // Hours 0 to 23 and minutes 0 to 59, written without leading zeros.
        QCOMPARE(hour->count(), 24);
        QCOMPARE(minute->count(), 60);
        QCOMPARE(hour->itemText(23), s("23"));
        QCOMPARE(minute->itemText(59), s("59"));
        // The fake clock stands at 9:07.
        QCOMPARE(hour->currentText(), s("9"));
        QCOMPARE(minute->currentText(), s("7"));
        auto* physicians = child<QComboBox>(&w, "组合框_诊疗医师");
        // Only the two physicians added in init, in the order they were added.
        QCOMPARE(physicians->count(), 2);
        QCOMPARE(physicians->itemText(0), s("张医生"));
        QCOMPARE(physicians->itemText(1), s("李医生"));
        // The first physician is chosen, not left with no choice (index -1).
        QCOMPARE(physicians->currentIndex(), 0);
        QCOMPARE(child<QTextEdit>(&w, "编辑框_备注")->font().pointSize(), 21);
        QCOMPARE(child<QLineEdit>(&w, "编辑框_诊疗号")->font().pointSize(), 21);
    }

    void listsAtDesign()
    {
        // The lists checked here are in place at construction and need no set-up, unlike the age,
        // hour, minute and physician lists.
        NewPatientWindow w;
        auto* ethnic = child<QComboBox>(&w, "组合框_民族");
        // Editable, so a group not in the list can be typed in; newPatientWithFirstVisit saves
        // such typed text.
        QVERIFY(ethnic->isEditable());
        QCOMPARE(ethnic->currentText(), s("汉族"));
        // 57 items; the item-by-item comparison below with records::ethnic_groups also holds their
        // order.
        QCOMPARE(ethnic->count(), 57);
        QCOMPARE(ethnic->itemText(13), s("朝鲜族"));
        QCOMPARE(ethnic->itemText(56), s("朝鲜族"));
        QStringList items;
        for (int i = 0; i < ethnic->count(); ++i)
            items << ethnic->itemText(i);
        QCOMPARE(items, records::ethnic_groups());
        auto* sex = child<QComboBox>(&w, "组合框_性别");
        // Sex and marital status take only listed values.
        QVERIFY(!sex->isEditable());
        QCOMPARE(sex->currentText(), s("男"));
        auto* marital = child<QComboBox>(&w, "组合框_婚姻状况");
        QVERIFY(!marital->isEditable());
        // Five marital states, with the default 未婚 chosen and 其他 last at index 4.
        QCOMPARE(marital->count(), 5);
        QCOMPARE(marital->currentText(), s("未婚"));
        QCOMPARE(marital->itemText(4), s("其他"));
        auto* date = child<QDateEdit>(&w, "日期框_就诊时间");
        // The date range is fixed; the default is today.
        QCOMPARE(date->minimumDate(), QDate(1920, 12, 30));
        QCOMPARE(date->maximumDate(), QDate(2090, 12, 30));
        QCOMPARE(date->date(), QDate::currentDate());
    }

    void inputLimits_data()
    {
        QTest::addColumn<QString>("name");
        // Each limit is counted in GBK bytes, not in characters.
        QTest::addColumn<int>("bytes");
        // 姓名 has the smallest limit of the text boxes, 20 bytes.
        QTest::newRow("姓名") << s("编辑框_姓名") << 20;
        QTest::newRow("手机号") << s("编辑框_手机号") << 15;
        QTest::newRow("身份证号") << s("编辑框_身份证号") << 30;
        QTest::newRow("家庭住址") << s("编辑框_家庭住址") << 150;
        // What the record's 职业 field keeps (test_saved_as_shown holds the
        // boxes whose field is shorter than the toolkit's box).
        QTest::newRow("职业") << s("编辑框_职业") << 50;
    }

    // Checks each limit twice: with one-byte digits, and, except for the phone box, with two-byte
    // characters.
    void inputLimits()
    {
        QFETCH(QString, name);
        QFETCH(int, bytes);
        NewPatientWindow w;
        auto* box = child<QLineEdit>(&w, name);
        // Keys only reach the box when it has the focus.
        box->setFocus();
        // Typed one key at a time: the box stops at its byte limit.
        for (int i = 0; i < bytes + 5; ++i)
            QTest::keyClick(box, Qt::Key_1);
        // Digits are one byte each, so the text length equals the limit: 20 for 姓名.
        QCOMPARE(box->text().size(), bytes);
        // The phone box refuses characters, as phoneTakesDigitsAndDashOnly shows, so only digits
        // are tried there.
        if (name != s("编辑框_手机号")) {
            // Cleared so the byte count starts again from zero.
            box->clear();
            // 张 is two GBK bytes: with a 20-byte limit only 10 of the 20 commits fit, which makes
            // 20 bytes.
            for (int i = 0; i < bytes; ++i)
                commit(box, s("张"));
            // Counted by gbk::byteLength, so the check holds for multi-byte text.
            QCOMPARE(gbk::byteLength(box->text()), bytes);
        }
    }

    void phoneTakesDigitsAndDashOnly()
    {
        NewPatientWindow w;
        auto* phone = child<QLineEdit>(&w, "编辑框_手机号");
        phone->setFocus();
        // Typed key by key, so each character passes the box's input check on its own.
        QTest::keyClicks(phone, QStringLiteral("13a9-8 x7"));
        // Letters and the space are dropped; digits and the dash stay in their order.
        QCOMPARE(phone->text(), QStringLiteral("139-87"));
    }

    // --- saving ---------------------------------------------------------------

    void requiredFields_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<bool>("accepted");
        // Each row gives the name, the phone and whether the save goes ahead.
        QTest::newRow("both empty") << QString() << QString() << false;
        QTest::newRow("name empty") << QString() << s("13900000000") << false;
        QTest::newRow("phone empty") << s("张三") << QString() << false;
        // Blanks are not trimmed, so a single space counts as filled.
        QTest::newRow("blanks count as filled") << s(" ") << s(" ") << true;
        QTest::newRow("both filled") << s("张三") << s("13900000000") << true;
    }

    void requiredFields()
    {
        QFETCH(QString, name);
        QFETCH(QString, phone);
        QFETCH(bool, accepted);
        // Set up first, so the save runs on filled lists.
        auto w = readyWindow();
        fillRequired(*w, name, phone);
        // The focus is moved away first, so the failed case can show that the save puts it back on
        // 姓名.
        child<QWidget>(w.get(), "编辑框_备注")->setFocus();
        w->add_patient_with_first_case();
        // Exactly one message either way: the success message or the error.
        QCOMPARE(fake_->messages.size(), 1);
        if (accepted) {
            QCOMPARE(fake_->messages.first().text, s("患者病例添加成功！"));
            // One patient in 数据1 and its visit in 数据2.
            QCOMPARE(recordCount(s("数据1")), 1);
            QCOMPARE(recordCount(s("数据2")), 1);
            // A successful save accepts the dialog.
            QCOMPARE(w->result(), int(QDialog::Accepted));
            return;
        }
        // Either field empty gives this one message, titled 错误.
        QCOMPARE(fake_->messages.first().text, s("患者姓名或手机号不可为空，请输入。"));
        QCOMPARE(fake_->messages.first().title, s("错误"));
        QCOMPARE(fake_->messages.first().icon, ui::Icon::Information);
        // After the error the focus is back in 姓名, even when only the phone was missing.
        QCOMPARE(w->focusWidget(), child<QWidget>(w.get(), "编辑框_姓名"));
        QCOMPARE(recordCount(s("数据1")), 0);
        QCOMPARE(recordCount(s("数据2")), 0);
        // Nothing is written and no sound plays when the check fails.
        QVERIFY(fake_->sounds.isEmpty());
    }

    void newPatientWithFirstVisit()
    {
        // The one random answer this save draws; it ends up at the end of the case number.
        fake_->randomAnswers.enqueue(4711);
        // Hour 9, minute 5 and second 8 of this clock go into the case number; the visit time
        // comes from the inputs instead.
        fake_->clock = QDateTime(QDate(2024, 3, 7), QTime(9, 5, 8));
        auto w = readyWindow();
        fillRequired(*w, s("张三"), s("13912345678"));
        child<QComboBox>(w.get(), "组合框_性别")->setCurrentIndex(1);
        // Index 44 is age 45; the records keep the number 45, not the index.
        child<QComboBox>(w.get(), "组合框_年龄")->setCurrentIndex(44);
        // Text typed into the editable list that matches no item is saved as typed.
        child<QComboBox>(w.get(), "组合框_民族")->setEditText(s("自填的族"));
        // Sex and marital status are saved as their indexes, 1 and 3 here.
        child<QComboBox>(w.get(), "组合框_婚姻状况")->setCurrentIndex(3);
        child<QLineEdit>(w.get(), "编辑框_身份证号")->setText(s("110101198001011234"));
        child<QLineEdit>(w.get(), "编辑框_家庭住址")->setText(s("北京市"));
        child<QLineEdit>(w.get(), "编辑框_职业")->setText(s("教师"));
        const QStringList boxes = {s("编辑框_诊疗号"), s("编辑框_主诉"), s("编辑框_现病史"), s("编辑框_体格检查"),
                                   s("编辑框_既往史"), s("编辑框_诊断"), s("编辑框_治疗原则"), s("编辑框_处方"),
                                   s("编辑框_医生批注"), s("编辑框_备注")};
        // The ten boxes are given 内容1 to 内容10 in list order, so each saved field shows which box
        // it came from.
        for (int i = 0; i < boxes.size(); ++i)
            records::set_box_text(w.get(), boxes.at(i), s("内容%1").arg(i + 1));
        // The second physician, saved by name.
        child<QComboBox>(w.get(), "组合框_诊疗医师")->setCurrentIndex(1);
        child<QDateEdit>(w.get(), "日期框_就诊时间")->setDate(QDate(2023, 11, 20));
        // Index 14 is hour 14 and index 35 is minute 35, since both lists start at 0.
        child<QComboBox>(w.get(), "组合框_小时")->setCurrentIndex(14);
        child<QComboBox>(w.get(), "组合框_分钟")->setCurrentIndex(35);

        // Called directly, as the 确定添加 button would; the window is not shown.
        w->add_patient_with_first_case();

        // The clock's fields are joined with dashes and no padding, and the drawn 4711 follows the
        // seconds with no dash: second 8 and 4711 read as 84711.
        const QString caseNumber = s("2024-3-7-9-5-84711");
        // The first record of 数据1 holds the patient.
        const QVariantList patient = readRecord(s("数据1"), 1);
        // Name, sex index, age, ethnic text, marital index, phone, ID number, address, occupation,
        // case number, and last the 诊断 box text 内容6.
        QCOMPARE(patient, (QVariantList{s("张三"), 1, 45, s("自填的族"), 3, s("13912345678"), s("110101198001011234"),
                                        s("北京市"), s("教师"), caseNumber, s("内容6")}));
        // The first record of 数据2 holds the visit.
        const QVariantList visit = readRecord(s("数据2"), 1);
        // The first ten visit fields follow the boxes list in order, starting with the 诊疗号 box.
        QCOMPARE(visit.mid(0, 10), (QVariantList{s("内容1"), s("内容2"), s("内容3"), s("内容4"), s("内容5"),
                                                 s("内容6"), s("内容7"), s("内容8"), s("内容9"), s("内容10")}));
        QCOMPARE(visit.at(10).toString(), s("李医生"));
        // The chosen date, hour and minute; seconds 0 although the clock
        // stood at 8 seconds.
        QCOMPARE(visit.at(11).toDateTime(), QDateTime(QDate(2023, 11, 20), QTime(14, 35, 0)));
        // The visit carries the same case number as the patient, which links the two.
        QCOMPARE(visit.at(12).toString(), caseNumber);
        // The visit repeats the patient's age.
        QCOMPARE(visit.at(13).toInt(), 45);

        // A success plays just this one sound, from the resource folder.
        QCOMPARE(fake_->sounds, QStringList{globals::state().resource_folder_path + s("音效/添加成功.WAV")});
        QCOMPARE(fake_->messages.size(), 1);
        // The one message is titled 恭喜.
        QCOMPARE(fake_->messages.first().title, s("恭喜"));
        QCOMPARE(fake_->messages.first().icon, ui::Icon::Information);
        QCOMPARE(w->result(), int(QDialog::Accepted));
    }

    // The age saved without touching the list is the default 31; the ethnic group is the default
    // 汉族.
    void untouchedAgeIs31()
    {
        auto w = readyWindow();
        // A three-digit phone meets the rule that the phone is not empty.
        fillRequired(*w, s("张三"), s("139"));
        w->add_patient_with_first_case();
        // The default age goes into both the patient and the visit records.
        QCOMPARE(readRecord(s("数据1"), 1).at(2).toInt(), 31);
        QCOMPARE(readRecord(s("数据2"), 1).at(13).toInt(), 31);
        QCOMPARE(readRecord(s("数据1"), 1).at(3).toString(), s("汉族"));
    }

    void caseNumberRange_data()
    {
        QTest::addColumn<int>("drawn");
        QTest::addColumn<QString>("suffix");
        // The fake keeps its answer within the range it is asked for.
        QTest::newRow("below the range") << 5 << s("1000");
        QTest::newRow("lowest") << 1000 << s("1000");
        QTest::newRow("highest") << 99999 << s("99999");
        // A drawn 123456 still gives the highest suffix, 99999.
        QTest::newRow("above the range") << 123456 << s("99999");
    }

    void caseNumberRange()
    {
        QFETCH(int, drawn);
        QFETCH(QString, suffix);
        fake_->randomAnswers.enqueue(drawn);
        // Second 0, so every suffix follows "-0" directly.
        fake_->clock = QDateTime(QDate(2026, 3, 5), QTime(9, 7, 0));
        auto w = readyWindow();
        fillRequired(*w, s("张三"), s("139"));
        w->add_patient_with_first_case();
        // Field 9 of the patient record is the case number.
        QCOMPARE(readRecord(s("数据1"), 1).at(9).toString(), s("2026-3-5-9-7-0") + suffix);
    }

    void sameSecondGivesDifferentNumbers()
    {
        // Two answers queued, one for each save.
        fake_->randomAnswers << 2345 << 6789;
        // Each window reads the same clock, so the two case numbers differ only in the drawn part.
        for (int i = 0; i < 2; ++i) {
            auto w = readyWindow();
            fillRequired(*w, s("张三"), s("139"));
            w->add_patient_with_first_case();
        }
        // Second 0 followed by 2345 gives "-02345".
        QCOMPARE(readRecord(s("数据1"), 1).at(9).toString(), s("2026-3-5-9-7-02345"));
        QCOMPARE(readRecord(s("数据1"), 2).at(9).toString(), s("2026-3-5-9-7-06789"));
        // The second visit carries the second patient's number.
        QCOMPARE(readRecord(s("数据2"), 2).at(12).toString(), s("2026-3-5-9-7-06789"));
    }

    void cancelWritesNothing()
    {
        auto w = readyWindow();
        fillRequired(*w, s("张三"), s("139"));
        // Both required fields are filled, so nothing is saved only because the cancel button is
        // pressed.
        auto* cancel = child<QPushButton>(w.get(), "按钮_取消");
        cancel->setFocus();
        // Return on the focused cancel button rejects the dialog.
        QTest::keyClick(cancel, Qt::Key_Return);
        QCOMPARE(w->result(), int(QDialog::Rejected));
        QCOMPARE(recordCount(s("数据1")), 0);
        QCOMPARE(recordCount(s("数据2")), 0);
        // Cancelling shows no message and writes no record.
        QVERIFY(fake_->messages.isEmpty());
    }

    void enterOnTheButtonSaves_data()
    {
        // Each row gives the modifiers held with Return and the number of patients that should be
        // saved.
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("added");
        // Only a plain Return saves.
        QTest::newRow("Enter") << int(Qt::NoModifier) << 1;
        QTest::newRow("Shift+Enter") << int(Qt::ShiftModifier) << 0;
        QTest::newRow("Ctrl+Enter") << int(Qt::ControlModifier) << 0;
        QTest::newRow("Alt+Enter") << int(Qt::AltModifier) << 0;
    }

    void enterOnTheButtonSaves()
    {
        QFETCH(int, modifiers);
        QFETCH(int, added);
        auto w = readyWindow();
        // Shown before the keys are sent.
        w->show();
        fillRequired(*w, s("张三"), s("139"));
        auto* add = child<QPushButton>(w.get(), "按钮_确定添加");
        add->setFocus();
        // Return is sent to the focused 确定添加 button with the row's modifiers.
        QTest::keyClick(add, Qt::Key_Return, Qt::KeyboardModifiers(modifiers));
        // With modifiers held, Return saves nothing.
        QCOMPARE(recordCount(s("数据1")), added);
    }

    void escapeDoesNotClose()
    {
        auto w = readyWindow();
        w->show();
        // Waits until the window is exposed, so the keys reach a visible window.
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        child<QWidget>(w.get(), "编辑框_姓名")->setFocus();
        // Escape pressed in an input leaves the dialog open, unlike a plain QDialog, which rejects
        // on Escape.
        QTest::keyClick(child<QWidget>(w.get(), "编辑框_姓名"), Qt::Key_Escape);
        QVERIFY(w->isVisible());
        // Escape sent to the window itself also leaves it open.
        QTest::keyClick(w.get(), Qt::Key_Escape);
        QVERIFY(w->isVisible());
    }

    void enterInABoxDoesNotMoveOn()
    {
        auto w = readyWindow();
        w->show();
        auto* name = child<QLineEdit>(w.get(), "编辑框_姓名");
        name->setFocus();
        // Return in a text box does not trigger the dialog's default Enter handling.
        QTest::keyClick(name, Qt::Key_Return);
        // The focus stays in the box, and the dialog is neither accepted nor closed.
        QCOMPARE(w->focusWidget(), name);
        QVERIFY(w->isVisible());
    }

    void draggingTheSplitter()
    {
        NewPatientWindow w;
        w.show();
        auto* splitter = child<QWidget>(&w, "分隔条1");
        // Two moves with the left button held, one pixel apart.
        for (int step = 0; step < 2; ++step) {
            // Local and global positions of the same point, so the splitter sees a drag over
            // itself.
            QMouseEvent move(QEvent::MouseMove, QPointF(10, 4 + step), splitter->mapToGlobal(QPointF(10, 4 + step)),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(splitter, &move);
        }
        // Each move shows the message once, two in all.
        QCOMPARE(fake_->messages.size(), 2);
        QCOMPARE(fake_->messages.first().text, s("求求你不要动我，我会很疼的！"));
        QCOMPARE(fake_->messages.first().title, s("彩蛋"));
        QCOMPARE(fake_->messages.first().icon, ui::Icon::Information);
        // Dragging does not change the window's size.
        QCOMPARE(w.geometry().size(), ui::client_size_for_frame(QSize(1536, 715)));
    }

    // A drop-down filled while the window can be heard is read out by a
    // screen reader although the focus is in 姓名: the set-up still to come
    // runs as the window is shown, and nothing but the focused input is told
    // of once the window shows.
    void setupDoneBeforeTheWindowCanBeHeard()
    {
        // Records every accessibility event from the building of the window on.
        testing_support::AccessEventRecorder reader;
        // This test needs a timer that really runs; cleanup puts the same starter back.
        NewPatientWindow::start_setup_timer() = [](QTimer& timer) { timer.start(); };
        NewPatientWindow w;
        // Running but not ticked yet, so the lists are still empty.
        QVERIFY(w.setup_timer()->isActive());
        QCOMPARE(child<QComboBox>(&w, "组合框_诊疗医师")->count(), 0);
        // Showing the window runs the set-up still due.
        w.show();
        // Shown and set up, with no tick: the timer is stopped at once.
        QVERIFY(!w.setup_timer()->isActive());
        QCOMPARE(child<QComboBox>(&w, "组合框_年龄")->currentText(), s("31"));
        QCOMPARE(child<QComboBox>(&w, "组合框_小时")->currentText(), s("9"));
        QCOMPARE(child<QComboBox>(&w, "组合框_诊疗医师")->currentText(), s("张医生"));
        // Waits until the window is active, so the focus has settled.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QCOMPARE(QApplication::focusWidget(), child<QWidget>(&w, "编辑框_姓名"));
        // Delivers queued events, so the accessibility events they cause are in the recorder
        // before the checks.
        QCoreApplication::sendPostedEvents();

        // From the building of the window on, only 姓名 is told to have the
        // focus: no drop-down's item list, filled or chosen in, ever is.
        for (const testing_support::AccessEvent& e : reader.of(QAccessible::Focus))
            QVERIFY2(e.object == child<QWidget>(&w, "编辑框_姓名"),
                     qPrintable(QStringLiteral("focus told for %1").arg(e.name)));

        // The last ObjectShow of the window, if it was told of more than once.
        int shownAt = -1;
        for (int i = 0; i < reader.events.size(); ++i)
            if (reader.events[i].type == QAccessible::ObjectShow && reader.events[i].object == &w)
                shownAt = i;
        QVERIFY(shownAt >= 0);
        // From that point on, only 姓名 or the window itself may be told of a value, name, selection
        // or focus change.
        for (int i = shownAt; i < reader.events.size(); ++i) {
            const testing_support::AccessEvent& e = reader.events[i];
            const bool toldOfAChange = e.type == QAccessible::ValueChanged || e.type == QAccessible::NameChanged
                || e.type == QAccessible::Selection || e.type == QAccessible::SelectionAdd
                || e.type == QAccessible::Focus;
            // Other event types and events without an object are skipped.
            if (!toldOfAChange || !e.object)
                continue;
            // The failure text gives the object name and the event type in hex.
            QVERIFY2(e.object == child<QWidget>(&w, "编辑框_姓名") || e.object == &w,
                     qPrintable(QStringLiteral("%1 told of %2").arg(e.object->objectName()).arg(int(e.type), 0, 16)));
        }
    }

    // --- fatal paths ------------------------------------------------------------

    void noPhysicianDatabaseEndsTheProgram()
    {
        // Built before 数据3 is closed; the set-up has not run yet.
        NewPatientWindow w;
        // With 数据3 closed the set-up cannot fill the physician list.
        recorddb::db_close(s("数据3"));
        // The set-up ends the program by throwing ProgramExit, not by returning.
        QVERIFY_THROWS_EXCEPTION(ProgramExit, w.init_new_patient_window());
        QCOMPARE(fake_->messages.size(), 1);
        // The message names the database that could not be selected, titled 错误.
        QCOMPARE(fake_->messages.first().text, s("置当前库：数据3错误。"));
        QCOMPARE(fake_->messages.first().title, s("错误"));
        // A fatal error shows the Error icon; the empty-field check shows Information.
        QCOMPARE(fake_->messages.first().icon, ui::Icon::Error);
    }

    void fatalWhenADatabaseIsGone_data()
    {
        // Each row gives the closed database, the expected message and the expected patient count
        // afterwards.
        QTest::addColumn<QString>("alias");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("patients");
        // With 数据1 closed the patient is not written; recordCount of the closed database is
        // expected as -1.
        QTest::newRow("数据1") << s("数据1") << s("置当前库：数据1错误。") << -1;
        // With 数据2 closed the patient is already written, so the patient is written before the
        // visit.
        QTest::newRow("数据2") << s("数据2") << s("置当前库：数据2错误。") << 1;
    }

    void fatalWhenADatabaseIsGone()
    {
        QFETCH(QString, alias);
        QFETCH(QString, message);
        QFETCH(int, patients);
        // Set up before the database is closed, so only the save can fail.
        auto w = readyWindow();
        fillRequired(*w, s("张三"), s("139"));
        // Closed after the set-up and just before the save.
        recorddb::db_close(alias);
        // The save ends the program by throwing ProgramExit.
        QVERIFY_THROWS_EXCEPTION(ProgramExit, w->add_patient_with_first_case());
        QCOMPARE(fake_->messages.size(), 1);
        QCOMPARE(fake_->messages.first().text, message);
        QCOMPARE(fake_->messages.first().icon, ui::Icon::Error);
        // A failed save plays no sound.
        QVERIFY(fake_->sounds.isEmpty());
        // The patient added before a missing visit database stays.
        QCOMPARE(recordCount(s("数据1")), patients);
    }
};

// Runs each private slot as a test, with init before and cleanup after each one.
QTEST_MAIN(TestNewPatientWindow)
#include "test_new_patient_window.moc"
