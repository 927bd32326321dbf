// 窗口_编辑病例: the visit loaded into the window, the round trip of a save,
// the date and physician kept when untouched, the first physician when the
// recorded one is gone, ages above 120, and the save after a phrase
// database was made current.
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>

#include "records/case_editor.h"
#include "records/record_form.h"
#include "records/record_tables.h"
#include "records_fixture.h"
#include "ui/controls.h"

using namespace records_testing;

// Each test builds the patients and visits it needs through recordVisits; init adds only the two
// physicians.
class TestCaseEditor : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<RunDirectory> run_;
    std::unique_ptr<FakeServices> fake_;
    // Counts calls of the callback handed to each editor. A save must call it once; cancel, Esc
    // and a failed save must not call it.
    int caseTextShown_ = 0;
    const QString caseNumber_ = s("2026-3-5-9-7-04711");
    // The edited visit's time, 16:45, which the hour and minute drop-downs must show. The earlier
    // visit is 30 days before it.
    const QDateTime visited_ = QDateTime(QDate(2025, 6, 9), QTime(16, 45, 0));

    // Two visits of the patient; the second is the one edited, 数据1
    // standing at the patient as the case view leaves it.
    void recordVisits(const QString& physician, int age)
    {
        // 张三 is added second, so he is record 2 of 数据1 and the patient the editor opens on.
        main_window_testing::addPatient({s("王五"), s("13700000000"), s("2026-1-1-8-0-01234")});
        Patient p{s("张三"), s("13900000000"), caseNumber_};
        p.diagnosis = s("感冒");
        main_window_testing::addPatient(p);
        QVERIFY(recorddb::db_set_current_database(s("数据2")));
        QVERIFY(recorddb::db_add_record(visitValues(caseNumber_, s("张医生"), visited_.addDays(-30), 40)));
        // This second visit, with the physician and age under test, is record 2 of 数据2, the one
        // edited_case_record names.
        QVERIFY(recorddb::db_add_record(visitValues(caseNumber_, physician, visited_, age)));
        globals::state().edited_case_record = 2;
        globals::state().selected_case_number = caseNumber_;
        // 数据1 is left current at the patient, as the case view leaves it before opening the
        // editor.
        QVERIFY(recorddb::db_set_current_database(s("数据1")));
        QVERIFY(recorddb::db_go_to(2));
    }

    std::unique_ptr<CaseEditor> editor()
    {
        return std::make_unique<CaseEditor>([this] { ++caseTextShown_; });
    }

