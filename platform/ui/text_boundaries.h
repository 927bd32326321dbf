#pragma once
// What a screen reader asks of a text box's text: the character, word,
// sentence, line or paragraph before, at or after an offset.
//
// The toolkit's own answer walks its boundary finder in a loop that never
// ends at the end of the text, nor anywhere in a Chinese text asked for a
// word, and a screen reader asks for the word at the caret after every
// move: the program hung for good.  Every text interface of ours answers
// through this routine instead, which looks at each character at most a
// fixed number of times.
//
// The text is cut into pieces, one after the other without gaps, per kind
// of boundary; a piece runs from the start of one unit to the start of the
// next, as the desktop's text interface counts words, sentences and lines
// from their starts:
//  - character: a character as the caret steps over it (a surrogate pair
//    or a letter with its accents is one);
//  - word: a run of letters and digits with what follows it up to the next
//    word (spaces, punctuation); each Chinese (or Japanese) character is a
//    word of its own, as it stands for a syllable with a meaning;
//  - sentence: up to and with a full stop, question or exclamation mark (and
//    the spaces after it), or up to a line break;
//  - paragraph: a line of the text with its line break;
//  - line: as shown (a box that wraps names where its lines start),
//    otherwise the paragraphs;
//  - no boundary: the whole text.
//
// Offsets: -1 is the end of the text and -2 the caret, as the toolkit's
// callers mean them.  At the end of the text the piece at the offset is
// the last one, except for a character (there is none) and after a final
// line break (an empty last line or paragraph): there it is empty.  Any
// other offset outside the text gets an empty answer at the nearer end of
// the text, never a piece of it.
#include <QAccessible>
#include <QList>
#include <QString>

namespace ui {

enum class TextSide { Before, At, After };

struct TextPiece {
    QString text;
    int start = 0;
    int end = 0;
};

// lineStarts: where the shown lines start, ascending; empty when the lines
// are the text's paragraphs.  Offsets in it outside the text are ignored.
TextPiece text_piece(const QString& text, TextSide side, int offset, QAccessible::TextBoundaryType boundary,
                     int caret, const QList<int>& lineStarts = {});

// A text interface whose before/at/after questions text_piece answers, on
// the interface's own text (text(0, characterCount())) and caret.
class TextBoundaryAnswers : public QAccessibleTextInterface {
public:
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                             int* endOffset) const final;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                         int* endOffset) const final;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                            int* endOffset) const final;

protected:
    // Where the shown lines start, when they are not the paragraphs.
    virtual QList<int> lineStarts() const { return {}; }

private:
    QString answer(TextSide side, int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                   int* endOffset) const;
};

}  // namespace ui
