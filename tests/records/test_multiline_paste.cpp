// A paste or a drop into a multi-line box, on a real X display, when there is
// nothing to paste: a clipboard that no program owns (a fresh login, or the
// program copied from has quit) and data that carries no format at all.  The
// toolkit's own insertion ends the program on such data; every multi-line box
// of every program takes a paste or a drop itself, as plain text, and leaves
// its text whole when there is none.
#include <QAction>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QTextEdit>

#include "display_test_main.h"
#include "phrase_manager.h"
#include "phrase_window.h"
#include "physician_window.h"
#include "records/add_case_window.h"
#include "records/case_editor.h"
#include "records/new_patient_window.h"
#include "records/phrase_picker.h"
#include "records_fixture.h"
#include "ui/controls.h"

using namespace records_testing;

namespace {

enum class Window { NewPatient, AddCase, CaseEditor, PhrasePicker, Physician, PhraseManager };

const QString kCaseNumber = QStringLiteral("2026-3-5-9-7-04711");
const QString kTyped = QStringLiteral("头痛三天，夜间加重");

// What a user's desktop can hold when Ctrl+V or a middle click comes.
enum class Clipboard {
    NoOwner,        // no program owns the clipboard or the selection
    NoFormat,       // this program owns both, with data of no format
};

void setClipboard(Clipboard state)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    for (QClipboard::Mode mode : {QClipboard::Clipboard, QClipboard::Selection}) {
        if (state == Clipboard::NoOwner)
            clipboard->clear(mode);
        else
            clipboard->setMimeData(new QMimeData, mode);
    }
}

// A drag of the data over the box and its drop, as the desktop delivers
// them to the box's viewport.
void dropOnto(QTextEdit* box, const QMimeData* data)
{
    QWidget* target = box->viewport();
    const QPoint at(8, 8);
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

// Ctrl+V, a middle click (the selection) and the edit command, then a drop
// of data with no format: the box keeps its text.
void pasteNothingInto(QTextEdit* box, Clipboard state)
{
    setClipboard(state);
    // The desktop really holds nothing to paste.
    QVERIFY(QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard));
    QVERIFY(QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard)->formats().isEmpty());
    QVERIFY(QGuiApplication::clipboard()->mimeData(QClipboard::Selection)->formats().isEmpty());

    box->setFocus();
    box->moveCursor(QTextCursor::End);
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(box->toPlainText(), kTyped);
    QTest::keyClick(box, Qt::Key_Insert, Qt::ShiftModifier);
    QCOMPARE(box->toPlainText(), kTyped);
    QTest::mouseClick(box->viewport(), Qt::MiddleButton, Qt::NoModifier, QPoint(8, 8));
    QCOMPARE(box->toPlainText(), kTyped);
    box->paste();
    QCOMPARE(box->toPlainText(), kTyped);

    QMimeData nothing;
    dropOnto(box, &nothing);
    QCOMPARE(box->toPlainText(), kTyped);
}

}  // namespace

