// A whole new patient with a first visit entered from the main window by key
// events alone (a quick phrase picked on the way), then found in the patient
// list by the phone number.
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTextEdit>
#include <QAbstractItemModel>

#include "databases.h"
#include "main_window.h"
#include "patient_list.h"
#include "ui/text_table.h"
#include "records/new_patient_window.h"
#include "records/phrase_picker.h"
#include "records_fixture.h"

using namespace records_testing;

namespace {

// The object name of the input that has the focus (the editable drop-down
// takes it in its edit line).
QString focusName()
{
    QWidget* w = QApplication::focusWidget();
    while (w && w->objectName().isEmpty())
        w = w->parentWidget();
    return w ? w->objectName() : QString();
}

void tab()
{
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
}

void key(Qt::Key k)
{
    QTest::keyClick(QApplication::focusWidget(), k);
}

}  // namespace

class TestRecordsKeyboard : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<RunDirectory> run_;
    std::unique_ptr<FakeServices> fake_;
    std::unique_ptr<MainWindow> window_;

    // Tab until the named control has the focus; false when it never does.
    static bool tabTo(const QString& name)
    {
        for (int i = 0; i < 40; ++i) {
            if (focusName() == name)
                return true;
            tab();
        }
        return false;
    }

private slots:
    void init()
    {
        run_ = std::make_unique<RunDirectory>();
        fake_ = std::make_unique<FakeServices>();
        prepareGlobals();
        addPhysician(s("张医生"));
        addPhysician(s("李医生"));
        main_window_testing::addPatient({s("王五"), s("13700000000"), s("2026-1-1-8-0-01234")});
        QVERIFY(recorddb::db_set_current_database(databases::phrase_alias(1)));
        QVERIFY(recorddb::db_add_record({1, 0, s("发热")}));
        QVERIFY(recorddb::db_add_record({2, 0, s("咳嗽")}));
        // The set-up tick is run by the test, not by a real timer.
        NewPatientWindow::start_setup_timer() = [](QTimer&) {};
        window_ = std::make_unique<MainWindow>();
        fill_patient_list();
        window_->show();
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    }

    void cleanup()
    {
        NewPatientWindow::start_setup_timer() = [](QTimer& timer) { timer.start(); };
        window_.reset();
        fake_.reset();
        run_.reset();
    }

    void newPatientByKeyboardAlone()
    {
        fake_->randomAnswers.enqueue(24680);
        QVERIFY(tabTo(s("按钮_新建病例")));

        QStringList visited;
        QDate chosenDate;
        bool windowSeen = false;
        onNextModal([&](QWidget* modal) {
            auto* w = dynamic_cast<NewPatientWindow*>(modal);
            if (!w)
                return;
            windowSeen = true;
            // Keys go to the active window: wait until the desktop has
            // activated the new one.
            QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(w));
            w->init_new_patient_window();  // the set-up timer's tick
            const auto step = [&visited](const char* expected) {
                visited << focusName();
                QCOMPARE(focusName(), s(expected));
            };
            step("编辑框_姓名");
            commit(QApplication::focusWidget(), s("李四"));
            tab();
            step("组合框_性别");
            key(Qt::Key_Down);  // 女
            tab();
            step("组合框_年龄");
            tab();
            step("组合框_民族");
            tab();
            step("组合框_婚姻状况");
            key(Qt::Key_Down);  // 已婚
            tab();
            step("编辑框_手机号");
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("13612345678"));
            tab();
            step("编辑框_身份证号");
            tab();
            step("编辑框_家庭住址");
            tab();
            step("编辑框_职业");
            commit(QApplication::focusWidget(), s("工人"));
            tab();
            step("编辑框_诊疗号");
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("K-1"));
            tab();
            step("组合框_诊疗医师");
            key(Qt::Key_Down);  // 李医生
            tab();
            step("编辑框_主诉");
            // The context-menu key opens the picker; inside it the keyboard
            // chooses the region, the phrase and the button.
            onNextModal([](QWidget* modal) {
                if (!dynamic_cast<PhrasePicker*>(modal))
                    return;
                QTRY_COMPARE(QApplication::activeWindow(), modal);
                tab();
                QCOMPARE(focusName(), s("树型框_部位"));
                key(Qt::Key_Return);  // on to the list
                QCOMPARE(focusName(), s("列表框_短语"));
                key(Qt::Key_Down);  // 咳嗽
                key(Qt::Key_Return);
                tab();
                QCOMPARE(focusName(), s("按钮_确定"));
                key(Qt::Key_Return);
                if (modal->isVisible())
                    modal->close();
            });
            key(Qt::Key_Menu);
            QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(w));
            QCOMPARE(focusName(), s("编辑框_主诉"));
            commit(QApplication::focusWidget(), s("两天"));
            tab();
            step("编辑框_现病史");
            tab();
            step("编辑框_体格检查");
            tab();
            step("编辑框_既往史");
            tab();
            step("编辑框_诊断");
            commit(QApplication::focusWidget(), s("上呼吸道感染"));
            tab();
            step("编辑框_治疗原则");
            tab();
            step("编辑框_处方");
            tab();
            step("编辑框_医生批注");
            tab();
            step("编辑框_备注");
            tab();
            step("日期框_就诊时间");
            auto* date = qobject_cast<QDateEdit*>(QApplication::focusWidget());
            QVERIFY(date);
            const QDate before = date->date();
            key(Qt::Key_Down);
            QVERIFY(date->date() < before);
            chosenDate = date->date();
            tab();
            step("组合框_小时");
            key(Qt::Key_Down);  // 10
            tab();
            step("组合框_分钟");
            key(Qt::Key_Up);  // 6
            tab();
            step("按钮_确定添加");
            key(Qt::Key_Return);
            if (modal->isVisible())
                modal->close();
        });
        key(Qt::Key_Return);
        QVERIFY(windowSeen);
        QCOMPARE(visited.size(), 24);

        QCOMPARE(fake_->messages.size(), 1);
        QCOMPARE(fake_->messages.first().text, s("患者病例添加成功！"));
        QCOMPARE(fake_->sounds.size(), 2);  // the phrase added, the patient added

        const QString caseNumber = s("2026-3-5-9-7-024680");
        QCOMPARE(readRecord(s("数据1"), 2),
                 (QVariantList{s("李四"), 1, 31, s("汉族"), 1, s("13612345678"), QString(), QString(), s("工人"),
                               caseNumber, s("上呼吸道感染")}));
        const QVariantList visit = readRecord(s("数据2"), 1);
        QCOMPARE(visit.at(0).toString(), s("K-1"));
        QCOMPARE(visit.at(1).toString(), s("咳嗽两天"));
        QCOMPARE(visit.at(10).toString(), s("李医生"));
        QCOMPARE(visit.at(11).toDateTime(), QDateTime(chosenDate, QTime(10, 6, 0)));
        QCOMPARE(visit.at(12).toString(), caseNumber);

        // The keyboard is back on the button that opened the window.
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(window_.get()));
        QCOMPARE(focusName(), s("按钮_新建病例"));
        // Found in the list by the phone number, by keyboard again.
        QVERIFY(tabTo(s("编辑框_搜索")));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("13612345678"));
        key(Qt::Key_Return);
        const QAbstractItemModel* list = window_->patient_list()->model();
        QCOMPARE(list->rowCount(), 1);
        QCOMPARE(list->index(0, patient_column::name).data().toString(), s("李四"));
        QCOMPARE(list->index(0, patient_column::case_number).data().toString(), caseNumber);
        QCOMPARE(list->index(0, patient_column::diagnosis).data().toString(), s("上呼吸道感染"));
    }
};

QTEST_MAIN(TestRecordsKeyboard)
#include "test_records_keyboard.moc"
