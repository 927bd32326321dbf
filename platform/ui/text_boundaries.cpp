#include "text_boundaries.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace ui {
namespace {

// The code point at i, and how many UTF-16 units it takes.
char32_t codePointAt(const QString& text, int i, int* units)
{
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
        *units = 2;
        return QChar::surrogateToUcs4(c, text.at(i + 1));
    }
    *units = 1;
    return c.unicode();
}

bool splitsSurrogatePair(const QString& text, int i)
{
    return i > 0 && i < text.size() && text.at(i).isLowSurrogate() && text.at(i - 1).isHighSurrogate();
}

bool isLineBreak(char32_t c)
{
    return c == u'\n' || c == u'\r' || c == 0x2029 || c == 0x2028 || c == 0x0b || c == 0x0c || c == 0x85;
}

// Characters written without spaces between words, each of which stands
// for a word of its own here.
bool isIdeographic(char32_t c)
{
    switch (QChar::script(c)) {
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Bopomofo:
    case QChar::Script_Yi:
        return true;
    default:
        return false;
    }
}

bool isWordCharacter(char32_t c)
{
    if (QChar::isLetterOrNumber(c) || QChar::isMark(c))
        return true;
    return QChar::category(c) == QChar::Punctuation_Connector;  // "_"
}

// Punctuation that stays inside a word between two of its letters or
// digits: "don't", "3.5", "1,000".
bool joinsWord(char32_t c)
{
    return c == u'\'' || c == 0x2019 || c == u'.' || c == u',' || c == u':';
}

bool endsSentence(char32_t c)
{
    return c == u'.' || c == u'!' || c == u'?' || c == 0x3002 /* 。 */ || c == 0xff01 /* ！ */
        || c == 0xff1f /* ？ */ || c == 0xff0e /* ． */ || c == 0x2026 /* … */;
}

// Closing quotes and brackets that belong to the sentence they end.
bool closesSentence(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Punctuation_Close || category == QChar::Punctuation_FinalQuote || c == u'"'
        || c == u'\'';
}

QList<int> characterStarts(const QString& text)
{
    QList<int> starts;
    // The caret's steps, as the toolkit moves it (letters with their
    // accents, surrogate pairs); each step must go forward, so the walk ends
    // within the text's length whatever the finder answers.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int position = 0;
    starts << 0;
    for (int steps = 0; steps < text.size(); ++steps) {
        const int next = int(finder.toNextBoundary());
        if (next <= position || next >= text.size())
            break;
        position = next;
        if (!splitsSurrogatePair(text, position))
            starts << position;
    }
    return starts;
}

QList<int> wordStarts(const QString& text)
{
    QList<int> starts{0};
    bool inWord = false;  // inside a run of letters and digits
    bool joined = false;  // ... that a joining mark has just followed
    int units = 1;
    for (int i = 0; i < text.size(); i += units) {
        const char32_t c = codePointAt(text, i, &units);
        if (QChar::isMark(c))
            continue;  // an accent goes with whatever it follows
        if (isIdeographic(c)) {
            if (i > 0)
                starts << i;
            inWord = joined = false;
        } else if (isWordCharacter(c)) {
            if (!inWord && i > 0)
                starts << i;
            inWord = true;
            joined = false;
        } else if (inWord && !joined && joinsWord(c)) {
            joined = true;
        } else {
            inWord = joined = false;
        }
    }
    return starts;
}

// Starts after each line break (a CR LF pair is one).
QList<int> paragraphStarts(const QString& text)
{
    QList<int> starts{0};
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!isLineBreak(c.unicode()))
            continue;
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            ++i;
        if (i + 1 < text.size())
            starts << i + 1;
    }
    return starts;
}

QList<int> sentenceStarts(const QString& text)
{
    QList<int> starts{0};
    int units = 1;
    int i = 0;
    while (i < text.size()) {
        const char32_t c = codePointAt(text, i, &units);
        int next = i + units;
        bool ends = false;
        if (isLineBreak(c)) {
            if (c == u'\r' && next < text.size() && text.at(next) == u'\n')
                ++next;
            ends = true;
        } else if (endsSentence(c)) {
            // A run of stops and the quotes and brackets closing it, then its
            // spaces.  A Latin stop with a letter or digit right after it
            // ("3.5", "www.x") ends nothing.
            int after = next;
            int u = 1;
            while (after < text.size() && endsSentence(codePointAt(text, after, &u)))
                after += u;
            while (after < text.size() && closesSentence(codePointAt(text, after, &u)))
                after += u;
            const bool latin = c == u'.' || c == u'!' || c == u'?';
            char32_t following = 0;
            if (after < text.size())
                following = codePointAt(text, after, &u);
            ends = !latin || after >= text.size() || !QChar::isLetterOrNumber(following) || isIdeographic(following);
            if (ends) {
                while (after < text.size() && text.at(after).isSpace() && !isLineBreak(text.at(after).unicode()))
                    ++after;
                // and the line break that ends its line.
                if (after < text.size() && isLineBreak(text.at(after).unicode())) {
                    if (text.at(after) == u'\r' && after + 1 < text.size() && text.at(after + 1) == u'\n')
                        ++after;
                    ++after;
                }
                next = after;
            }
        }
        if (ends && next < text.size())
            starts << next;
        i = next;
    }
    return starts;
}

