/*
 * Answers a screen reader's questions about a QTextEdit's plain text through one class built on
 * TextBoxAccessible. Caret and selection map onto the box's text cursor. Character boxes come from
 * each block's laid-out lines, shifted by the scroll bars and mapped to the screen. Edits go
 * through a fresh cursor on the document. Offsets a reader hands in are clamped into the text or
 * refused. lineStarts lays the whole document out first, so the wrapped lines it reports match
 * what is shown.
 */
#include "multi_line_access.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessibleWidget>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>

#include <algorithm>

#include "modal_block.h"
#include "text_box_access.h"

namespace ui {
namespace {

class MultiLineBoxAccessible final : public TextBoxAccessible {
public:
    explicit MultiLineBoxAccessible(QTextEdit* box) : TextBoxAccessible(box) {}

    // The value and the text between offsets are both asked for by "text".
    using TextBoxAccessible::text;

    // Adds the multi-line flag on top of whatever states the shared base reports.
    QAccessible::State state() const override
    {
        QAccessible::State state = TextBoxAccessible::state();
        state.multiLine = true;
        return state;
    }

    // --- text ------------------------------------------------------------------

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = 0;
        const QTextCursor cursor = box()->textCursor();
        // Only one selection exists, at index 0; any other index, or no selection, leaves both
        // offsets at 0.
        if (selectionIndex == 0 && cursor.hasSelection()) {
            *startOffset = cursor.selectionStart();
            *endOffset = cursor.selectionEnd();
        }
    }
    int selectionCount() const override { return box()->textCursor().hasSelection() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int selectionIndex) override
    {
        // Any index but 0 names no selection, so nothing changes.
        if (selectionIndex != 0)
            return;
        QTextCursor cursor = box()->textCursor();
        cursor.clearSelection();
        box()->setTextCursor(cursor);
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex != 0)
            return;
        // A new cursor puts the anchor at start and the position at end, so an end before start
        // gives a backward selection; in a 20-character text, (5, 999) selects 5 to 20.
        QTextCursor cursor(box()->document());
        cursor.setPosition(clamped(startOffset));
        cursor.setPosition(clamped(endOffset), QTextCursor::KeepAnchor);
        box()->setTextCursor(cursor);
    }
    int cursorPosition() const override { return box()->textCursor().position(); }
    void setCursorPosition(int position) override
    {
        // The box's own cursor is moved without KeepAnchor, which also drops any selection.
        QTextCursor cursor = box()->textCursor();
        cursor.setPosition(clamped(position));
        box()->setTextCursor(cursor);
    }
    QString text(int startOffset, int endOffset) const override
    {
        const QString all = box()->toPlainText();
        const int start = std::clamp(startOffset, 0, int(all.size()));
        // A negative end means the end of the text, and an end before start yields an empty
        // string: in a 10-character text, (3, -1) gives characters 3 to 9, and (12, 15) clamps to
        // 10..10 and gives nothing.
        const int end = endOffset < 0 ? int(all.size()) : std::clamp(endOffset, start, int(all.size()));
        return all.mid(start, end - start);
    }
    int characterCount() const override { return int(box()->toPlainText().size()); }