class TestMultilinePaste : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<RecordsRun> run_;

    std::unique_ptr<QWidget> open(Window which)
    {
        switch (which) {
        case Window::NewPatient:
            return readyNewPatientWindow();
        case Window::AddCase:
            return std::make_unique<AddCaseWindow>();
        case Window::CaseEditor:
            return openCaseEditor();
        case Window::PhrasePicker:
            globals::state().phrase_kind = 1;
            return std::make_unique<PhrasePicker>();
        case Window::Physician:
            return std::make_unique<PhysicianWindow>();
        case Window::PhraseManager:
            // The manager is a program of its own: it opens the seven phrase
            // databases of the run directory itself.
            recorddb::db_close_all();
            phrase_manager::state().run_directory = QDir::currentPath();
            return std::make_unique<PhraseWindow>();
        }
        return nullptr;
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
    }

    void cleanup() { run_.reset(); }

    // Every editable multi-line box of the main program and of 语汇匣 (the
    // updater's change log, the case view's text and the data window's hint
    // are read-only boxes of the same kind).
    void nothingToPaste_data()
    {
        QTest::addColumn<int>("window");
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("clipboard");
        const auto rows = [](const char* window, Window w, const QStringList& boxes) {
            for (const QString& box : boxes) {
                QTest::addRow("%s %s, no owner", window, qPrintable(box))
                    << int(w) << box << int(Clipboard::NoOwner);
                QTest::addRow("%s %s, no format", window, qPrintable(box))
                    << int(w) << box << int(Clipboard::NoFormat);
            }
        };
        const QStringList visit = {s("编辑框_主诉"),   s("编辑框_现病史"), s("编辑框_体格检查"),
                                   s("编辑框_既往史"), s("编辑框_诊断"),   s("编辑框_处方"),
                                   s("编辑框_医生批注"), s("编辑框_备注")};
        rows("新建病例", Window::NewPatient, visit + QStringList{s("编辑框_治疗原则")});
        rows("增加病例记录", Window::AddCase, visit + QStringList{s("编辑框_详细病情")});
        rows("编辑病例", Window::CaseEditor, visit + QStringList{s("编辑框_治疗原则")});
        rows("快捷短语", Window::PhrasePicker, {s("编辑框_内容")});
        rows("医师管理", Window::Physician, {s("编辑框_特长")});
        rows("语汇匣", Window::PhraseManager, {s("编辑框_短语")});
    }

    void nothingToPaste()
    {
        QFETCH(int, window);
        QFETCH(QString, box);
        QFETCH(int, clipboard);
        auto w = open(Window(window));
        QVERIFY(w);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        auto* edit = child<QTextEdit>(w.get(), box);
        QVERIFY(edit);
        QVERIFY(!edit->isReadOnly());
        edit->setPlainText(kTyped);
        pasteNothingInto(edit, Clipboard(clipboard));
        // The window is still whole: its other boxes too.
        QVERIFY(w->isVisible());
        QCOMPARE(edit->toPlainText(), kTyped);
    }

    // What there is to paste still arrives, as plain text in the box's own
    // character format: from the clipboard, the selection and a drop.
    void textIsPastedAsPlainText()
    {
        QWidget w;
        ui::build_controls(&w, {{.name = s("编辑框_甲"), .kind = ui::ControlKind::RichEdit, .rect = {0, 0, 400, 200}}});
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* box = child<QTextEdit>(&w, "编辑框_甲");
        box->setPlainText(s("甲"));
        box->moveCursor(QTextCursor::End);
        box->setFocus();

        auto* rich = new QMimeData;
        rich->setHtml(s("<b>乙</b>"));
        rich->setText(s("乙"));
        QGuiApplication::clipboard()->setMimeData(rich);
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(box->toPlainText(), s("甲乙"));
        QVERIFY(!box->toHtml().contains(QLatin1String("font-weight:700")));

        QGuiApplication::clipboard()->setText(s("丙"), QClipboard::Selection);
        box->moveCursor(QTextCursor::End);
        QTest::mouseClick(box->viewport(), Qt::MiddleButton, Qt::NoModifier, QPoint(300, 150));
        QCOMPARE(box->toPlainText(), s("甲乙丙"));

        QMimeData dropped;
        dropped.setText(s("丁\r\n戊"));
        box->moveCursor(QTextCursor::End);
        dropOnto(box, &dropped);
        // Where it was dropped, the line break as the box's own.
        QCOMPARE(box->toPlainText().size(), 6);
        QVERIFY(box->toPlainText().contains(s("甲乙丙")));
        QVERIFY(box->toPlainText().contains(s("丁\n戊")));

        // Data with no text, but with a format the toolkit would take: nothing.
        const QString before = box->toPlainText();
        QMimeData htmlOnly;
        htmlOnly.setHtml(s("<p>己</p>"));
        dropOnto(box, &htmlOnly);
        QCOMPARE(box->toPlainText(), before);
    }

    // The context menu asks whether there is anything to paste as it opens,
    // and its paste command pastes nothing; a read-only box takes nothing.
    void contextMenuAndReadOnlyBoxes()
    {
        QWidget w;
        ui::build_controls(&w, {{.name = s("编辑框_甲"), .kind = ui::ControlKind::RichEdit, .rect = {0, 0, 400, 100}},
                                {.name = s("编辑框_乙"), .kind = ui::ControlKind::RichEdit, .rect = {0, 100, 400, 100}}});
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* box = child<QTextEdit>(&w, "编辑框_甲");
        auto* readOnly = child<QTextEdit>(&w, "编辑框_乙");
        box->setPlainText(kTyped);
        readOnly->setPlainText(kTyped);
        readOnly->setReadOnly(true);

        for (Clipboard state : {Clipboard::NoOwner, Clipboard::NoFormat}) {
            setClipboard(state);
            std::unique_ptr<QMenu> menu(box->createStandardContextMenu());
            QAction* paste = menu->findChild<QAction*>(QStringLiteral("edit-paste"));
            QVERIFY(paste);
            QVERIFY(!paste->isEnabled());
            paste->trigger();
            QCOMPARE(box->toPlainText(), kTyped);
            pasteNothingInto(readOnly, state);
        }
        QGuiApplication::clipboard()->setText(s("乙"));
        readOnly->paste();
        QMimeData dropped;
        dropped.setText(s("乙"));
        dropOnto(readOnly, &dropped);
        QCOMPARE(readOnly->toPlainText(), kTyped);
    }
};

QM_TEST_MAIN_ON_DISPLAY(TestMultilinePaste)

#include "test_multiline_paste.moc"
