#include "screen_reader.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QFontMetrics>
#include <QLineEdit>
#include <QString>
#include <QWidget>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextEdit>
#include <QValidator>

#include "modal_block.h"
#include "multi_line_access.h"
#include "presentation.h"
#include "text_box_access.h"
#include "text_boundaries.h"
#include "text_ranges_bus.h"

namespace ui {
namespace {

const char* const kEditableStateProperty = "qm_editable_state_reported";
const char* const kNoticeProperty = "qm_spoken_notice";
const char* const kMultiLineProperty = "qm_multi_line_box";

// Each program and each library carries its own copy of this code; the
// address of this copy's tag tells its boxes from those of the others, so
// that a library's interface claims only the boxes its own windows made.
const char kOwnTag = 0;
quintptr ownTag()
{
    return reinterpret_cast<quintptr>(&kOwnTag);
}

// Set for a program only: every one-line box of the process, those of the
// toolkit's own dialogs included, is read through the interface below.
bool g_every_line_box = false;

class CurrentItemTeller final : public QObject {
public:
    explicit CurrentItemTeller(QAbstractItemView* view) : QObject(view), view_(view)
    {
        view->installEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        // The view's own focus is told right after this event has been
        // handled; the item follows it.
        if (event->type() == QEvent::FocusIn)
            QMetaObject::invokeMethod(this, [this] { tell(); }, Qt::QueuedConnection);
        return false;
    }

private:
    void tell() const
    {
        if (!QAccessible::isActive() || !view_->hasFocus())
            return;
        const QModelIndex current = view_->currentIndex();
        QAccessibleInterface* viewAccess = QAccessible::queryAccessibleInterface(view_);
        QAccessibleTableInterface* table = viewAccess ? viewAccess->tableInterface() : nullptr;
        if (!current.isValid() || !table)
            return;
        QAccessibleInterface* item = table->cellAt(current.row(), current.column());
        if (!item)
            return;
        QAccessibleEvent focus(item, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    }

    QAbstractItemView* view_;
};

// A one-line box read through its own text, editable only while it is not
// read-only.
class LineBoxAccessible final : public TextBoxAccessible {
public:
    explicit LineBoxAccessible(QLineEdit* box) : TextBoxAccessible(box) {}

    // The value and the text between offsets are both asked for by "text".
    using TextBoxAccessible::text;

    QAccessible::State state() const override
    {
        QAccessible::State state = TextBoxAccessible::state();
        if (box()->echoMode() != QLineEdit::Normal)
            state.passwordEdit = true;
        return state;
    }

    // --- text ------------------------------------------------------------------

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = 0;
        if (selectionIndex == 0 && box()->hasSelectedText()) {
            *startOffset = box()->selectionStart();
            *endOffset = box()->selectionEnd();
        }
    }
    int selectionCount() const override { return box()->hasSelectedText() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex == 0)
            box()->deselect();
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex == 0)
            box()->setSelection(startOffset, endOffset - startOffset);
    }
    int cursorPosition() const override { return box()->cursorPosition(); }
    void setCursorPosition(int position) override { box()->setCursorPosition(position); }
    QString text(int startOffset, int endOffset) const override
    {
        return text(QAccessible::Value).mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(text(QAccessible::Value).size()); }
    QRect characterRect(int offset) const override
    {
        // The box shows its text from the left edge of its contents.
        QStyleOptionFrame option;
        option.initFrom(box());
        const QRect contents = box()->style()->subElementRect(QStyle::SE_LineEditContents, &option, box());
        const QFontMetrics metrics(box()->font());
        const QString shown = text(QAccessible::Value);
        const int left = contents.left() + box()->textMargins().left() + metrics.horizontalAdvance(shown.left(offset));
        const int width = offset < shown.size() ? metrics.horizontalAdvance(shown.at(offset)) : 1;
        const QRect local(left, contents.top(), width, contents.height());
        return QRect(box()->mapToGlobal(local.topLeft()), local.size());
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        return box()->cursorPositionAt(box()->mapFromGlobal(point));
    }
    void scrollToSubstring(int startIndex, int) override { box()->setCursorPosition(startIndex); }
    QString attributes(int offset, int* startOffset, int* endOffset) const override
    {
        *startOffset = 0;
        *endOffset = characterCount();
        Q_UNUSED(offset);
        return {};
    }