    // The character's box as shown, on the screen; none outside the text or
    // for a character scrolled or not yet laid out.
    QRect characterRect(int offset) const override
    {
        if (offset < 0 || offset >= characterCount())
            return {};
        // The offset is made relative to its block, because layouts and lines count from the
        // block's start.
        const QTextBlock block = box()->document()->findBlock(offset);
        const QTextLayout* layout = block.isValid() ? block.layout() : nullptr;
        if (!layout)
            return {};
        const int inBlock = offset - block.position();
        const QTextLine line = layout->lineForTextPosition(inBlock);
        if (!line.isValid())
            return {};
        const qreal left = line.cursorToX(inBlock);
        // The next caret x is the right edge; min, max and abs keep the box upright in
        // right-to-left text, and the width of at least 1 keeps a character that takes no space
        // findable.
        const qreal right = line.cursorToX(inBlock + 1);
        const QPointF origin = layout->position();
        QRectF shown(origin.x() + std::min(left, right), origin.y() + line.y(), std::max<qreal>(1, std::abs(right - left)),
                     line.height());
        // Layout positions are in document coordinates; taking off the scroll values gives
        // viewport coordinates, which mapToGlobal turns into screen ones.
        shown.translate(-box()->horizontalScrollBar()->value(), -box()->verticalScrollBar()->value());
        const QRect local = shown.toAlignedRect();
        return QRect(box()->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        const QPoint local = box()->viewport()->mapFromGlobal(point);
        // A point outside the visible viewport has no offset, so -1 is returned.
        if (!box()->viewport()->rect().contains(local))
            return -1;
        return box()->cursorForPosition(local).position();
    }
    // Only the vertical scroll bar moves, and the end index is ignored: a caret 30 pixels above
    // the viewport lowers the bar's value by 30, one below it raises the value by how far its
    // bottom passes the viewport height, and one already shown moves nothing.
    void scrollToSubstring(int startIndex, int) override
    {
        QTextCursor at(box()->document());
        at.setPosition(clamped(startIndex));
        const QRect shown = box()->cursorRect(at);
        QScrollBar* bar = box()->verticalScrollBar();
        if (shown.top() < 0)
            bar->setValue(bar->value() + shown.top());
        else if (shown.bottom() > box()->viewport()->height())
            bar->setValue(bar->value() + shown.bottom() - box()->viewport()->height());
    }
    // The box shows plain text: one run of the same attributes throughout.
    QString attributes(int, int* startOffset, int* endOffset) const override
    {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

    // --- editing ---------------------------------------------------------------

    void deleteText(int startOffset, int endOffset) override { replaceText(startOffset, endOffset, QString()); }
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    void replaceText(int startOffset, int endOffset, const QString& text) override
    {
        if (box()->isReadOnly() || blocked_by_modal(box()))
            return;
        // The box's own limits cut what does not fit, as for typing.
        QTextCursor cursor(box()->document());
        cursor.setPosition(clamped(startOffset));
        // With an end before start the range is empty, so (5, 2, "x") inserts "x" at 5 and deletes
        // nothing.
        cursor.setPosition(clamped(std::max(startOffset, endOffset)), QTextCursor::KeepAnchor);
        cursor.insertText(text);
    }

protected:
    // The lines as the box shows them, wrapped at its width.
    QList<int> lineStarts() const override
    {
        QTextDocument* document = box()->document();
        // Asking for the size lays the whole text out.
        if (document->documentLayout())
            document->documentLayout()->documentSize();
        QList<int> starts;
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            const QTextLayout* layout = block.layout();
            // A block with no layout still counts as one line, starting at its own position.
            const int lines = layout ? layout->lineCount() : 0;
            starts << block.position();
            for (int i = 1; i < lines; ++i) {
                const int start = layout->lineAt(i).textStart();
                // Only lines starting strictly inside the block are kept, so no start repeats the
                // block's own; a block at 40 wrapped at 25 gives starts 40 and 65.
                if (start > 0 && start < block.length())
                    starts << block.position() + start;
            }
        }
        return starts;
    }

    bool readOnly() const override { return box()->isReadOnly(); }
    QString boxText() const override { return box()->toPlainText(); }
    void setBoxText(const QString& text) override { box()->setPlainText(text); }

private:
    QTextEdit* box() const { return static_cast<QTextEdit*>(object()); }
    // Keeps an offset within the text: in a 12-character text, -3 becomes 0 and 50 becomes 12.
    int clamped(int offset) const { return std::clamp(offset, 0, characterCount()); }
};

}  // namespace

QAccessibleInterface* multi_line_box_interface(QTextEdit* box)
{
    return new MultiLineBoxAccessible(box);
}

}  // namespace ui
