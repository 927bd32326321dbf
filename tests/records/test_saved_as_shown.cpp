// What a window accepts is what it saves.  Every box in front of a record
// field (or a settings value) that keeps fewer bytes than the toolkit's box
// would take stops where the field stops, counting GBK bytes as the field
// does and never taking half a character; text typed, committed or pasted
// past it and then saved is stored exactly as the box shows it.  And a visit
// time that daylight saving skipped is stored as a time, not empty.
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTextEdit>

#include <cstdlib>
#include <ctime>

#include "databases.h"
#include "physician_window.h"
#include "print_content_window.h"
#include "profile/profile.h"
#include "records/add_case_window.h"
#include "records/case_editor.h"
#include "records/new_patient_window.h"
#include "records/patient_editor.h"
#include "records/record_form.h"
#include "records_fixture.h"
#include "settings_library.h"
#include "text/gbk.h"

using namespace records_testing;

namespace {

enum class Window { NewPatient, PatientEditor, AddCase, CaseEditor, Physician, PrintContent };

const QString kCaseNumber = QStringLiteral("2026-3-5-9-7-04711");

// Where a box's text is kept: a field of a record database, or a value of
// the settings file.
struct Keeper {
    QString alias;  // empty: the settings file
    int field = 0;
    QString key;
};

// A box whose field keeps less than the toolkit's box would take: its
// window, where its text is kept, and the bytes kept there.
struct BoxLimit {
    Window window = Window::NewPatient;
    QString box;
    Keeper keeper;
    int bytes = 0;
};

// A visit time the clocks skipped in a time zone, and the time it is
// stored as: the moment the clocks went on to.
struct SkippedTime {
    QByteArray zone;
    QDate date;
    int hour = 0;
    int minute = 0;
    QDateTime stored;
};

// The box's edit line: a one-line box itself, or an editable drop-down's.
QLineEdit* lineOf(QWidget* box)
{
    if (auto* combo = qobject_cast<QComboBox*>(box))
        return combo->lineEdit();
    return qobject_cast<QLineEdit*>(box);
}

QString shownText(QWidget* box)
{
    if (auto* rich = qobject_cast<QTextEdit*>(box))
        return rich->toPlainText();
    return lineOf(box)->text();
}

void setShownText(QWidget* box, const QString& text)
{
    if (auto* rich = qobject_cast<QTextEdit*>(box))
        rich->setPlainText(text);
    else
        lineOf(box)->setText(text);
}

// The receiver of keys and input-method commits.
QWidget* inputOf(QWidget* box)
{
    if (auto* rich = qobject_cast<QTextEdit*>(box))
        return rich;
    return lineOf(box);
}

void moveToEnd(QWidget* box)
{
    if (auto* rich = qobject_cast<QTextEdit*>(box))
        rich->moveCursor(QTextCursor::End);
    else
        lineOf(box)->end(false);
}

// Text of the given GBK length, Chinese as far as it goes.
QString textOfBytes(int bytes)
{
    return QString(bytes / 2, QChar(0x5F20)) + QString(bytes % 2, QLatin1Char('x'));
}

}  // namespace

Q_DECLARE_METATYPE(BoxLimit)
Q_DECLARE_METATYPE(SkippedTime)

