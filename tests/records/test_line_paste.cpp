// A line copied with its line break (as a line of the case text is copied)
// and pasted into a one-line box, on a real X display: every one-line box of
// the main program's windows, of the settings library's windows and of the
// file dialog takes it without the break, by every way a text arrives (Ctrl+V,
// Shift+Insert, a middle click, a drop, a screen reader's edit, an input
// method's commit), keeps what it held before, and leaves the caret where the
// paste ended.  A save stores no break, and the search box finds the patient
// whose case number was pasted.
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QTemporaryDir>

#include <memory>

#include "clinic_window.h"
#include "display_test_main.h"
#include "file_dialog_wait.h"
#include "main_window.h"
#include "patient_list.h"
#include "physician_window.h"
#include "print_content_window.h"
#include "profile/profile.h"
#include "records/add_case_window.h"
#include "records/case_editor.h"
#include "records/new_patient_window.h"
#include "records/patient_editor.h"
#include "records_fixture.h"
#include "settings_library.h"
#include "ui/services.h"
#include "ui/text_table.h"

using namespace records_testing;

// The case view of the chosen patient (its header and the visit windows'
// cannot be read in one file).
std::unique_ptr<QWidget> openCaseView();

namespace {

enum class Window {
    Main,
    NewPatient,
    PatientEditor,
    AddCase,
    CaseEditor,
    CaseView,
    Physician,
    ClinicSettings,
    PrintContent,
};

// The ways a text reaches a one-line box.
enum class Path { CtrlV, ShiftInsert, MiddleClick, Drop, ScreenReader, InputMethod };
constexpr Path kPaths[] = {Path::CtrlV,        Path::ShiftInsert,  Path::MiddleClick,
                           Path::Drop,         Path::ScreenReader, Path::InputMethod};

const char* pathName(Path path)
{
    switch (path) {
    case Path::CtrlV: return "Ctrl+V";
    case Path::ShiftInsert: return "Shift+Insert";
    case Path::MiddleClick: return "middle click";
    case Path::Drop: return "drop";
    case Path::ScreenReader: return "screen reader";
    case Path::InputMethod: return "input method";
    }
    return "";
}

const QString kCaseNumber = QStringLiteral("2026-3-5-9-7-04711");

// The box's edit line: a one-line box itself, or an editable drop-down's.
QLineEdit* lineOf(QWidget* box)
{
    if (auto* combo = qobject_cast<QComboBox*>(box))
        return combo->lineEdit();
    return qobject_cast<QLineEdit*>(box);
}

// Where the box's caret stands, in the box.
QPoint caretPoint(QLineEdit* box)
{
    return box->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
}

// A drag of the text over the box to where its caret stands, and its drop.
void dropAtCaret(QLineEdit* box, const QString& text)
{
    QMimeData data;
    data.setText(text);
    const QPoint at = caretPoint(box);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box, &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box, &drop);
}

// The text arrives at the box's caret by the path.
void pasteInto(QLineEdit* box, const QString& text, Path path)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    switch (path) {
    case Path::CtrlV:
        clipboard->setText(text);
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        break;
    case Path::ShiftInsert:
        clipboard->setText(text);
        QTest::keyClick(box, Qt::Key_Insert, Qt::ShiftModifier);
        break;
    case Path::MiddleClick:
        clipboard->setText(text, QClipboard::Selection);
        QTest::mouseClick(box, Qt::MiddleButton, Qt::NoModifier, caretPoint(box));
        break;
    case Path::Drop:
        dropAtCaret(box, text);
        break;
    case Path::ScreenReader: {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(box);
        QAccessibleEditableTextInterface* editable = iface ? iface->editableTextInterface() : nullptr;
        QVERIFY(editable);
        editable->insertText(box->cursorPosition(), text);
        break;
    }
    case Path::InputMethod:
        commit(box, text);
        break;
    }
}

// A pasted text, and what an empty box holds afterwards.
struct Paste {
    const char* text;
    const char* kept;
};

// Texts for a box that takes any character.
const Paste kAnyText[] = {
    {"2025-1-1-9-0-10000\r\n", "2025-1-1-9-0-10000"},
    {"李四\r\n", "李四"},
    {"13912345678\r\n", "13912345678"},
    {"\r\n李四", "李四"},
    {"李四\r\n王五", "李四 王五"},
    {"\n", ""},
    {"李四\u2028王五\t", "李四 王五"},
    {"\f李四\v\r\n", "李四"},
};

