// 窗口_修改患者信息: the patient's fields as shown (with the stored values
// outside the lists), the save of fields 1 to 9 only, cancel and Esc.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "records/patient_editor.h"
#include "records_fixture.h"
#include "text/gbk.h"
#include "ui/controls.h"

using namespace records_testing;

// Each test gets a fresh RunDirectory and FakeServices from init(), and cleanup() drops them
// again, so no record or captured message carries over from one test to the next.
class TestPatientEditor : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<RunDirectory> run_;
    std::unique_ptr<FakeServices> fake_;

    // Sex 1 and marital 2 are the stored codes that showsThePatient expects to appear as 女 and 离异,
    // and age 52 must land on the entry "52" of the age list.
    Patient chosen() const
    {
        Patient p{s("张三"), s("13900000000"), s("2026-3-5-9-7-04711")};
        p.sex = 1;
        p.age = 52;
        p.marital = 2;
        p.ethnicGroup = s("回族");
        p.diagnosis = s("高血压");
        return p;
    }

    // Another patient is added first, so the one under edit is always record 2 of 数据1 and record 1
    // can be checked as untouched; the selected case number is what PatientEditor uses to find the
    // patient.
    void record(const Patient& p)
    {
        main_window_testing::addPatient({s("王五"), s("13700000000"), s("2026-1-1-8-0-01234")});
        main_window_testing::addPatient(p);
        globals::state().selected_case_number = p.caseNumber;
    }

