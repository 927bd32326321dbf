// A screen reader asks every text box for the character, word, sentence,
// line or paragraph before, at and after an offset (Orca asks for the word
// at the caret after every caret move).  Every text interface of ours
// answers each question at once, with a piece of the text as it holds it,
// at every offset from the caret's stand-in (-2) and the end's (-1) to past
// the end.  A question that never returns ends the test program with the
// question named, rather than stopping the suite.
#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDBusMetaType>
#include <QDateEdit>
#include <QFileDialog>
#include <QLineEdit>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <memory>

#include "call_watchdog.h"
#include "ui/app_setup.h"
#include "ui/controls.h"
#include "ui/screen_reader.h"

using ui::ControlKind;

namespace {

// The kinds of text box the boundary questions are put to; the file dialog's box is one of the
// toolkit's own line edits.
enum class Box { LineBox, EditableDropDown, ListDropDown, DateBox, MultiLine, ReadOnlyMultiLine, FileDialogBox };

const char* boxName(Box box)
{
    switch (box) {
    case Box::LineBox: return "one-line box";
    case Box::EditableDropDown: return "editable drop-down";
    case Box::ListDropDown: return "list-only drop-down";
    case Box::DateBox: return "date box";
    case Box::MultiLine: return "multi-line box";
    case Box::ReadOnlyMultiLine: return "read-only multi-line box";
    case Box::FileDialogBox: return "file dialog's file name";
    }
    return "?";
}

// Every boundary asked, each in turn; no boundary means the whole text as one piece.
const QList<QAccessible::TextBoundaryType> kBoundaries = {
    QAccessible::CharBoundary,      QAccessible::WordBoundary, QAccessible::SentenceBoundary,
    QAccessible::ParagraphBoundary, QAccessible::LineBoundary, QAccessible::NoBoundary};

const char* boundaryName(QAccessible::TextBoundaryType boundary)
{
    switch (boundary) {
    case QAccessible::CharBoundary: return "character";
    case QAccessible::WordBoundary: return "word";
    case QAccessible::SentenceBoundary: return "sentence";
    case QAccessible::ParagraphBoundary: return "paragraph";
    case QAccessible::LineBoundary: return "line";
    case QAccessible::NoBoundary: return "no boundary";
    }
    return "?";
}

// One answer to a text question: its text and its start and end offsets; two pieces are equal only
// when all three match.
struct Piece {
    QString text;
    int start = 0;
    int end = 0;
    bool operator==(const Piece& other) const
    {
        return text == other.text && start == other.start && end == other.end;
    }
};

QString describe(const Piece& piece)
{
    return QStringLiteral("\"%1\" %2..%3").arg(piece.text).arg(piece.start).arg(piece.end);
}

char* toString(const Piece& piece)
{
    // QTest prints a Piece with this overload when a QCOMPARE of pieces fails, and frees the
    // copied string itself.
    return qstrdup(describe(piece).toUtf8().constData());
}

// The pieces as the text holds them, one after the other.
QList<Piece> piecesOf(const QStringList& parts)
{
    // Offsets count UTF-16 units; {"李", "四"} gives "李" at 0..1 and "四" at 1..2.
    QList<Piece> pieces;
    int start = 0;
    for (const QString& part : parts) {
        pieces.append({part, start, start + int(part.size())});
        start += int(part.size());
    }
    return pieces;
}

QStringList characters(const QString& text)
{
    QStringList all;
    // One part per UTF-16 unit; the texts here hold only single-unit characters, so each part is
    // one character.
    for (const QChar c : text)
        all << QString(c);
    return all;
}

}  // namespace