private slots:
    void init()
    {
        run_ = std::make_unique<RunDirectory>();
        fake_ = std::make_unique<FakeServices>();
        prepareGlobals();
        caseTextShown_ = 0;
        // Added as 李医生 then 张医生, so index 0 and the fallback physician is 李医生, and 张医生 is not
        // first.
        addPhysician(s("李医生"));
        addPhysician(s("张医生"));
    }

    void cleanup()
    {
        fake_.reset();
        run_.reset();
    }

    // Compared with the add window: narrower boxes, a 治疗原则 box, the caption 处方/处置, and an age
    // drop-down.
    void inputsFollowTheirDesign_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<QString>("caption");
        const auto row = [](const char* name, QRect r, const char* caption) {
            QTest::newRow(name) << s(name) << r << s(caption);
        };
        row("编辑框_诊疗号", {128, 16, 280, 40}, "诊疗号");
        row("组合框_诊疗医师", {552, 16, 152, 36}, "诊疗医师");
        row("编辑框_主诉", {120, 80, 528, 64}, "主诉");
        row("编辑框_诊断", {120, 368, 528, 64}, "诊断");
        row("编辑框_治疗原则", {888, 8, 528, 64}, "治疗原则");
        row("编辑框_处方", {888, 80, 528, 64}, "处方/处置");
        row("编辑框_备注", {888, 224, 528, 64}, "备注");
        row("日期框_就诊时间", {880, 304, 248, 40}, "就诊日期");
        row("组合框_小时", {1144, 304, 104, 20}, "小时");
        row("组合框_分钟", {1296, 304, 104, 20}, "分钟");
        row("组合框_年龄", {880, 360, 248, 36}, "年龄");
    }

    void inputsFollowTheirDesign()
    {
        QFETCH(QString, name);
        QFETCH(QRect, rect);
        QFETCH(QString, caption);
        recordVisits(s("张医生"), 40);
        auto w = editor();
        auto* input = child<QWidget>(w.get(), name);
        QVERIFY(input);
        QCOMPARE(input->pos(), rect.topLeft());
        QCOMPARE(input->width(), rect.width());
        if (qobject_cast<QComboBox*>(input))
            QCOMPARE(input->accessibleName(), caption);
        else
            QCOMPARE(accessibleName(input), caption);
        QCOMPARE(w->size(), ui::client_size_for_frame(QSize(1455, 643)));
        QCOMPARE(child<QPushButton>(w.get(), "按钮_确定添加")->geometry(), QRect(792, 496, 272, 96));
        QCOMPARE(child<QPushButton>(w.get(), "按钮_取消")->geometry(), QRect(1160, 496, 272, 96));
    }

    void focusFollowsTheForm()
    {
        recordVisits(s("张医生"), 40);
        auto w = editor();
        // Seventeen stops: the add window's sixteen plus the age drop-down before the buttons.
        QCOMPARE(tabOrder(w.get(), child<QWidget>(w.get(), "编辑框_诊疗号")),
                 (QStringList{s("编辑框_诊疗号"), s("组合框_诊疗医师"), s("编辑框_主诉"), s("编辑框_现病史"),
                              s("编辑框_体格检查"), s("编辑框_既往史"), s("编辑框_诊断"), s("编辑框_治疗原则"),
                              s("编辑框_处方"), s("编辑框_医生批注"), s("编辑框_备注"), s("日期框_就诊时间"),
                              s("组合框_小时"), s("组合框_分钟"), s("组合框_年龄"), s("按钮_确定添加"),
                              s("按钮_取消")}));
    }

    void loadsTheVisit()
    {
        recordVisits(s("张医生"), 40);
        auto w = editor();
        QCOMPARE(w->windowTitle(), s("编辑张三病例"));
        const QVariantList visit = visitValues(caseNumber_, s("张医生"), visited_, 40);
        // The boxes line up with the first fields of visitValues, so box i shows field i+1 of the
        // stored visit.
        const QStringList boxes = records::visit_boxes(false);
        for (int i = 0; i < boxes.size(); ++i)
            QCOMPARE(records::box_text(w.get(), boxes.at(i)), visit.at(i).toString());
        auto* age = child<QComboBox>(w.get(), "组合框_年龄");
        // The age drop-down has 120 entries; see ageAbove120 for stored values beyond them.
        QCOMPARE(age->count(), 120);
        QCOMPARE(age->currentText(), s("40"));
        QCOMPARE(child<QDateEdit>(w.get(), "日期框_就诊时间")->date(), visited_.date());
        QCOMPARE(child<QComboBox>(w.get(), "组合框_小时")->currentText(), s("16"));
        QCOMPARE(child<QComboBox>(w.get(), "组合框_分钟")->currentText(), s("45"));
        QCOMPARE(child<QComboBox>(w.get(), "组合框_诊疗医师")->currentText(), s("张医生"));
        QCOMPARE(child<QTextEdit>(w.get(), "编辑框_主诉")->font().pointSize(), 21);
    }

    void untouchedSaveKeepsTheVisit()
    {
        recordVisits(s("张医生"), 40);
        const QVariantList before = readRecord(s("数据2"), 2);
        // readRecord left 数据2 current, so 数据1 is put back at the patient before the editor is
        // built.
        recorddb::db_set_current_database(s("数据1"));
        recorddb::db_go_to(2);
        auto w = editor();
        auto* save = child<QPushButton>(w.get(), "按钮_确定添加");
        w->show();
        save->setFocus();
        QTest::keyClick(save, Qt::Key_Return);
        // Saving without touching anything leaves every field as it was, the date, time and
        // physician included.
        QCOMPARE(readRecord(s("数据2"), 2), before);
        QCOMPARE(fake_->messages.size(), 1);
        QCOMPARE(fake_->messages.first().text, s("编辑成功！"));
        QCOMPARE(fake_->messages.first().title, s("恭喜"));
        QCOMPARE(caseTextShown_, 1);
        QVERIFY(!w->isVisible());
    }

    void editorRoundTrip()
    {
        recordVisits(s("张医生"), 40);
        auto w = editor();
        const QStringList boxes = records::visit_boxes(false);
        for (int i = 0; i < boxes.size(); ++i)
            records::set_box_text(w.get(), boxes.at(i), s("改%1").arg(i + 1));
        child<QComboBox>(w.get(), "组合框_诊疗医师")->setCurrentIndex(0);
        // Index 119 saves age 120, so entry i holds age i+1. Index 7 and index 3 give 07:03 on the
        // leap day.
        child<QComboBox>(w.get(), "组合框_年龄")->setCurrentIndex(119);
        child<QDateEdit>(w.get(), "日期框_就诊时间")->setDate(QDate(2024, 2, 29));
        child<QComboBox>(w.get(), "组合框_小时")->setCurrentIndex(7);
        child<QComboBox>(w.get(), "组合框_分钟")->setCurrentIndex(3);
        w->save_case_changes();
        QVariantList expected;
        for (int i = 0; i < boxes.size(); ++i)
            expected << s("改%1").arg(i + 1);
        expected << s("李医生") << QDateTime(QDate(2024, 2, 29), QTime(7, 3, 0)) << caseNumber_ << 120;
        QCOMPARE(readRecord(s("数据2"), 2), expected);
        // The other visit and the patient's 整段 are untouched.
        QCOMPARE(readRecord(s("数据2"), 1).at(5).toString(), s("感冒"));
        QCOMPARE(readRecord(s("数据1"), 2).at(10).toString(), s("感冒"));
        // Still two visits: the save changes record 2 in place and adds none.
        QCOMPARE(recordCount(s("数据2")), 2);

        // What was saved loads again as saved.
        recorddb::db_set_current_database(s("数据1"));
        recorddb::db_go_to(2);
        auto again = editor();
        for (int i = 0; i < boxes.size(); ++i)
            QCOMPARE(records::box_text(again.get(), boxes.at(i)), expected.at(i).toString());
        QCOMPARE(child<QComboBox>(again.get(), "组合框_小时")->currentText(), s("7"));
        QCOMPARE(child<QComboBox>(again.get(), "组合框_分钟")->currentText(), s("3"));
    }

    void gonePhysicianBecomesTheFirst()
    {
        recordVisits(s("已离职医生"), 40);
        auto w = editor();
        // A recorded physician missing from 数据3 shows as index 0, and the save writes that
        // physician, 李医生, into field 11.
        QCOMPARE(child<QComboBox>(w.get(), "组合框_诊疗医师")->currentIndex(), 0);
        w->save_case_changes();
        QCOMPARE(readRecord(s("数据2"), 2).at(10).toString(), s("李医生"));
    }

    void ageAbove120_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("saved");
        // Stored ages of 121 and 150 show as 120 and are saved back as 120. Age 0 shows no text
        // and stays 0.
        QTest::newRow("120") << 120 << s("120") << 120;
        QTest::newRow("121") << 121 << s("120") << 120;
        QTest::newRow("150") << 150 << s("120") << 120;
        QTest::newRow("0") << 0 << QString() << 0;
    }

    void ageAbove120()
    {
        QFETCH(int, stored);
        QFETCH(QString, shown);
        QFETCH(int, saved);
        recordVisits(s("张医生"), stored);
        auto w = editor();
        QCOMPARE(child<QComboBox>(w.get(), "组合框_年龄")->currentText(), shown);
        w->save_case_changes();
        // Index 13 is field 14, the age.
        QCOMPARE(readRecord(s("数据2"), 2).at(13).toInt(), saved);
    }

    void saveAfterAPhraseDatabaseWasMadeCurrent()
    {
        recordVisits(s("张医生"), 40);
        auto w = editor();
        records::set_box_text(w.get(), s("编辑框_诊断"), s("支气管炎"));
        // As the picker leaves it.
        QVERIFY(recorddb::db_set_current_database(s("数据8")));
        w->save_case_changes();
        QCOMPARE(readRecord(s("数据2"), 2).at(5).toString(), s("支气管炎"));
        QCOMPARE(recordCount(s("数据8")), 0);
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
        recordVisits(s("张医生"), 40);
        auto w = editor();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        records::set_box_text(w.get(), s("编辑框_主诉"), s("改了"));
        QWidget* target = escape ? child<QWidget>(w.get(), "编辑框_诊疗号") : child<QWidget>(w.get(), "按钮_取消");
        target->setFocus();
        QTest::keyClick(target, escape ? Qt::Key_Escape : Qt::Key_Return);
        QVERIFY(!w->isVisible());
        // Field 2, the complaint, keeps the visitValues text, and the callback is not called.
        QCOMPARE(readRecord(s("数据2"), 2).at(1).toString(), s("头痛"));
        QCOMPARE(caseTextShown_, 0);
    }

    void failedModifyEndsTheProgram()
    {
        recordVisits(s("张医生"), 40);
        auto w = editor();
        // The visit gone from under the window.
        QVERIFY(recorddb::db_set_current_database(s("数据2")));
        // Every visit is removed after the editor has loaded, so the save finds nothing to change.
        QVERIFY(recorddb::db_clear());
        QVERIFY_THROWS_EXCEPTION(ProgramExit, w->save_case_changes());
        // last, not first, so that any message shown before the failure is allowed.
        QCOMPARE(fake_->messages.last().text, s("编辑失败。"));
        QCOMPARE(fake_->messages.last().icon, ui::Icon::Error);
        QCOMPARE(caseTextShown_, 0);
    }
};

QTEST_MAIN(TestCaseEditor)
#include "test_case_editor.moc"
