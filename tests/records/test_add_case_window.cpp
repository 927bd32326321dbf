// 窗口_增加病例记录: the title and age taken from the chosen patient, the
// visit as written, the refusal of a visit without findings, cancel, the
// close box and Esc, and the fatal paths.
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

#include "records/add_case_window.h"
#include "records/new_patient_window.h"
#include "text/date_time_text.h"
#include "records/record_form.h"
#include "records_fixture.h"
#include "ui/controls.h"

using namespace records_testing;

namespace {

// The nine finding boxes, in the order their texts land in visit fields 2 to 10;
// furtherVisitAsWritten writes 所见1 to 所见9 into them and reads the same order back.
const QStringList kFindings = {s("编辑框_主诉"), s("编辑框_现病史"), s("编辑框_体格检查"), s("编辑框_既往史"),
                               s("编辑框_诊断"), s("编辑框_详细病情"), s("编辑框_处方"), s("编辑框_医生批注"),
                               s("编辑框_备注")};

}  // namespace

// Every test function gets a fresh run directory and recording fake from init, so databases and
// recorded messages never carry over between functions or data rows.
class TestAddCaseWindow : public QObject {
    Q_OBJECT

private:
    // Held by pointer so init can build a new one and cleanup can destroy it, test by test.
    std::unique_ptr<RunDirectory> run_;
    std::unique_ptr<FakeServices> fake_;

private slots:
    // Physicians go into 数据3 as 张医生 then 李医生, so drop-down index 1 is 李医生. The chosen patient is
    // added second and so is record 2 of 数据1.
    void init()
    {
        run_ = std::make_unique<RunDirectory>();
        fake_ = std::make_unique<FakeServices>();
        prepareGlobals();
        addPhysician(s("张医生"));
        addPhysician(s("李医生"));
        Patient first{s("王五"), s("13700000000"), s("2026-1-1-8-0-01234")};
        Patient chosen{s("张三"), s("13900000000"), s("2026-3-5-9-7-04711")};
        // The age and diagnosis the window must take over: 67 becomes new_case_age and the saved
        // visit's age, and 高血压 must survive an added visit.
        chosen.age = 67;
        chosen.diagnosis = s("高血压");
        main_window_testing::addPatient(first);
        main_window_testing::addPatient(chosen);
        // The window finds its patient by this number. unknownPatientEndsTheProgram overwrites it
        // with one that matches no patient.
        globals::state().selected_case_number = chosen.caseNumber;
    }

    void cleanup()
    {
        // The fake goes before the run directory, the reverse of their creation in init.
        fake_.reset();
        run_.reset();
    }