    // --- editing ---------------------------------------------------------------

    void deleteText(int startOffset, int endOffset) override { replaceText(startOffset, endOffset, QString()); }
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    void replaceText(int startOffset, int endOffset, const QString& text) override
    {
        if (box()->isReadOnly() || blocked_by_modal(box()))
            return;
        QString changed = box()->text();
        changed.replace(startOffset, endOffset - startOffset, text);
        // What the box itself would refuse stays out; what it would change
        // (a line break) is changed, and the caret ends where the text went in.
        int position = startOffset + int(text.size());
        if (box()->validator() && box()->validator()->validate(changed, position) == QValidator::Invalid)
            return;
        box()->setText(changed);
        box()->setCursorPosition(position);
    }

protected:
    bool readOnly() const override { return box()->isReadOnly(); }
    QString boxText() const override { return box()->echoMode() == QLineEdit::Normal ? box()->text() : QString(); }
    void setBoxText(const QString& text) override { box()->setText(text); }

private:
    QLineEdit* box() const { return static_cast<QLineEdit*>(object()); }
};

QAccessibleInterface* screenReaderFactory(const QString& className, QObject* object)
{
    if (!object || !presents(object))
        return nullptr;
    if (className == QLatin1String("QLineEdit")) {
        auto* box = static_cast<QLineEdit*>(object);
        const bool own = box->property(kEditableStateProperty).value<quintptr>() == ownTag();
        // The edit line of a spin or date box is read through the box it
        // belongs to, which keeps the toolkit's own report of it.
        const bool partOfSpinBox = qobject_cast<QAbstractSpinBox*>(box->parent()) != nullptr;
        if (own || (g_every_line_box && !partOfSpinBox))
            return new LineBoxAccessible(box);
    }
    // A multi-line box of ours (the class has no name of its own).
    if (className == QLatin1String("QTextEdit") && object->property(kMultiLineProperty).value<quintptr>() == ownTag())
        return multi_line_box_interface(static_cast<QTextEdit*>(object));
    // A notice is heard when it shows, by its name.
    if (className == QLatin1String("QWidget") && object->property(kNoticeProperty).value<quintptr>() == ownTag())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Notification);
    return nullptr;
}

void installFactory()
{
    static bool installed = false;
    if (!installed) {
        installed = true;
        QAccessible::installFactory(screenReaderFactory);
    }
}

}  // namespace

void tell_current_item_after_focus(QAbstractItemView* view)
{
    new CurrentItemTeller(view);
}

void read_every_line_box_whole()
{
    installFactory();
    g_every_line_box = true;
    let_text_ranges_be_answered();
}

void report_editable_state(QLineEdit* box)
{
    installFactory();
    if (box->property(kEditableStateProperty).value<quintptr>() == ownTag())
        return;
    box->setProperty(kEditableStateProperty, QVariant::fromValue(ownTag()));
    // An interface the toolkit made for the box before is dropped, so that
    // the next reader gets the one above.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(box)) {
        if (!dynamic_cast<LineBoxAccessible*>(made))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }
}

void read_multi_line_box(QTextEdit* box)
{
    installFactory();
    if (box->property(kMultiLineProperty).value<quintptr>() == ownTag())
        return;
    box->setProperty(kMultiLineProperty, QVariant::fromValue(ownTag()));
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(box)) {
        if (made->object() == box && made->textInterface() && !dynamic_cast<TextBoundaryAnswers*>(made->textInterface()))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }
}

void say(QWidget* window, const QString& text)
{
    installFactory();
    static const QString kName = QStringLiteral("qm_spoken_notice");
    QWidget* notice = window->findChild<QWidget*>(kName, Qt::FindDirectChildrenOnly);
    if (!notice) {
        // Marked before it joins the window, so that it is read as a notice
        // from the first.
        notice = new QWidget;
        notice->setObjectName(kName);
        notice->setProperty(kNoticeProperty, QVariant::fromValue(ownTag()));
        notice->setFocusPolicy(Qt::NoFocus);
        notice->setAttribute(Qt::WA_TransparentForMouseEvents);
        notice->setParent(window);
        notice->setGeometry(0, 0, 0, 0);
    }
    notice->setAccessibleName(text);
    // Showing it again is what a screen reader hears.
    notice->hide();
    notice->show();
}

}  // namespace ui