class TestSavedAsShown : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<RecordsRun> run_;
    std::unique_ptr<QTemporaryDir> settingsDir_;
    QByteArray savedTz_;
    bool hadTz_ = false;

    // Every window whose boxes are tested, opened as its caller opens it:
    // the patient 张三 with one visit is chosen in the main list and shown in
    // the case view.
    std::unique_ptr<QDialog> open(Window which)
    {
        switch (which) {
        case Window::NewPatient: {
            auto w = readyNewPatientWindow();
            child<QLineEdit>(w.get(), "编辑框_姓名")->setText(s("李四"));
            child<QLineEdit>(w.get(), "编辑框_手机号")->setText(s("13800000001"));
            return w;
        }
        case Window::PatientEditor:
            return std::make_unique<PatientEditor>();
        case Window::AddCase: {
            auto w = std::make_unique<AddCaseWindow>();
            records::set_box_text(w.get(), s("编辑框_主诉"), s("头痛"));
            return w;
        }
        case Window::CaseEditor:
            return openCaseEditor();
        case Window::Physician: {
            auto w = std::make_unique<PhysicianWindow>();
            child<QLineEdit>(w.get(), "编辑框_姓名")->setText(s("王医生"));
            child<QLineEdit>(w.get(), "编辑框_手机号")->setText(s("13800000002"));
            return w;
        }
        case Window::PrintContent:
            return std::make_unique<PrintContentWindow>();
        }
        return nullptr;
    }

    void save(Window which, QDialog* w)
    {
        switch (which) {
        case Window::NewPatient: static_cast<NewPatientWindow*>(w)->add_patient_with_first_case(); break;
        case Window::PatientEditor: static_cast<PatientEditor*>(w)->save_patient_changes(); break;
        case Window::AddCase: static_cast<AddCaseWindow*>(w)->add_case_record(); break;
        case Window::CaseEditor: static_cast<CaseEditor*>(w)->save_case_changes(); break;
        case Window::Physician: static_cast<PhysicianWindow*>(w)->add_physician(); break;
        case Window::PrintContent: static_cast<PrintContentWindow*>(w)->save_print_content_settings(); break;
        }
    }

    // The record a window writes: the new one, or the one it rewrites.
    static int writtenRecord(Window which, const QString& alias)
    {
        if (which == Window::PatientEditor || which == Window::CaseEditor)
            return 1;
        return recordCount(alias);
    }

    QVariant stored(Window which, const Keeper& keeper)
    {
        if (keeper.alias.isEmpty())
            return profile::read_ini_value(settings_library::state().library_ini_path, s("打印内容"), keeper.key);
        const int record = writtenRecord(which, keeper.alias);
        if (!recorddb::db_set_current_database(keeper.alias) || !recorddb::db_go_to(record))
            return {};
        return recorddb::db_read(keeper.field);
    }

    static int keptBytes(const Keeper& keeper)
    {
        if (keeper.alias.isEmpty())
            return profile::kValueBytes;
        return databases::by_alias(keeper.alias).fields.at(keeper.field - 1).length;
    }

    void useTimeZone(const char* zone)
    {
        qputenv("TZ", zone);
        tzset();
    }