class TestTextBoundaries : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> window_;
    // The file dialog is a window apart from window_, so it has its own owner and is dropped first
    // in cleanup.
    std::unique_ptr<QFileDialog> dialog_;
    // Each question returns within microseconds; only one that loops comes
    // near this.
    testing_support::CallWatchdog watchdog_{std::chrono::seconds(10)};

    template <class T>
    T* control(const char* name)
    {
        return ui::control<T>(window_.get(), QString::fromUtf8(name));
    }

    // The box of the kind showing the text.
    QObject* boxShowing(Box box, const QString& text)
    {
        // Each call replaces any earlier window, always builds the same five controls and fills
        // only the one asked for.
        window_ = std::make_unique<QWidget>();
        window_->resize(900, 500);
        // Both drop-downs get the row's text as their only item, an empty one for the empty row.
        const QStringList items{text};
        ui::build_controls(
            window_.get(),
            {{.name = QStringLiteral("编辑框_姓名"), .kind = ControlKind::Edit, .rect = {10, 10, 600, 40},
              .accessible_name = QStringLiteral("患者姓名"), .max_length = 100},
             {.name = QStringLiteral("组合框_民族"), .kind = ControlKind::DropDownEdit, .rect = {10, 60, 600, 40},
              .accessible_name = QStringLiteral("患者民族"), .items = items},
             {.name = QStringLiteral("组合框_性别"), .kind = ControlKind::DropDownList, .rect = {10, 110, 600, 40},
              .accessible_name = QStringLiteral("患者性别"), .items = items},
             {.name = QStringLiteral("日期框_就诊时间"), .kind = ControlKind::DateBox, .rect = {10, 160, 600, 40},
              .accessible_name = QStringLiteral("就诊时间"), .min_date = QDate(1900, 1, 1),
              .max_date = QDate(2099, 12, 31)},
             {.name = QStringLiteral("编辑框_主诉"), .kind = ControlKind::RichEdit, .rect = {10, 210, 800, 120},
              .accessible_name = QStringLiteral("主诉"), .max_length = 1000}});
        window_->show();
        switch (box) {
        case Box::LineBox: {
            auto* edit = control<QLineEdit>("编辑框_姓名");
            edit->setText(text);
            return edit;
        }
        case Box::EditableDropDown: {
            auto* combo = control<QComboBox>("组合框_民族");
            combo->setEditText(text);
            // The editable drop-down is asked through its line edit, whose interface holds the
            // text.
            return combo->lineEdit();
        }
        case Box::ListDropDown: {
            auto* combo = control<QComboBox>("组合框_性别");
            // Index 0 is the only item, the row's text.
            combo->setCurrentIndex(0);
            return combo;
        }
        case Box::DateBox: {
            auto* date = control<QDateEdit>("日期框_就诊时间");
            // The shown text comes from this fixed day laid out in the row's format, so the test
            // compares against the box's own text, not the row's.
            date->setDate(QDate(2026, 12, 18));
            // The text stands in the display format: "2026年12月18日".
            date->setDisplayFormat(text);
            return date;
        }
        case Box::MultiLine:
        case Box::ReadOnlyMultiLine: {
            auto* edit = control<QTextEdit>("编辑框_主诉");
            edit->setPlainText(text);
            // Only the read-only kind differs; both share one control.
            edit->setReadOnly(box == Box::ReadOnlyMultiLine);
            return edit;
        }
        case Box::FileDialogBox: {
            dialog_ = std::make_unique<QFileDialog>();
            // The widget dialog, not a native one, so its file name edit exists as a child to look
            // up.
            dialog_->setOption(QFileDialog::DontUseNativeDialog);
            auto* name = dialog_->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (name)
                name->setText(text);
            // Null if the dialog has no child of that name; the test's QVERIFY then fails the row.
            return name;
        }
        }
        return nullptr;
    }

    Piece ask(QAccessibleTextInterface* text, const char* question, int offset, QAccessible::TextBoundaryType boundary,
              const QString& where)
    {
        // The label names the question, offset, boundary and box, so a call that never returns is
        // reported with all four.
        const QString call =
            QStringLiteral("%1(%2, %3) on %4").arg(QLatin1String(question)).arg(offset).arg(boundaryName(boundary)).arg(where);
        return watchdog_(call, [&] {
            // Start and end begin at -7 and the text at "(unset)", so an answer that leaves any of
            // them unset never equals an expected piece.
            Piece piece{QStringLiteral("(unset)"), -7, -7};
            if (qstrcmp(question, "textBeforeOffset") == 0)
                piece.text = text->textBeforeOffset(offset, boundary, &piece.start, &piece.end);
            else if (qstrcmp(question, "textAtOffset") == 0)
                piece.text = text->textAtOffset(offset, boundary, &piece.start, &piece.end);
            else
                piece.text = text->textAfterOffset(offset, boundary, &piece.start, &piece.end);
            return piece;
        });
    }