// The given starts inside the text, ascending, from 0, none splitting a
// surrogate pair.
QList<int> usableLineStarts(const QString& text, const QList<int>& given)
{
    QList<int> starts{0};
    for (int start : given) {
        if (start > starts.last() && start < text.size() && !splitsSurrogatePair(text, start))
            starts << start;
    }
    return starts;
}

QList<int> unitStarts(const QString& text, QAccessible::TextBoundaryType boundary, const QList<int>& lineStarts)
{
    switch (boundary) {
    case QAccessible::CharBoundary: return characterStarts(text);
    case QAccessible::WordBoundary: return wordStarts(text);
    case QAccessible::SentenceBoundary: return sentenceStarts(text);
    case QAccessible::ParagraphBoundary: return paragraphStarts(text);
    case QAccessible::LineBoundary:
        return lineStarts.isEmpty() ? paragraphStarts(text) : usableLineStarts(text, lineStarts);
    case QAccessible::NoBoundary: break;
    }
    return {0};
}

TextPiece piece(const QString& text, const QList<int>& starts, int index)
{
    const int start = starts.at(index);
    const int end = index + 1 < starts.size() ? starts.at(index + 1) : int(text.size());
    return {text.mid(start, end - start), start, end};
}

}  // namespace

TextPiece text_piece(const QString& text, TextSide side, int offset, QAccessible::TextBoundaryType boundary,
                     int caret, const QList<int>& lineStarts)
{
    const int length = int(text.size());
    if (offset == -2)
        offset = std::clamp(caret, 0, length);
    else if (offset == -1)
        offset = length;
    if (offset < 0 || length == 0)
        return {QString(), 0, 0};
    if (offset > length)
        return {QString(), length, length};

    const QList<int> starts = unitStarts(text, boundary, lineStarts);
    const int count = int(starts.size());
    // The piece at the offset; `count` stands for the empty one after the
    // last character or the last line break.
    int at = 0;
    if (offset < length) {
        at = int(std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin()) - 1;
    } else {
        int units = 1;
        const int lastStart = splitsSurrogatePair(text, length - 1) ? length - 2 : length - 1;
        const bool afterLineBreak = isLineBreak(codePointAt(text, lastStart, &units));
        const bool empty = boundary == QAccessible::CharBoundary
            || (afterLineBreak && boundary != QAccessible::WordBoundary && boundary != QAccessible::NoBoundary);
        at = empty ? count : count - 1;
    }

    switch (side) {
    case TextSide::At:
        return at < count ? piece(text, starts, at) : TextPiece{QString(), length, length};
    case TextSide::Before:
        return at > 0 ? piece(text, starts, at - 1) : TextPiece{QString(), 0, 0};
    case TextSide::After:
        return at + 1 < count ? piece(text, starts, at + 1) : TextPiece{QString(), length, length};
    }
    return {QString(), 0, 0};
}

QString TextBoundaryAnswers::answer(TextSide side, int offset, QAccessible::TextBoundaryType boundary,
                                    int* startOffset, int* endOffset) const
{
    const TextPiece found = text_piece(text(0, characterCount()), side, offset, boundary, cursorPosition(),
                                       boundary == QAccessible::LineBoundary ? lineStarts() : QList<int>());
    *startOffset = found.start;
    *endOffset = found.end;
    return found.text;
}

QString TextBoundaryAnswers::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                                              int* endOffset) const
{
    return answer(TextSide::Before, offset, boundary, startOffset, endOffset);
}

QString TextBoundaryAnswers::textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                                          int* endOffset) const
{
    return answer(TextSide::At, offset, boundary, startOffset, endOffset);
}

QString TextBoundaryAnswers::textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                                             int* endOffset) const
{
    return answer(TextSide::After, offset, boundary, startOffset, endOffset);
}

}  // namespace ui
