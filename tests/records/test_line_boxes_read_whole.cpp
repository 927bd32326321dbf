// Every one-line box of the main program's windows, filled as the doctor
// meets it, reports its text to a screen reader in one whole run of
// attributes: at an empty run Orca leaves out the last character, and a
// doctor checking a phone number by ear hears a wrong number.
#include <QComboBox>
#include <QLineEdit>

#include <functional>
#include <initializer_list>
#include <utility>

#include "backup/database_window.h"
#include "main_window.h"
#include "physician_window.h"
#include "records/new_patient_window.h"
#include "records/patient_editor.h"
#include "line_box_access.h"
#include "records_fixture.h"
#include "ui/controls.h"

using namespace records_testing;

namespace {

// Where the box's text is not reported whole from every offset; empty when
// it is.  An empty box reports no run at all, and proves nothing.
QString notReadWhole(QLineEdit* box)
{
    if (box->text().isEmpty())
        return QStringLiteral("empty box");
    return testing_support::notReadWhole(box);
}

std::unique_ptr<QWidget> openWindow(const QString& window)
{
    if (window == s("修改患者信息"))
        return std::make_unique<PatientEditor>();
    if (window == s("新建病例"))
        return std::make_unique<NewPatientWindow>();
    if (window == s("医师管理"))
        return std::make_unique<PhysicianWindow>();
    if (window == s("数据库管理"))
        return std::make_unique<DatabaseWindow>();
    return std::make_unique<MainWindow>();
}

}  // namespace

class TestLineBoxesReadWhole : public QObject {
    Q_OBJECT

    std::unique_ptr<RecordsRun> run_;

private slots:
    void init()
    {
        run_ = std::make_unique<RecordsRun>();
        Patient patient{s("李四"), s("13912345678"), s("2026-12-17-9-8-054321")};
        main_window_testing::addPatient(patient);
        globals::state().selected_case_number = patient.caseNumber;
    }

    void cleanup() { run_.reset(); }

    // A box filled by its window is read as the window filled it; a box the
    // doctor fills is given the text.
    void oneLineBoxesOfTheWindowsAreReadWhole_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("heard");
        using Boxes = std::initializer_list<std::pair<const char*, const char*>>;
        const auto rows = [](const char* window, Boxes boxes, bool doctorTypes) {
            for (const auto& [box, text] : boxes)
                QTest::newRow(qPrintable(s(window) + QLatin1Char(' ') + s(box)))
                    << s(window) << s(box) << (doctorTypes ? s(text) : QString()) << s(text);
        };
        // The box, and what its window fills it with.
        const auto filled = [&rows](const char* window, Boxes boxes) { rows(window, boxes, false); };
        // The box, and the text the doctor gives it.
        const auto typed = [&rows](const char* window, Boxes boxes) { rows(window, boxes, true); };
        filled("修改患者信息", {{"编辑框_姓名", "李四"},
                                {"编辑框_手机号", "13912345678"},
                                {"编辑框_身份证号", "110101198001011234"},
                                {"编辑框_家庭住址", "北京市东城区东华门街道1号"},
                                {"编辑框_职业", "教师"},
                                {"组合框_民族", "汉族"}});
        typed("新建病例", {{"编辑框_姓名", "王五"}, {"编辑框_手机号", "13912345678"}, {"编辑框_诊疗号", "A7"}});
        typed("主界面", {{"编辑框_搜索", "13900000000"}});
        filled("医师管理", {{"编辑框_工号", "01"}});
        typed("医师管理", {{"编辑框_手机号", "13912345678"}});
        typed("数据库管理", {{"编辑框_自动备份目录", "/home/医生/病例备份"}});
    }

    void oneLineBoxesOfTheWindowsAreReadWhole()
    {
        QFETCH(QString, window);
        QFETCH(QString, box);
        QFETCH(QString, typed);
        QFETCH(QString, heard);
        std::unique_ptr<QWidget> w = openWindow(window);
        QWidget* control = w->findChild<QWidget*>(box);
        QVERIFY2(control, qPrintable(box));
        auto* combo = qobject_cast<QComboBox*>(control);
        QLineEdit* line = combo ? combo->lineEdit() : qobject_cast<QLineEdit*>(control);
        QVERIFY(line);
        if (!typed.isEmpty())
            line->setText(typed);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QCOMPARE(line->text(), heard);
        QCOMPARE(notReadWhole(line), QString());
        QCOMPARE(QAccessible::queryAccessibleInterface(line)->text(QAccessible::Value), heard);
    }
};

QTEST_MAIN(TestLineBoxesReadWhole)
#include "test_line_boxes_read_whole.moc"