private slots:
    void init()
    {
        // prepareGlobals() runs after both fixtures exist, so the globals are set up inside this
        // test's run directory.
        run_ = std::make_unique<RunDirectory>();
        fake_ = std::make_unique<FakeServices>();
        prepareGlobals();
    }

    void cleanup()
    {
        // Torn down in the reverse order of init().
        fake_.reset();
        run_.reset();
    }

    // Each rect is x, y, width, height; the test compares only the top-left corner and the width,
    // so the heights listed here are not checked.
    void inputsFollowTheirDesign_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<QString>("caption");
        const auto row = [](const char* name, QRect r, const char* caption) {
            QTest::newRow(name) << s(name) << r << s(caption);
        };
        row("编辑框_姓名", {184, 16, 232, 40}, "姓名");
        row("组合框_性别", {184, 72, 232, 36}, "性别");
        row("组合框_年龄", {184, 120, 232, 36}, "年龄");
        row("组合框_民族", {184, 168, 232, 36}, "民族");
        row("组合框_婚姻状况", {184, 216, 240, 36}, "婚姻状况");
        row("编辑框_手机号", {656, 16, 384, 40}, "手机号");
        row("编辑框_身份证号", {656, 64, 384, 40}, "身份证号");
        row("编辑框_家庭住址", {656, 112, 384, 40}, "家庭住址");
        row("编辑框_职业", {656, 160, 392, 40}, "职业");
    }

    void inputsFollowTheirDesign()
    {
        QFETCH(QString, name);
        QFETCH(QRect, rect);
        QFETCH(QString, caption);
        record(chosen());
        PatientEditor w;
        auto* input = child<QWidget>(&w, name);
        QVERIFY(input);
        QCOMPARE(input->pos(), rect.topLeft());
        QCOMPARE(input->width(), rect.width());
        // A combo box must carry the caption as its own accessible name; any other input is
        // checked through the accessibleName helper instead.
        if (qobject_cast<QComboBox*>(input))
            QCOMPARE(input->accessibleName(), caption);
        else
            QCOMPARE(accessibleName(input), caption);
        QCOMPARE(w.windowTitle(), QString());
        // The window's size is the client area left by a 1103 by 445 frame, not that frame size
        // itself.
        QCOMPARE(w.size(), ui::client_size_for_frame(QSize(1103, 445)));
    }

    void focusFollowsTheForm()
    {
        record(chosen());
        PatientEditor w;
        // Tab walks the nine inputs in form order and ends on the two buttons, confirm first and
        // cancel last.
        QCOMPARE(tabOrder(&w, child<QWidget>(&w, "编辑框_姓名")),
                 (QStringList{s("编辑框_姓名"), s("组合框_性别"), s("组合框_年龄"), s("组合框_民族"),
                              s("组合框_婚姻状况"), s("编辑框_手机号"), s("编辑框_身份证号"), s("编辑框_家庭住址"),
                              s("编辑框_职业"), s("按钮_确定修改"), s("按钮_取消")}));
    }

    void namedForAScreenReader()
    {
        record(chosen());
        PatientEditor w;
        // The title bar stays empty; a screen reader still names the window.
        QCOMPARE(w.windowTitle(), QString());
        QCOMPARE(accessibleRole(&w), QAccessible::Dialog);
        QCOMPARE(accessibleName(&w), s("修改患者信息"));
    }

    void showsThePatient()
    {
        record(chosen());
        PatientEditor w;
        QCOMPARE(child<QLineEdit>(&w, "编辑框_姓名")->text(), s("张三"));
        QCOMPARE(child<QComboBox>(&w, "组合框_性别")->currentText(), s("女"));
        // The age list holds 150 entries; saveWritesFieldsOneToNine shows that index i stands for
        // age i + 1, so the list runs from 1 to 150.
        QCOMPARE(child<QComboBox>(&w, "组合框_年龄")->count(), 150);
        QCOMPARE(child<QComboBox>(&w, "组合框_年龄")->currentText(), s("52"));
        QCOMPARE(child<QComboBox>(&w, "组合框_民族")->currentText(), s("回族"));
        QCOMPARE(child<QComboBox>(&w, "组合框_婚姻状况")->currentText(), s("离异"));
        QCOMPARE(child<QLineEdit>(&w, "编辑框_手机号")->text(), s("13900000000"));
        QCOMPARE(child<QLineEdit>(&w, "编辑框_身份证号")->text(), s("110101198001011234"));
        QCOMPARE(child<QPushButton>(&w, "按钮_确定修改")->geometry(), QRect(448, 272, 272, 96));
        QCOMPARE(child<QPushButton>(&w, "按钮_确定修改")->text(), s("确定修改"));
    }

    // Stored codes with no entry of their own: any sex other than 0 shows 女, age 0 shows no text
    // but is saved back as 0, an age above 150 shows and saves 150, and marital codes above 3 (4
    // and 9 here) show 其他.
    void storedValuesOutsideTheLists_data()
    {
        QTest::addColumn<int>("sex");
        QTest::addColumn<int>("age");
        QTest::addColumn<int>("marital");
        QTest::addColumn<QString>("sexShown");
        QTest::addColumn<QString>("ageShown");
        QTest::addColumn<QString>("maritalShown");
        QTest::addColumn<int>("ageSaved");
        QTest::newRow("ordinary") << 0 << 31 << 1 << s("男") << s("31") << s("已婚") << 31;
        QTest::newRow("any other sex is 女") << 2 << 1 << 0 << s("女") << s("1") << s("未婚") << 1;
        QTest::newRow("age 0 shows none") << 1 << 0 << 4 << s("女") << QString() << s("其他") << 0;
        QTest::newRow("age above 150") << 0 << 200 << 9 << s("男") << s("150") << s("其他") << 150;
        QTest::newRow("age 150") << 0 << 150 << 3 << s("男") << s("150") << s("丧偶") << 150;
        QTest::newRow("negative sex") << -1 << 45 << 2 << s("女") << s("45") << s("离异") << 45;
    }

    void storedValuesOutsideTheLists()
    {
        QFETCH(int, sex);
        QFETCH(int, age);
        QFETCH(int, marital);
        QFETCH(QString, sexShown);
        QFETCH(QString, ageShown);
        QFETCH(QString, maritalShown);
        QFETCH(int, ageSaved);
        Patient p = chosen();
        p.sex = sex;
        p.age = age;
        p.marital = marital;
        record(p);
        PatientEditor w;
        QCOMPARE(child<QComboBox>(&w, "组合框_性别")->currentText(), sexShown);
        QCOMPARE(child<QComboBox>(&w, "组合框_年龄")->currentText(), ageShown);
        QCOMPARE(child<QComboBox>(&w, "组合框_婚姻状况")->currentText(), maritalShown);
        // Called directly rather than through the button, so the values shown are saved as they
        // stand.
        w.save_patient_changes();
        const QVariantList saved = readRecord(s("数据1"), 2);
        QCOMPARE(saved.at(2).toInt(), ageSaved);
        // Sex is written back from what is shown, so the stored codes 2 and -1 both come back as 1
        // and the original code is lost.
        QCOMPARE(saved.at(1).toInt(), sexShown == s("女") ? 1 : 0);
    }

    void saveWritesFieldsOneToNine()
    {
        record(chosen());
        PatientEditor w;
        child<QLineEdit>(&w, "编辑框_姓名")->setText(s("张三丰"));
        child<QComboBox>(&w, "组合框_性别")->setCurrentIndex(0);
        // Index 99 is age 100, which is the third field expected below.
        child<QComboBox>(&w, "组合框_年龄")->setCurrentIndex(99);
        // The ethnic group box is editable, so text that is typed in is saved even if it is not
        // one of the list's entries.
        child<QComboBox>(&w, "组合框_民族")->setEditText(s("满族"));
        child<QComboBox>(&w, "组合框_婚姻状况")->setCurrentIndex(1);
        // No field is checked for emptiness.
        child<QLineEdit>(&w, "编辑框_手机号")->clear();
        child<QLineEdit>(&w, "编辑框_身份证号")->setText(s("X1"));
        child<QLineEdit>(&w, "编辑框_家庭住址")->setText(s("上海市"));
        child<QLineEdit>(&w, "编辑框_职业")->setText(s("医生"));
        auto* save = child<QPushButton>(&w, "按钮_确定修改");
        w.show();
        save->setFocus();
        // Return on the focused confirm button runs the save, the same path a click takes.
        QTest::keyClick(save, Qt::Key_Return);

        // Fields 1 to 9 take the edited values, with an empty phone number saved as an empty
        // string; fields 10 and 11, the case number and the diagnosis, keep what was stored.
        QCOMPARE(readRecord(s("数据1"), 2),
                 (QVariantList{s("张三丰"), 0, 100, s("满族"), 1, QString(), s("X1"), s("上海市"), s("医生"),
                               s("2026-3-5-9-7-04711"), s("高血压")}));
        // The other patient is untouched.
        QCOMPARE(readRecord(s("数据1"), 1).at(0).toString(), s("王五"));
        // Exactly one message, the success notice, is shown, and the editor is hidden afterwards.
        QCOMPARE(fake_->messages.size(), 1);
        QCOMPARE(fake_->messages.first().text, s("患者基本信息修改成功！"));
        QCOMPARE(fake_->messages.first().title, s("恭喜"));
        QVERIFY(!w.isVisible());
    }

    void idCardTakesTwentyBytes()
    {
        record(chosen());
        PatientEditor w;
        auto* idCard = child<QLineEdit>(&w, "编辑框_身份证号");
        idCard->clear();
        idCard->setFocus();
        // Twenty-five presses of the key 7; these ASCII digits take one byte each, so the
        // twenty-byte limit stops the text at twenty characters.
        for (int i = 0; i < 25; ++i)
            QTest::keyClick(idCard, Qt::Key_7);
        QCOMPARE(idCard->text().size(), 20);
    }

    void cancelAndEscapeWriteNothing_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("取消") << false;
        QTest::newRow("Esc") << true;
    }

    void cancelAndEscapeWriteNothing()
    {
        QFETCH(bool, escape);
        record(chosen());
        PatientEditor w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        child<QLineEdit>(&w, "编辑框_姓名")->setText(s("改了"));
        // Esc goes to the name field, while cancel is reached by Return on the focused cancel
        // button.
        QWidget* target = escape ? child<QWidget>(&w, "编辑框_姓名") : child<QWidget>(&w, "按钮_取消");
        target->setFocus();
        QTest::keyClick(target, escape ? Qt::Key_Escape : Qt::Key_Return);
        QVERIFY(!w.isVisible());
        // The name edited to 改了 was never written, so record 2 still holds 张三.
        QCOMPARE(readRecord(s("数据1"), 2).at(0).toString(), s("张三"));
        QVERIFY(fake_->messages.isEmpty());
    }

    // The case number is changed after the editor was built, so the patient that was shown can no
    // longer be found when saving.
    void lostPatientEndsTheSave()
    {
        record(chosen());
        PatientEditor w;
        globals::state().selected_case_number = s("gone");
        // The save ends the program by throwing ProgramExit, after showing a single error message
        // and before writing anything.
        QVERIFY_THROWS_EXCEPTION(ProgramExit, w.save_patient_changes());
        QCOMPARE(fake_->messages.size(), 1);
        QCOMPARE(fake_->messages.first().text, s("无法修改个人信息，因为无法将数据库指针移动至修改的字段。"));
        QCOMPARE(fake_->messages.first().icon, ui::Icon::Error);
        QCOMPARE(readRecord(s("数据1"), 2).at(0).toString(), s("张三"));
    }
};

QTEST_MAIN(TestPatientEditor)
#include "test_patient_editor.moc"