private slots:
    void initTestCase()
    {
        ui::setup_application(*qApp);
        // As the programs do: the toolkit's own boxes (a file dialog's) are
        // read through our interface too.
        ui::read_every_line_box_whole();
    }

    void cleanup()
    {
        dialog_.reset();
        window_.reset();
    }

    void everyQuestionIsAnsweredWithAPieceOfTheText_data()
    {
        // The box kind is stored as an int so the column needs no metatype of its own.
        QTest::addColumn<int>("box");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QStringList>("sentences");
        // Paragraph and line questions are checked against this one list.
        QTest::addColumn<QStringList>("lines");  // also the paragraphs

        const QString name = QStringLiteral("李四");
        const QString mixed = QStringLiteral("李A四1");
        const QString phone = QStringLiteral("13912345678");
        const QList<Box> boxes = {Box::LineBox,   Box::EditableDropDown,  Box::ListDropDown,
                                  Box::MultiLine, Box::ReadOnlyMultiLine, Box::FileDialogBox};
        // Four rows for each of six boxes; the two-line rows below are for the multi-line boxes
        // only, and the date rows for the date box only.
        for (Box box : boxes) {
            const auto row = [box](const char* what) -> QTestData& {
                return QTest::addRow("%s, %s", boxName(box), what) << int(box);
            };
            // Each Han character is a word of its own; the whole text is one sentence and one
            // line.
            row("Chinese") << name << QStringList{QStringLiteral("李"), QStringLiteral("四")} << QStringList{name}
                           << QStringList{name};
            row("mixed") << mixed
                         << QStringList{QStringLiteral("李"), QStringLiteral("A"), QStringLiteral("四"),
                                        QStringLiteral("1")}
                         << QStringList{mixed} << QStringList{mixed};
            row("digits") << phone << QStringList{phone} << QStringList{phone} << QStringList{phone};
            row("empty") << QString() << QStringList() << QStringList() << QStringList();
        }
        for (Box box : {Box::MultiLine, Box::ReadOnlyMultiLine}) {
            // Punctuation, a space or the line break stays with the word before it, a sentence
            // ends after its stop or line break, and the break belongs to the first line.
            QTest::addRow("%s, two lines with stops", boxName(box))
                << int(box) << QStringLiteral("咳嗽三天。无发热！\n咽痛 2 日")
                << QStringList{QStringLiteral("咳"),         QStringLiteral("嗽"), QStringLiteral("三"),
                               QStringLiteral("天。"),       QStringLiteral("无"), QStringLiteral("发"),
                               QStringLiteral("热！\n"),     QStringLiteral("咽"), QStringLiteral("痛 "),
                               QStringLiteral("2 "),         QStringLiteral("日")}
                << QStringList{QStringLiteral("咳嗽三天。"), QStringLiteral("无发热！\n"), QStringLiteral("咽痛 2 日")}
                << QStringList{QStringLiteral("咳嗽三天。无发热！\n"), QStringLiteral("咽痛 2 日")};
            // The final break belongs to the last word, sentence and line; the empty line after it
            // is the case indexAt handles at the end.
            QTest::addRow("%s, ending with a line break", boxName(box))
                << int(box) << QStringLiteral("主诉\n")
                << QStringList{QStringLiteral("主"), QStringLiteral("诉\n")} << QStringList{QStringLiteral("主诉\n")}
                << QStringList{QStringLiteral("主诉\n")};
        }
        QTest::addRow("date box, Chinese date")
            << int(Box::DateBox) << QStringLiteral("yyyy年M月d日")
            << QStringList{QStringLiteral("2026"), QStringLiteral("年"), QStringLiteral("12"), QStringLiteral("月"),
                           QStringLiteral("18"), QStringLiteral("日")}
            << QStringList{QStringLiteral("2026年12月18日")} << QStringList{QStringLiteral("2026年12月18日")};
        QTest::addRow("date box, digits") << int(Box::DateBox) << QStringLiteral("yyyyMMdd")
                                          << QStringList{QStringLiteral("20261218")}
                                          << QStringList{QStringLiteral("20261218")}
                                          << QStringList{QStringLiteral("20261218")};
    }

    void everyQuestionIsAnsweredWithAPieceOfTheText()
    {
        QFETCH(int, box);
        QFETCH(QString, text);
        QFETCH(QStringList, words);
        QFETCH(QStringList, sentences);
        QFETCH(QStringList, lines);

        QObject* object = boxShowing(Box(box), text);
        QVERIFY(object);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
        QVERIFY(iface);
        QAccessibleTextInterface* access = iface->textInterface();
        QVERIFY(access);
        // The date box shows the day in its format, not the format itself, so its own text is what
        // every answer is judged by.
        const QString shown = Box(box) == Box::DateBox ? static_cast<QDateEdit*>(object)->text() : text;
        const QString where = QStringLiteral("the %1 holding \"%2\"").arg(boxName(Box(box)), shown);
        const int length = watchdog_(QStringLiteral("characterCount on ") + where, [&] { return access->characterCount(); });
        // Counts UTF-16 units, as QString::size does.
        QCOMPARE(length, int(shown.size()));
        QCOMPARE(watchdog_(QStringLiteral("text on ") + where, [&] { return access->text(0, length); }), shown);
        // Guards the table: its words must make up exactly the shown text.
        QCOMPARE(words.join(QString()), shown);

        QStringList wrong;
        for (QAccessible::TextBoundaryType boundary : kBoundaries) {
            QStringList parts;
            switch (boundary) {
            case QAccessible::CharBoundary: parts = characters(shown); break;
            case QAccessible::WordBoundary: parts = words; break;
            case QAccessible::SentenceBoundary: parts = sentences; break;
            case QAccessible::ParagraphBoundary:
            case QAccessible::LineBoundary: parts = lines; break;
            case QAccessible::NoBoundary:
                // The empty text has no piece at all.
                if (!shown.isEmpty())
                    parts = QStringList{shown};
                break;
            }
            const QList<Piece> pieces = piecesOf(parts);
            // Where no piece lies before or after, the answer is an empty piece at the start or at
            // the end.
            const Piece atStart{QString(), 0, 0};
            const Piece atEnd{QString(), length, length};
            // The piece at each offset, and the one at the end: none for a
            // character, nor on the empty line after a final line break;
            // otherwise the last piece.
            const auto indexAt = [&](int offset) -> int {
                // An offset inside a piece picks it; the rest of the lambda decides only the
                // offset at the end.
                for (int i = 0; i < pieces.size(); ++i)
                    if (offset >= pieces.at(i).start && offset < pieces.at(i).end)
                        return i;
                // For "主诉\n", length 3, with lines: no piece holds 3, the text ends with a break,
                // so 1 is returned, past the last piece; at 3 the answer is then the empty piece
                // 3..3 and before it "主诉\n". With words, 3 gives the last word "诉\n".
                const bool emptyAtEnd = boundary == QAccessible::CharBoundary
                    || (shown.endsWith(QLatin1Char('\n')) && boundary != QAccessible::WordBoundary
                        && boundary != QAccessible::NoBoundary);
                return emptyAtEnd ? int(pieces.size()) : int(pieces.size()) - 1;
            };
            const auto expected = [&](const char* question, int offset) -> Piece {
                // The empty text and offsets below -2, here only -3, answer with the empty piece
                // at 0.
                if (length == 0 || offset < -2)
                    return atStart;
                if (offset > length)
                    return atEnd;
                // -1 stands for the end.
                const int at = indexAt(offset == -1 ? length : offset);
                if (qstrcmp(question, "textAtOffset") == 0)
                    return at < pieces.size() ? pieces.at(at) : atEnd;
                if (qstrcmp(question, "textBeforeOffset") == 0)
                    return at > 0 ? pieces.at(at - 1) : atStart;
                // For "李四" by character, after offset 0 is "四" 1..2, after offset 1 the empty
                // piece 2..2.
                return at + 1 < pieces.size() ? pieces.at(at + 1) : atEnd;
            };
            // Every question is asked before any answer is judged, so that
            // one that never returns is met even where an earlier answer is
            // wrong.
            for (const char* question : {"textBeforeOffset", "textAtOffset", "textAfterOffset"}) {
                // From -3 up to one past the end, so both out-of-range sides are asked.
                for (int offset = -3; offset <= length + 1; ++offset) {
                    if (offset == -2)
                        continue;  // the caret: below
                    const Piece answer = ask(access, question, offset, boundary, where);
                    const Piece wanted = expected(question, offset);
                    if (!(answer == wanted))
                        wrong << QStringLiteral("%1(%2, %3): %4, not %5")
                                     .arg(QLatin1String(question))
                                     .arg(offset)
                                     .arg(boundaryName(boundary))
                                     .arg(describe(answer), describe(wanted));
                }
                // -2 stands for the caret, wherever it is.
                for (int caret = 0; caret <= length; ++caret) {
                    // The caret is put at each position and then read back, since a box may place
                    // it elsewhere; the question at -2 must answer as at the caret it reports.
                    watchdog_(QStringLiteral("setCursorPosition on ") + where, [&] { access->setCursorPosition(caret); });
                    const int now = watchdog_(QStringLiteral("cursorPosition on ") + where,
                                              [&] { return access->cursorPosition(); });
                    const Piece answer = ask(access, question, -2, boundary, where);
                    // Clamping keeps the expected piece computable; a caret outside the text is
                    // still counted wrong by the condition below.
                    const Piece wanted = expected(question, std::clamp(now, 0, length));
                    if (now < 0 || now > length || !(answer == wanted))
                        wrong << QStringLiteral("%1(-2, %2) with the caret at %3: %4, not %5")
                                     .arg(QLatin1String(question))
                                     .arg(boundaryName(boundary))
                                     .arg(now)
                                     .arg(describe(answer), describe(wanted));
                }
            }
        }

        // The other questions a screen reader asks, at each offset: answered,
        // and within the text.
        for (int offset = -1; offset <= length + 1; ++offset) {
            const QString at = QStringLiteral(" at %1 on ").arg(offset) + where;
            int start = -7;
            int end = -7;
            // Only needs to return at offsets outside the text; inside it the one run must span
            // the whole text.
            watchdog_(QStringLiteral("attributes") + at, [&] { return access->attributes(offset, &start, &end); });
            if (offset >= 0 && offset < length)
                QVERIFY2(start == 0 && end == length, qPrintable(QStringLiteral("run %1..%2").arg(start).arg(end) + at));
            watchdog_(QStringLiteral("characterRect") + at, [&] { return access->characterRect(offset); });
            const QString one = watchdog_(QStringLiteral("text") + at, [&] { return access->text(offset, offset + 1); });
            // For -1 this expects the empty string, and past the end mid also gives empty.
            QCOMPARE(one, offset >= 0 ? shown.mid(offset, 1) : shown.left(offset + 1));
            watchdog_(QStringLiteral("offsetAtPoint") + at, [&] { return access->offsetAtPoint(QPoint(offset, offset)); });
            watchdog_(QStringLiteral("selection") + at, [&] {
                access->selection(0, &start, &end);
                return access->selectionCount();
            });
            // Whatever the selection question left in start and end must lie within the text.
            QVERIFY(start >= 0 && start <= end && end <= length);
        }
        // All wrong answers are reported together, with their count and the first three.
        QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("%1 wrong answers on %2, the first: %3")
                                                 .arg(wrong.size())
                                                 .arg(where)
                                                 .arg(wrong.mid(0, 3).join(QStringLiteral("; ")))));
    }

    // A multi-line box that wraps is read line by line as it shows its lines.
    void aWrappedBoxIsReadLineByLineAsShown()
    {
        // Starts empty so wrapping and width are set before the long text is laid out.
        QObject* object = boxShowing(Box::ReadOnlyMultiLine, QString());
        auto* box = static_cast<QTextEdit*>(object);
        box->setLineWrapMode(QTextEdit::WidgetWidth);
        box->resize(200, 300);
        box->setPlainText(QStringLiteral("患者自述三天前受凉后出现咳嗽咳痰，痰白量少，无发热无胸痛。\n夜间加重。"));
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        // Asking the size makes the document lay itself out, so every block's layout has its
        // lines.
        box->document()->documentLayout()->documentSize();
        QList<Piece> shownLines;
        for (QTextBlock block = box->document()->begin(); block.isValid(); block = block.next()) {
            const QTextLayout* layout = block.layout();
            QVERIFY(layout && layout->lineCount() > 0);
            for (int i = 0; i < layout->lineCount(); ++i) {
                const int start = block.position() + layout->lineAt(i).textStart();
                // A line ends where the next begins; the last line of a block ends at the block's
                // end, which includes its break but is clipped to the text's size for the final
                // block.
                const int end = i + 1 < layout->lineCount() ? block.position() + layout->lineAt(i + 1).textStart()
                                                             : std::min(block.position() + block.length(),
                                                                        int(box->toPlainText().size()));
                shownLines.append({box->toPlainText().mid(start, end - start), start, end});
            }
        }
        // More than three lines shows the box really wraps at this width.
        QVERIFY2(shownLines.size() > 3, "the box does not wrap");
        QAccessibleTextInterface* access = QAccessible::queryAccessibleInterface(box)->textInterface();
        QVERIFY(access);
        for (int i = 0; i < shownLines.size(); ++i) {
            const Piece& line = shownLines.at(i);
            for (int offset = line.start; offset < line.end; ++offset)
                QCOMPARE(ask(access, "textAtOffset", offset, QAccessible::LineBoundary, QStringLiteral("the wrapped box")),
                         line);
            // After the last line the answer is the empty piece at its end.
            const Piece next = i + 1 < shownLines.size() ? shownLines.at(i + 1)
                                                         : Piece{QString(), line.end, line.end};
            QCOMPARE(ask(access, "textAfterOffset", line.start, QAccessible::LineBoundary, QStringLiteral("the wrapped box")),
                     next);
        }
    }

    // A multi-line box reports itself as the one-line boxes do: editable only
    // while it is not read-only, its text in one run, its characters where
    // they are shown, its caret and selection.
    void aMultiLineBoxReportsItsTextAndState_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("editable") << false;
        QTest::newRow("read-only") << true;
    }

    void aMultiLineBoxReportsItsTextAndState()
    {
        QFETCH(bool, readOnly);
        const QString text = QStringLiteral("主诉：咳嗽三天\n无发热");
        auto* box = static_cast<QTextEdit*>(boxShowing(readOnly ? Box::ReadOnlyMultiLine : Box::MultiLine, text));
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(box);
        QCOMPARE(iface->role(), QAccessible::EditableText);
        // The name is the accessible name given in the control spec, not the object name.
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("主诉"));
        QCOMPARE(iface->text(QAccessible::Value), text);
        QCOMPARE(bool(iface->state().readOnly), readOnly);
        QCOMPARE(bool(iface->state().editable), !readOnly);
        QVERIFY(iface->state().multiLine);
        // Only the editable box offers text editing through the interface.
        QCOMPARE(iface->editableTextInterface() != nullptr, !readOnly);
        QAccessibleTextInterface* access = iface->textInterface();
        QVERIFY(access);

        // Offsets 0, 4 and 8 are "主", "嗽" and "无": one in each line.
        for (int offset : {0, 4, 8}) {
            const QRect shown = access->characterRect(offset);
            QVERIFY2(shown.isValid(), qPrintable(QString::number(offset)));
            QCOMPARE(access->offsetAtPoint(shown.center()), offset);
        }
        // The end of the text has no character, so no rectangle.
        QCOMPARE(access->characterRect(int(text.size())), QRect());

        // Offsets 3 to 7 are the four characters after the colon, "咳嗽三天".
        access->setSelection(0, 3, 7);
        int start = -1;
        int end = -1;
        access->selection(0, &start, &end);
        QCOMPARE(access->selectionCount(), 1);
        QCOMPARE(QPair(start, end), QPair(3, 7));
        QCOMPARE(box->textCursor().selectedText(), QStringLiteral("咳嗽三天"));
        // Moving the caret drops the selection.
        access->setCursorPosition(9);
        QCOMPARE(access->cursorPosition(), 9);
        QCOMPARE(access->selectionCount(), 0);

        if (!readOnly) {
            // Replaces those same four characters.
            iface->editableTextInterface()->replaceText(3, 7, QStringLiteral("头痛"));
            QCOMPARE(box->toPlainText(), QStringLiteral("主诉：头痛\n无发热"));
        }
    }

    // The toolkit's bridge answers the question for the text ranges inside a
    // rectangle with a type it cannot send by itself; a program lets it.
    void theTextRangesAnswerCanBeSent()
    {
        // The type is looked up by name, so it must be registered before this test runs.
        const QMetaType ranges = QMetaType::fromName("QList<QSpiTextRange>");
        QVERIFY(ranges.isValid());
        // An array of structs of two integers, a string and a variant, in D-Bus notation.
        QCOMPARE(QByteArray(QDBusMetaType::typeToSignature(ranges)), QByteArray("a(iisv)"));
    }
};

QTEST_MAIN(TestTextBoundaries)
#include "test_text_boundaries.moc"