private slots:
    void initTestCase()
    {
        hadTz_ = qEnvironmentVariableIsSet("TZ");
        savedTz_ = qgetenv("TZ");
    }

    void init()
    {
        run_ = std::make_unique<RecordsRun>();
        chooseVisitedPatient(kCaseNumber);
        addPhysician(s("李医生"));
        settingsDir_ = std::make_unique<QTemporaryDir>();
        settings_library::state().library_ini_path = settingsDir_->filePath(s("qm_setting.ini"));
    }

    void cleanup()
    {
        if (hadTz_)
            qputenv("TZ", savedTz_);
        else
            qunsetenv("TZ");
        tzset();
        settingsDir_.reset();
        run_.reset();
    }

    // --- box limits -------------------------------------------------------

    // Every box of every window whose field keeps less than the toolkit's
    // box would take (a one-line box 32,767 characters, a multi-line one
    // any number): the box, and the bytes its field keeps.
    void limits_data()
    {
        QTest::addColumn<BoxLimit>("limit");
        const auto record = [](const char* row, Window w, const char* box, const char* alias, int field, int bytes) {
            QTest::newRow(row) << BoxLimit{w, s(box), {s(alias), field, {}}, bytes};
        };
        record("新建病例 民族", Window::NewPatient, "组合框_民族", "数据1", 4, 20);
        record("新建病例 职业", Window::NewPatient, "编辑框_职业", "数据1", 9, 50);
        record("新建病例 诊疗号", Window::NewPatient, "编辑框_诊疗号", "数据2", 1, 200);
        record("修改患者信息 民族", Window::PatientEditor, "组合框_民族", "数据1", 4, 20);
        record("修改患者信息 职业", Window::PatientEditor, "编辑框_职业", "数据1", 9, 50);
        record("增加病例记录 诊疗号", Window::AddCase, "编辑框_诊疗号", "数据2", 1, 200);
        record("编辑病例 诊疗号", Window::CaseEditor, "编辑框_诊疗号", "数据2", 1, 200);
        record("医师管理 特长", Window::Physician, "编辑框_特长", "数据3", 6, 510);
        QTest::newRow("打印内容设置 处方处治标题")
            << BoxLimit{Window::PrintContent, s("组合框_处方处治显示选择"), {{}, 0, s("处方处治标题")}, 10239};
    }

    // The box takes the field's bytes and not one more, and never half a
    // character at its end.
    void limits()
    {
        QFETCH(BoxLimit, limit);
        const int bytes = limit.bytes;
        QCOMPARE(keptBytes(limit.keeper), bytes);
        auto w = open(limit.window);
        QVERIFY(w);
        auto* control = child<QWidget>(w.get(), limit.box);
        QVERIFY(control);
        QWidget* input = inputOf(control);
        QVERIFY(input);
        input->setFocus();

        // One byte short of the limit: a Chinese character (two bytes) is
        // not taken, neither whole nor half; one letter is; then nothing more.
        setShownText(control, textOfBytes(bytes - 1));
        moveToEnd(control);
        commit(input, s("张"));
        QCOMPARE(gbk::byteLength(shownText(control)), bytes - 1);
        QTest::keyClick(input, Qt::Key_A);
        QCOMPARE(gbk::byteLength(shownText(control)), bytes);
        QTest::keyClick(input, Qt::Key_B);
        commit(input, s("张"));
        QCOMPARE(gbk::byteLength(shownText(control)), bytes);
        QCOMPARE(shownText(control), textOfBytes(bytes - 1) + QLatin1Char('a'));
    }

    // Typed, committed and pasted past the limit, then saved: the field
    // holds exactly what the box shows.
    void shownIsStored_data() { limits_data(); }

    void shownIsStored()
    {
        QFETCH(BoxLimit, limit);
        const int bytes = limit.bytes;
        auto w = open(limit.window);
        QVERIFY(w);
        auto* control = child<QWidget>(w.get(), limit.box);
        QWidget* input = inputOf(control);
        input->setFocus();
        setShownText(control, QString());

        // "柯尔克孜族" as an input method commits it, again and again, and
        // then the clipboard's long text.
        const QString group = s("柯尔克孜族");
        for (int i = 0; i * gbk::byteLength(group) < bytes + 20; ++i)
            commit(input, group);
        QGuiApplication::clipboard()->setText(QString(bytes, QChar(0x6C49)));
        QTest::keyClick(input, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClicks(input, QStringLiteral("abc"));

        const QString shown = shownText(control);
        QVERIFY(!shown.isEmpty());
        QVERIFY(gbk::byteLength(shown) <= bytes);
        save(limit.window, w.get());
        QCOMPARE(stored(limit.window, limit.keeper).toString(), shown);
    }

    // --- the visit time ---------------------------------------------------

    // A date and time that the clocks skipped (daylight saving began at
    // 2:00, which became 3:00) in each window that writes a visit time.
    void timeInADaylightSavingGap_data()
    {
        QTest::addColumn<int>("window");
        QTest::addColumn<SkippedTime>("skipped");
        const struct {
            const char* name;
            Window window;
        } windows[] = {{"新建病例", Window::NewPatient},
                       {"增加病例记录", Window::AddCase},
                       {"编辑病例", Window::CaseEditor}};
        for (const auto& w : windows) {
            QTest::addRow("%s, Shanghai 1988", w.name)
                << int(w.window)
                << SkippedTime{"Asia/Shanghai", QDate(1988, 4, 17), 2, 30, QDateTime(QDate(1988, 4, 17), QTime(3, 30))};
            QTest::addRow("%s, Berlin 2024", w.name)
                << int(w.window)
                << SkippedTime{"Europe/Berlin", QDate(2024, 3, 31), 2, 0, QDateTime(QDate(2024, 3, 31), QTime(3, 0))};
            QTest::addRow("%s, Berlin 2024, last minute", w.name)
                << int(w.window)
                << SkippedTime{"Europe/Berlin", QDate(2024, 3, 31), 2, 59, QDateTime(QDate(2024, 3, 31), QTime(3, 59))};
        }
    }

    void timeInADaylightSavingGap()
    {
        QFETCH(int, window);
        QFETCH(SkippedTime, skipped);
        useTimeZone(skipped.zone.constData());
        // The time zone is in force: the chosen time names no moment.
        QVERIFY(!QDateTime(skipped.date, QTime(skipped.hour, skipped.minute)).isValid());

        auto w = open(Window(window));
        QVERIFY(w);
        child<QDateEdit>(w.get(), "日期框_就诊时间")->setDate(skipped.date);
        child<QComboBox>(w.get(), "组合框_小时")->setCurrentIndex(skipped.hour);
        child<QComboBox>(w.get(), "组合框_分钟")->setCurrentIndex(skipped.minute);
        save(Window(window), w.get());

        const QVariant visitTime = stored(Window(window), {s("数据2"), 12, {}});
        QVERIFY(visitTime.toDateTime().isValid());
        QCOMPARE(visitTime.toDateTime(), skipped.stored);
    }

    // Times next to a gap, and on a night without one, are kept as chosen.
    void timeOutsideAGapIsKept()
    {
        useTimeZone("Europe/Berlin");
        QCOMPARE(records::visit_time(QDate(2024, 3, 31), s("1"), s("59")),
                 QDateTime(QDate(2024, 3, 31), QTime(1, 59)));
        QCOMPARE(records::visit_time(QDate(2024, 3, 31), s("3"), s("0")), QDateTime(QDate(2024, 3, 31), QTime(3, 0)));
        QCOMPARE(records::visit_time(QDate(2024, 3, 30), s("2"), s("30")),
                 QDateTime(QDate(2024, 3, 30), QTime(2, 30)));
        QVERIFY(records::visit_time(QDate(2024, 3, 31), s("x"), s("30")).isNull());
    }
};

QTEST_MAIN(TestSavedAsShown)
#include "test_saved_as_shown.moc"