// Texts for a box of digits: the digits and "-" are taken, anything else
// (a blank where lines were joined included) refuses the paste whole.
const Paste kDigits[] = {
    {"13912345678\r\n", "13912345678"},
    {"139-1234-5678\n", "139-1234-5678"},
    {"\r\n13912345678", "13912345678"},
    {"李四\r\n", ""},
    {"139\r\n12345678", ""},
    {"\n", ""},
};

}  // namespace

class TestLinePaste : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<RecordsRun> run_;
    std::unique_ptr<QTemporaryDir> settingsDir_;

    static std::unique_ptr<QWidget> open(Window which)
    {
        switch (which) {
        case Window::Main: return std::make_unique<MainWindow>();
        case Window::NewPatient: return readyNewPatientWindow();
        case Window::PatientEditor: return std::make_unique<PatientEditor>();
        case Window::AddCase: return std::make_unique<AddCaseWindow>();
        case Window::CaseEditor: return openCaseEditor();
        case Window::CaseView: return openCaseView();
        case Window::Physician: return std::make_unique<PhysicianWindow>();
        case Window::ClinicSettings: return std::make_unique<ClinicSettingsWindow>();
        case Window::PrintContent: return std::make_unique<PrintContentWindow>();
        }
        return nullptr;
    }

    static QLineEdit* showAndFind(QWidget* w, const QString& box)
    {
        w->show();
        w->activateWindow();
        if (!QTest::qWaitForWindowExposed(w))
            return nullptr;
        QWidget* control = w->findChild<QWidget*>(box);
        return control ? lineOf(control) : nullptr;
    }

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("no X display: $DISPLAY is unset (the project's test script starts Xvfb and exports DISPLAY)");
        QVERIFY(QGuiApplication::clipboard()->supportsSelection());
    }

    void init()
    {
        run_ = std::make_unique<RecordsRun>();
        chooseVisitedPatient(kCaseNumber);
        settingsDir_ = std::make_unique<QTemporaryDir>();
        settings_library::state().library_ini_path = settingsDir_->filePath(s("qm_setting.ini"));
    }

    void cleanup()
    {
        settingsDir_.reset();
        run_.reset();
    }

    // --- every one-line box × pasted texts × every path ---------------------

    // Every editable one-line box of the windows (语汇匣 and the updater have
    // none; the backup folder box is filled by its browse button only).
    void pastedTextKeepsNoLineBreak_data()
    {
        QTest::addColumn<int>("window");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("before");  // the box's text when the paste comes
        QTest::addColumn<int>("caret");       // where its caret stands then
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<int>("caretAfter");

        const auto rows = [](const char* window, Window w, const char* box, const auto& pastes) {
            for (const Paste& paste : pastes) {
                const QString kept = s(paste.kept);
                QString shown = s(paste.text);
                shown.replace(QLatin1String("\r"), QLatin1String("\\r"));
                shown.replace(QLatin1String("\n"), QLatin1String("\\n"));
                QTest::addRow("%s %s: %s", window, box, qPrintable(shown))
                    << int(w) << s(box) << QString() << 0 << s(paste.text) << kept << int(kept.size());
            }
        };
        const auto anyText = [&rows](const char* window, Window w, std::initializer_list<const char*> boxes) {
            for (const char* box : boxes)
                rows(window, w, box, kAnyText);
        };
        const auto digits = [&rows](const char* window, Window w, const char* box) { rows(window, w, box, kDigits); };

        anyText("主界面", Window::Main, {"编辑框_搜索"});
        anyText("新建病例", Window::NewPatient,
                {"编辑框_姓名", "组合框_民族", "编辑框_身份证号", "编辑框_家庭住址", "编辑框_职业", "编辑框_诊疗号"});
        digits("新建病例", Window::NewPatient, "编辑框_手机号");
        anyText("修改患者信息", Window::PatientEditor,
                {"编辑框_姓名", "组合框_民族", "编辑框_身份证号", "编辑框_家庭住址", "编辑框_职业"});
        digits("修改患者信息", Window::PatientEditor, "编辑框_手机号");
        anyText("增加病例记录", Window::AddCase, {"编辑框_诊疗号"});
        anyText("编辑病例", Window::CaseEditor, {"编辑框_诊疗号"});
        anyText("病例查看", Window::CaseView, {"编辑框_打印日期"});
        anyText("医师管理", Window::Physician, {"编辑框_姓名", "编辑框_工号", "编辑框_身份证号"});
        digits("医师管理", Window::Physician, "编辑框_手机号");
        anyText("诊所机构设置", Window::ClinicSettings, {"编辑框_诊所名称", "编辑框_诊所简称"});
        // The three short boxes of the settings take 15 characters.
        for (const char* box : {"编辑框_联系电话", "编辑框_机构代码", "编辑框_法人姓名"}) {
            for (const Paste& paste : kAnyText) {
                if (s(paste.text).size() <= 15)
                    rows("诊所机构设置", Window::ClinicSettings, box, std::initializer_list<Paste>{paste});
            }
        }
        anyText("打印内容设置", Window::PrintContent, {"组合框_处方处治显示选择"});

        // A paste into a box that holds text: what it held stays, around
        // the pasted text, and the caret stands where the paste ended.
        const auto held = [](const char* window, Window w, const char* box) {
            const struct {
                const char* name;
                int caret;
                const char* pasted;
                const char* kept;
                int caretAfter;
            } cases[] = {
                {"break after, caret inside", 1, "李\r\n", "张李三", 2},
                {"break after, caret at the start", 0, "李\r\n", "李张三", 1},
                {"break before, caret inside", 1, "\r\n李", "张 李三", 3},
                {"break inside, caret inside", 1, "李\r\n王", "张李 王三", 4},
                {"break only, caret inside", 1, "\r\n", "张三", 1},
                {"break before, caret at the end", 2, "\n李", "张三 李", 4},
            };
            for (const auto& c : cases)
                QTest::addRow("%s %s, held text: %s", window, box, c.name)
                    << int(w) << s(box) << s("张三") << c.caret << s(c.pasted) << s(c.kept) << c.caretAfter;
        };
        held("主界面", Window::Main, "编辑框_搜索");
        held("新建病例", Window::NewPatient, "编辑框_姓名");
        held("新建病例", Window::NewPatient, "组合框_民族");
        held("新建病例", Window::NewPatient, "编辑框_诊疗号");
        held("诊所机构设置", Window::ClinicSettings, "编辑框_诊所名称");
        held("打印内容设置", Window::PrintContent, "组合框_处方处治显示选择");
    }

    void pastedTextKeepsNoLineBreak()
    {
        QFETCH(int, window);
        QFETCH(QString, box);
        QFETCH(QString, before);
        QFETCH(int, caret);
        QFETCH(QString, pasted);
        QFETCH(QString, kept);
        QFETCH(int, caretAfter);

        std::unique_ptr<QWidget> w = open(Window(window));
        QVERIFY(w);
        QLineEdit* line = showAndFind(w.get(), box);
        QVERIFY2(line, qPrintable(box));
        QVERIFY(!line->isReadOnly());
        for (Path path : kPaths) {
            line->setText(before);
            QCOMPARE(line->text(), before);
            line->setFocus();
            line->setCursorPosition(caret);
            pasteInto(line, pasted, path);
            // An editable drop-down proposes the rest of a matching item
            // after what it was given, selected: what it was given is
            // before the selection.
            const bool proposal = line->completer() && line->hasSelectedText()
                                  && line->selectionEnd() == int(line->text().size());
            const QString given = proposal ? line->text().left(line->selectionStart()) : line->text();
            const int caretNow = proposal ? line->selectionStart() : line->cursorPosition();
            QVERIFY2(given == kept,
                     qPrintable(QStringLiteral("%1: the box holds \"%2\"").arg(pathName(path), line->text())));
            QVERIFY2(caretNow == caretAfter,
                     qPrintable(QStringLiteral("%1: caret at %2").arg(pathName(path)).arg(caretNow)));
        }
    }

    // --- what a save stores -------------------------------------------------

    void newPatientIsStoredWithoutLineBreaks_data()
    {
        QTest::addColumn<int>("path");
        for (Path path : kPaths)
            QTest::newRow(pathName(path)) << int(path);
    }

    // The new-patient window, its boxes given copied lines, saved: the
    // patient's record and first visit hold no line break.
    void newPatientIsStoredWithoutLineBreaks()
    {
        QFETCH(int, path);
        auto w = readyNewPatientWindow();
        QLineEdit* name = showAndFind(w.get(), s("编辑框_姓名"));
        QVERIFY(name);
        const struct {
            const char* box;
            const char* pasted;
        } boxes[] = {
            {"编辑框_姓名", "李四\r\n"},
            {"编辑框_手机号", "13912345678\r\n"},
            {"组合框_民族", "回族\r\n"},
            {"编辑框_职业", "\r\n教师"},
            {"编辑框_诊疗号", "A-02\n"},
        };
        for (const auto& b : boxes) {
            QLineEdit* line = lineOf(child<QWidget>(w.get(), b.box));
            QVERIFY(line);
            line->clear();
            line->setFocus();
            pasteInto(line, s(b.pasted), Path(path));
        }
        w->add_patient_with_first_case();

        const int patients = recordCount(s("数据1"));
        QCOMPARE(patients, 2);
        const QVariantList patient = readRecord(s("数据1"), patients);
        QCOMPARE(patient.value(0).toString(), s("李四"));
        QCOMPARE(patient.value(3).toString(), s("回族"));
        QCOMPARE(patient.value(5).toString(), s("13912345678"));
        QCOMPARE(patient.value(8).toString(), s("教师"));
        const QVariantList visit = readRecord(s("数据2"), recordCount(s("数据2")));
        QCOMPARE(visit.value(0).toString(), s("A-02"));
        QCOMPARE(visit.value(12).toString(), patient.value(9).toString());
    }

    // --- the search box -----------------------------------------------------

    void pastedCaseNumberFindsThePatient_data() { newPatientIsStoredWithoutLineBreaks_data(); }

    // A case number copied with its line break, pasted into the search box:
    // Enter lists that patient alone.
    void pastedCaseNumberFindsThePatient()
    {
        QFETCH(int, path);
        const QString number = s("2025-1-1-9-0-10000");
        main_window_testing::addPatient({s("李四"), s("13912345678"), number});
        main_window_testing::addPatient({s("王五"), s("13812345678"), s("2025-1-1-9-0-10001")});
        MainWindow window;
        fill_patient_list();
        QLineEdit* box = showAndFind(&window, s("编辑框_搜索"));
        QVERIFY(box);
        QCOMPARE(window.patient_list()->model()->rowCount(), 3);
        box->setFocus();
        pasteInto(box, number + s("\r\n"), Path(path));
        QTest::keyClick(box, Qt::Key_Return);
        QVERIFY(run_->fake().messages.isEmpty());
        QCOMPARE(window.patient_list()->model()->rowCount(), 1);
        QCOMPARE(window.patient_list()->model()->index(0, 0).data().toString(), s("李四"));
    }

    // --- the date boxes -----------------------------------------------------

    // The paths that put a text in place of the chosen text: a date box
    // always holds a whole date, so a text inserted beside it makes none.
    void dateBoxTakesADateWithoutItsLineBreak_data()
    {
        QTest::addColumn<int>("path");
        for (Path path : {Path::CtrlV, Path::ShiftInsert, Path::InputMethod})
            QTest::newRow(pathName(path)) << int(path);
    }

    // A visit date copied with its line break, in the form the box shows,
    // pasted over the whole date: the box takes that date.
    void dateBoxTakesADateWithoutItsLineBreak()
    {
        QFETCH(int, path);
        auto w = std::make_unique<AddCaseWindow>();
        QVERIFY(showAndFind(w.get(), s("编辑框_诊疗号")));
        auto* box = child<QDateEdit>(w.get(), "日期框_就诊时间");
        QVERIFY(box);
        box->setDate(QDate(2026, 3, 5));
        const QDate pasted(2025, 11, 28);
        const QString text = pasted.toString(box->displayFormat());
        QLineEdit* line = box->findChild<QLineEdit*>();
        QVERIFY(line);
        box->setFocus();
        line->selectAll();
        pasteInto(line, text + s("\r\n"), Path(path));
        QCOMPARE(line->text(), text);
        QCOMPARE(box->date(), pasted);
    }

    // --- the file dialog's file-name box ------------------------------------

    // The name of a report to save, copied with its line break into the
    // save dialog: the file is named without it.
    void fileDialogTakesANameWithoutItsLineBreak()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QString shown;
        bool seen = false;
        QTimer::singleShot(0, [&] {
            QFileDialog* dialog = waitForFileDialog();
            if (!dialog)
                return;
            seen = true;
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (name) {
                name->clear();
                name->setFocus();
                pasteInto(name, s("李四病例\r\n"), Path::CtrlV);
                shown = name->text();
            }
            QMetaObject::invokeMethod(dialog, "accept");
        });
        const QString chosen = ui::desktopServices().saveFileName(nullptr, QString(), folder.path() + QLatin1Char('/'),
                                                                  QStringLiteral("PDF文件 (*.pdf)"));
        QVERIFY(seen);
        QCOMPARE(shown, s("李四病例"));
        QCOMPARE(QFileInfo(chosen).fileName(), s("李四病例"));
    }
};

QM_TEST_MAIN_ON_DISPLAY(TestLinePaste)

#include "test_line_paste.moc"