    // Each row gives an input's object name, its expected top-left corner and width (the height in
    // the rect is not compared), its spoken name, and the text of the label that must stand at the
    // same height.
    void inputsFollowTheirDesign_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("label");
        const auto row = [](const char* name, QRect r, const char* caption, const char* label) {
            QTest::newRow(name) << s(name) << r << s(caption) << s(label);
        };
        row("编辑框_诊疗号", {120, 16, 280, 40}, "诊疗号", "诊疗号：");
        row("组合框_诊疗医师", {528, 16, 152, 36}, "诊疗医师", "诊疗医师：");
        row("编辑框_主诉", {120, 80, 570, 80}, "主诉", "主诉：");
        row("编辑框_现病史", {120, 168, 570, 80}, "现病史", "现病史：");
        row("编辑框_体格检查", {120, 256, 570, 80}, "体格检查", "体格检查：");
        row("编辑框_既往史", {120, 344, 570, 80}, "既往史", "既往史：");
        row("编辑框_诊断", {120, 432, 570, 80}, "诊断", "诊断：");
        row("编辑框_详细病情", {888, 8, 570, 80}, "详细病情", "详细病情：");
        row("编辑框_处方", {888, 96, 570, 80}, "处方", "处方：");
        row("编辑框_医生批注", {888, 184, 570, 80}, "医生批注", "医生批注：");
        row("编辑框_备注", {888, 272, 570, 80}, "备注", "备注：");
        row("日期框_就诊时间", {880, 368, 248, 40}, "就诊日期", "就诊时间：");
        row("组合框_小时", {1144, 368, 104, 20}, "小时", "时");
        row("组合框_分钟", {1296, 368, 104, 20}, "分钟", "分");
    }

    void inputsFollowTheirDesign()
    {
        QFETCH(QString, name);
        QFETCH(QRect, rect);
        QFETCH(QString, caption);
        QFETCH(QString, label);
        AddCaseWindow w;
        auto* input = child<QWidget>(&w, name);
        QVERIFY(input);
        QCOMPARE(input->pos(), rect.topLeft());
        QCOMPARE(input->width(), rect.width());
        // For drop-downs the widget's own accessibleName property is compared; for the other
        // inputs, the name the accessibility interface reports.
        if (qobject_cast<QComboBox*>(input))
            QCOMPARE(input->accessibleName(), caption);
        else
            QCOMPARE(accessibleName(input), caption);
        // Any label with the expected text whose top edge is level with the input's top edge
        // counts as its label.
        bool labelled = false;
        for (QLabel* l : w.findChildren<QLabel*>())
            labelled = labelled || (l->text() == label && l->y() == input->y());
        QVERIFY(labelled);
        // Unlike the visit editor, this window has no 治疗原则 box.
        QVERIFY(!w.findChild<QWidget*>(s("编辑框_治疗原则")));
    }

    // The visit date is shown, and read out, as the system's date text,
    // whatever the desktop's language; the arrow keys still change it.
    void visitDateReadAsTheDateText_data()
    {
        QTest::addColumn<QString>("desktopLocale");
        QTest::addColumn<int>("window");
        // Four desktop languages, each with both windows: 0 builds the new-patient window, 1 the
        // further-visit window.
        for (const char* locale : {"en_US", "de_DE", "ar_EG", "zh_CN"}) {
            QTest::addRow("new patient, %s", locale) << QString::fromLatin1(locale) << 0;
            QTest::addRow("further visit, %s", locale) << QString::fromLatin1(locale) << 1;
        }
    }

    void visitDateReadAsTheDateText()
    {
        QFETCH(QString, desktopLocale);
        QFETCH(int, window);
        const QLocale before;
        // The desktop language is made the default before construction, so the window is built as
        // it would be on that desktop.
        QLocale::setDefault(QLocale(desktopLocale));
        // No set-up timer runs in this test.
        NewPatientWindow::start_setup_timer() = [](QTimer&) {};
        std::unique_ptr<QWidget> w;
        if (window == 0)
            w = std::make_unique<NewPatientWindow>();
        else
            w = std::make_unique<AddCaseWindow>();
        // The usual timer start comes back, and the language is restored right after construction,
        // so the expected text below is made in the default language.
        NewPatientWindow::start_setup_timer() = [](QTimer& timer) { timer.start(); };
        QLocale::setDefault(before);
        auto* date = child<QDateEdit>(w.get(), "日期框_就诊时间");
        QVERIFY(date);
        // Dates in four different years, one of them in a leap year, each compared with the system
        // date text both on screen and as read by the accessibility interface.
        const QList<QDate> dates = {QDate(2026, 12, 17), QDate(1920, 12, 30), QDate(2090, 12, 30), QDate(2024, 3, 5)};
        for (const QDate& d : dates) {
            date->setDate(d);
            const QString expected = text::date_time_text(QDateTime(d, QTime(0, 0)));
            QCOMPARE(date->text(), expected);
            QCOMPARE(QAccessible::queryAccessibleInterface(date)->text(QAccessible::Value), expected);
        }
        date->setDate(QDate(2026, 12, 17));
        date->setFocus();
        // Down must still move the date earlier, so the fixed display text does not stop keyboard
        // stepping.
        QTest::keyClick(date, Qt::Key_Down);
        QVERIFY(date->date() < QDate(2026, 12, 17));
    }

    void opensForTheChosenPatient()
    {
        // Zeroed first, so reading 67 afterwards proves the window set it from the chosen patient.
        globals::state().new_case_age = 0;
        AddCaseWindow w;
        QCOMPARE(w.windowTitle(), s("患者：张三；病例记录增加"));
        QCOMPARE(globals::state().new_case_age, 67);
        QCOMPARE(w.size(), ui::client_size_for_frame(QSize(1474, 610)));
        QCOMPARE(child<QComboBox>(&w, "组合框_诊疗医师")->currentText(), s("张医生"));
        // The expected 9 and 7 are the same as the fourth and fifth parts of the chosen patient's
        // case number.
        QCOMPARE(child<QComboBox>(&w, "组合框_小时")->currentText(), s("9"));
        QCOMPARE(child<QComboBox>(&w, "组合框_分钟")->currentText(), s("7"));
        // 21 is the shared_font.points value prepareGlobals sets.
        QCOMPARE(child<QTextEdit>(&w, "编辑框_详细病情")->font().pointSize(), 21);
        QCOMPARE(child<QPushButton>(&w, "按钮_确定添加")->geometry(), QRect(752, 464, 272, 96));
        QCOMPARE(child<QPushButton>(&w, "按钮_取消")->geometry(), QRect(1136, 464, 272, 96));
    }

    void focusFollowsTheForm()
    {
        AddCaseWindow w;
        // Sixteen stops, from the visit number round to Cancel; tabOrder stops after 100 names if
        // the chain never comes back.
        QCOMPARE(tabOrder(&w, child<QWidget>(&w, "编辑框_诊疗号")),
                 (QStringList{s("编辑框_诊疗号"), s("组合框_诊疗医师"), s("编辑框_主诉"), s("编辑框_现病史"),
                              s("编辑框_体格检查"), s("编辑框_既往史"), s("编辑框_诊断"), s("编辑框_详细病情"),
                              s("编辑框_处方"), s("编辑框_医生批注"), s("编辑框_备注"), s("日期框_就诊时间"),
                              s("组合框_小时"), s("组合框_分钟"), s("按钮_确定添加"), s("按钮_取消")}));
        // Tab is not typed into the long boxes.
        for (QTextEdit* box : w.findChildren<QTextEdit*>())
            QVERIFY(box->tabChangesFocus());
    }

    // A visit number with every finding empty is refused. The hint names the problem, focus goes
    // to 主诉, nothing reaches 数据2, and the dialog is not accepted.
    void onlyTheVisitNumberIsRefused()
    {
        AddCaseWindow w;
        records::set_box_text(&w, s("编辑框_诊疗号"), s("A-17"));
        w.add_case_record();
        QCOMPARE(fake_->messages.size(), 1);
        QCOMPARE(fake_->messages.first().text, s("请至少输入一项患者病情后在进行添加。"));
        QCOMPARE(fake_->messages.first().title, s("提示"));
        QCOMPARE(fake_->messages.first().icon, ui::Icon::Information);
        QCOMPARE(w.focusWidget(), child<QWidget>(&w, "编辑框_主诉"));
        QCOMPARE(recordCount(s("数据2")), 0);
        QCOMPARE(w.result(), int(QDialog::Rejected));
    }

    void anyOneFindingIsEnough_data()
    {
        QTest::addColumn<QString>("box");
        for (const QString& box : kFindings)
            QTest::newRow(qPrintable(box)) << box;
    }

    void anyOneFindingIsEnough()
    {
        QFETCH(QString, box);
        AddCaseWindow w;
        // A single space is enough, so the check counts any text, not only text that is not blank.
        records::set_box_text(&w, box, s(" "));
        w.add_case_record();
        QCOMPARE(recordCount(s("数据2")), 1);
        QCOMPARE(fake_->messages.first().text, s("患者病例添加成功！"));
    }

    void furtherVisitAsWritten()
    {
        AddCaseWindow w;
        records::set_box_text(&w, s("编辑框_诊疗号"), s("A-17"));
        for (int i = 0; i < kFindings.size(); ++i)
            records::set_box_text(&w, kFindings.at(i), s("所见%1").arg(i + 1));
        child<QComboBox>(&w, "组合框_诊疗医师")->setCurrentIndex(1);
        child<QDateEdit>(&w, "日期框_就诊时间")->setDate(QDate(2025, 2, 28));
        // Index 0 gives hour 0 and index 59 gives minute 59, so 2025-02-28 is saved as 00:59:00.
        child<QComboBox>(&w, "组合框_小时")->setCurrentIndex(0);
        child<QComboBox>(&w, "组合框_分钟")->setCurrentIndex(59);
        w.add_case_record();

        const QVariantList visit = readRecord(s("数据2"), 1);
        // Fourteen fields: visit number, nine findings, physician, date and time, the patient's
        // case number, and the age taken from the patient.
        QCOMPARE(visit, (QVariantList{s("A-17"), s("所见1"), s("所见2"), s("所见3"), s("所见4"), s("所见5"),
                                      s("所见6"), s("所见7"), s("所见8"), s("所见9"), s("李医生"),
                                      QDateTime(QDate(2025, 2, 28), QTime(0, 59, 0)), s("2026-3-5-9-7-04711"),
                                      67}));
        QCOMPARE(fake_->messages.size(), 1);
        QCOMPARE(fake_->messages.first().title, s("恭喜"));
        // No sound for a further visit.
        QVERIFY(fake_->sounds.isEmpty());
        QCOMPARE(w.result(), int(QDialog::Accepted));
        // The patient's 整段 keeps the first diagnosis.
        QCOMPARE(readRecord(s("数据1"), 2).at(10).toString(), s("高血压"));
    }

    void cancelForgetsThePatient()
    {
        AddCaseWindow w;
        w.show();
        auto* cancel = child<QPushButton>(&w, "按钮_取消");
        cancel->setFocus();
        // Return on the focused Cancel button presses it. Cancel clears the chosen patient as well
        // as closing the window.
        QTest::keyClick(cancel, Qt::Key_Return);
        QVERIFY(globals::state().selected_case_number.isEmpty());
        QCOMPARE(recordCount(s("数据2")), 0);
        QVERIFY(!w.isVisible());
    }

    void closeBoxAndEscapeKeepThePatient_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("close box") << false;
        QTest::newRow("Esc") << true;
    }

    void closeBoxAndEscapeKeepThePatient()
    {
        QFETCH(bool, escape);
        AddCaseWindow w;
        w.show();
        // The window must be exposed before keys are sent, so that Esc reaches it.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The typed complaint must not be saved by either way out, and the chosen patient stays
        // chosen.
        records::set_box_text(&w, s("编辑框_主诉"), s("咳嗽"));
        if (escape) {
            auto* box = child<QWidget>(&w, "编辑框_诊疗号");
            box->setFocus();
            QTest::keyClick(box, Qt::Key_Escape);
        } else {
            w.close();
        }
        QVERIFY(!w.isVisible());
        QCOMPARE(globals::state().selected_case_number, s("2026-3-5-9-7-04711"));
        QCOMPARE(recordCount(s("数据2")), 0);
    }

    void unknownPatientEndsTheProgram()
    {
        globals::state().selected_case_number = s("no such number");
        // An unknown case number ends the program from the constructor, after exactly one error
        // message.
        QVERIFY_THROWS_EXCEPTION(ProgramExit, AddCaseWindow());
        QCOMPARE(fake_->messages.size(), 1);
        QCOMPARE(fake_->messages.first().text, s("无法读取病历号，无法设置窗口标题。"));
        QCOMPARE(fake_->messages.first().icon, ui::Icon::Error);
    }

    void noPhysicianDatabaseEndsTheProgram()
    {
        // With the physician database closed, the constructor cannot make it current, and the
        // program ends with that database named in the message.
        recorddb::db_close(s("数据3"));
        QVERIFY_THROWS_EXCEPTION(ProgramExit, AddCaseWindow());
        QCOMPARE(fake_->messages.size(), 1);
        QCOMPARE(fake_->messages.first().text, s("置当前库：数据3错误。"));
    }
};

QTEST_MAIN(TestAddCaseWindow)
#include "test_add_case_window.moc"
