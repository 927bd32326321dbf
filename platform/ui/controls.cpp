#include "controls.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QAbstractItemView>
#include <QApplication>
#include <QDateEdit>
#include <QComboBox>
#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QTextCursor>
#include <QTextEdit>
#include <QTreeWidget>
#include <QValidator>

#include <algorithm>

#include "app_setup.h"
#include "chosen_row_view.h"
#include "focus_arrival.h"
#include "modal_block.h"
#include "one_line.h"
#include "presentation.h"
#include "progress_reports.h"
#include "screen_reader.h"
#include "text_boundaries.h"
#include "text_table.h"
#include "text/gbk.h"

namespace ui {
namespace {

// Whether a box may hold the text: at most maxChars characters (UTF-16
// units, as the toolkit counts them) and at most maxBytes bytes of GBK, which
// is how a record field and the settings file count what they keep; 0 is no
// limit.  Every box limit goes through here, so that a box never shows more
// than its field keeps.
bool fitsLimits(const QString& text, int maxChars, int maxBytes)
{
    if (maxChars > 0 && text.size() > maxChars)
        return false;
    return maxBytes <= 0 || gbk::byteLength(text) <= maxBytes;
}

// An edit box's limit counts GBK bytes; an edit box for integer input takes
// only digits and "-".  Input that would break either is refused, as the
// desktop's edit box refuses the key.
class EditBoxValidator final : public QValidator {
public:
    EditBoxValidator(int maxBytes, bool digitsOnly, QObject* parent)
        : QValidator(parent), max_bytes_(maxBytes), digits_only_(digitsOnly)
    {
    }

    State validate(QString& input, int&) const override
    {
        if (digits_only_) {
            for (const QChar c : input) {
                if (!(c >= QLatin1Char('0') && c <= QLatin1Char('9')) && c != QLatin1Char('-'))
                    return Invalid;
            }
        }
        return fitsLimits(input, 0, max_bytes_) ? Acceptable : Invalid;
    }

private:
    int max_bytes_;
    bool digits_only_;
};

// A rich-edit box whose limit counts characters (and, where a record field
// behind it counts bytes, GBK bytes as well).  Whatever is typed, pasted or
// committed by an input method beyond the limit is cut from the end of the
// inserted text, so the box never holds more than it can keep.
class RichEditBox final : public QTextEdit {
public:
    RichEditBox(int maxChars, int maxBytes, QWidget* parent)
        : QTextEdit(parent), max_chars_(maxChars), max_bytes_(maxBytes)
    {
        setAcceptRichText(false);
        // Tab and Shift+Tab go on to the next and previous control: a box
        // that took them would hold a keyboard user inside it.
        setTabChangesFocus(true);
        connect(document(), &QTextDocument::contentsChange, this,
                [this](int position, int, int added) { enforceLimit(position, added); });
    }

private:
    bool fits(const QString& text) const { return fitsLimits(text, max_chars_, max_bytes_); }

    void enforceLimit(int position, int added)
    {
        if (cutting_ || added <= 0)
            return;
        const QString all = toPlainText();
        if (fits(all))
            return;
        const int end = std::min<int>(position + added, all.size());
        const int start = std::max(0, std::min(position, end));
        // Keep as much of the inserted text as still fits, never splitting a
        // surrogate pair.
        int keep = end - start;
        if (max_chars_ > 0)
            keep = std::max(0, std::min<int>(keep, max_chars_ - (all.size() - keep)));
        while (keep > 0) {
            const int cut = start + keep;
            if (cut < all.size() && all.at(cut).isLowSurrogate()) {
                --keep;
                continue;
            }
            if (fits(all.left(cut) + all.mid(end)))
                break;
            --keep;
        }
        cutting_ = true;
        QTextCursor cursor(document());
        cursor.setPosition(start + keep);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        cutting_ = false;
    }

protected:
    // A paste (Ctrl+V, the context menu, a middle click) or a drop is taken
    // as plain text, here and not by the toolkit: its own insertion reads the
    // first of the data's formats without asking whether there is one, and
    // data with none at all (the clipboard of a desktop where no program owns
    // it) ends the program.  Data without text inserts nothing.
    bool canInsertFromMimeData(const QMimeData* source) const override
    {
        return source && source->hasText() && !source->text().isEmpty();
    }

    void insertFromMimeData(const QMimeData* source) override
    {
        if (isReadOnly() || !canInsertFromMimeData(source))
            return;
        QTextCursor cursor = textCursor();
        cursor.insertText(source->text());
        setTextCursor(cursor);
        ensureCursorVisible();
    }

private:
    int max_chars_;
    int max_bytes_;
    bool cutting_ = false;
};

// A date box that Tab leaves at once, as every other input; the arrow keys
// move between day, month and year.  A date pasted with its line break is
// taken as a one-line box takes it.
class DateBox final : public QDateEdit {
public:
    using QDateEdit::QDateEdit;

protected:
    bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }
    QValidator::State validate(QString& input, int& pos) const override
    {
        join_lines(input, pos);
        return QDateEdit::validate(input, pos);
    }
};

// Runs a key handler before the control sees the key, and lets the key on.
class KeyHandlerFilter final : public QObject {
public:
    KeyHandlerFilter(KeyHandler handler, QObject* parent) : QObject(parent), handler_(std::move(handler)) {}

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            handler_(keyCode(key->key()), modifierState(key->modifiers()));
        }
        return false;
    }

private:
    static int keyCode(int key)
    {
        switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter: return kKeyEnter;
        case Qt::Key_Escape: return kKeyEscape;
        case Qt::Key_Space: return kKeySpace;
        case Qt::Key_Menu: return kKeyMenu;
        default: break;
        }
        if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
            return key;
        return 0;
    }

    // The keypad flag of the keypad's Enter is no modifier of the desktop's.
    static int modifierState(Qt::KeyboardModifiers modifiers)
    {
        int state = 0;
        if (modifiers & Qt::ControlModifier)
            state |= kModCtrl;
        if (modifiers & Qt::ShiftModifier)
            state |= kModShift;
        if (modifiers & Qt::AltModifier)
            state |= kModAlt;
        return state;
    }

    KeyHandler handler_;
};

// The list views of the windows: the focused row is the chosen row.
using ListViewBox = ChosenRowView<QTreeWidget>;

// A list view in report view: rows without a tree, one row selected as a
// whole, the columns as wide as given (the header must know its columns).
void set_up_report_view(QTreeView* list, const QList<int>& columnWidths)
{
    list->setRootIsDecorated(false);
    list->setItemsExpandable(false);
    list->setUniformRowHeights(true);
    list->setAllColumnsShowFocus(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->header()->setStretchLastSection(false);
    for (int i = 0; i < columnWidths.size(); ++i)
        list->setColumnWidth(i, columnWidths.at(i));
}

// What a screen reader reads of a drop-down box: its caption (the accessible
// name, or the text of the label whose buddy it is) as the name and the
// chosen item as the value.  The toolkit's own interface gives the item as
// the name, so the user hears "女" and never "医师性别".
//
// A list-only drop-down also offers the chosen item as its (read-only)
// text: over AT-SPI the value reaches a screen reader only through the
// interfaces exported for the control, and a drop-down without an edit line
// exports none that holds the item, so Orca would announce it as a bare
// "combo box" when it gets the focus.  Orca reads a drop-down's current item
// from its text.
class DropDownAccessible final : public QAccessibleWidget, public TextBoundaryAnswers {
public:
    explicit DropDownAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // An editable drop-down's text is that of its edit line.
        if (type == QAccessible::TextInterface && !box()->isEditable())
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value)
            return box()->currentText();
        return QAccessibleWidget::text(kind);
    }

    // The item as text: whole, with the caret before it and nothing selected.
    QString text(int startOffset, int endOffset) const override
    {
        const QString item = box()->currentText();
        const int start = std::clamp(startOffset, 0, int(item.size()));
        const int end = endOffset < 0 ? int(item.size()) : std::clamp(endOffset, start, int(item.size()));
        return item.mid(start, end - start);
    }
    int characterCount() const override { return int(box()->currentText().size()); }
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    int selectionCount() const override { return 0; }
    void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    // One run for the whole item: a screen reader leaves out the last
    // character at an empty run.
    QString attributes(int, int* startOffset, int* endOffset) const override
    {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        const bool open = box()->view() && box()->view()->isVisible();
        state.expandable = true;
        state.expanded = open;
        state.collapsed = !open;
        state.editable = box()->isEditable();
        return state;
    }

    int childCount() const override { return int(parts().size()); }
    QAccessibleInterface* child(int index) const override
    {
        const QList<QObject*> all = parts();
        return index >= 0 && index < all.size() ? QAccessible::queryAccessibleInterface(all.at(index)) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child ? int(parts().indexOf(child->object())) : -1;
    }

    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    void doAction(const QString& action) override
    {
        if (blocked_by_modal(box()))
            return;
        if (action == showMenuAction() || action == pressAction())
            box()->showPopup();
    }

private:
    QComboBox* box() const { return static_cast<QComboBox*>(object()); }
    // The item list, and the edit box of an editable one.
    QList<QObject*> parts() const
    {
        QList<QObject*> all;
        if (box()->view())
            all.append(box()->view());
        if (box()->lineEdit())
            all.append(box()->lineEdit());
        return all;
    }
};

// A date box as a screen reader reads it: a spin box whose text is the date
// as shown and whose value is the date's day number.  The toolkit's own
// interface reports no value for a date box (it reads a "value" property the
// box does not have), so every date had the same value, and a screen reader
// that says a spin box's new value only when the value differs from the last
// one heard said the first step of the arrows and none after it.
class DateBoxAccessible final : public QAccessibleWidget,
                                public QAccessibleValueInterface,
                                public TextBoundaryAnswers {
public:
    explicit DateBoxAccessible(QDateEdit* box) : QAccessibleWidget(box, QAccessible::SpinBox) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        if (type == QAccessible::TextInterface && line())
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value)
            return box()->text();
        return QAccessibleWidget::text(kind);
    }

    void doAction(const QString& action) override
    {
        if (!blocked_by_modal(box()))
            QAccessibleWidget::doAction(action);
    }

    // --- value: the day number ---------------------------------------------------

    QVariant currentValue() const override { return box()->date().toJulianDay(); }
    void setCurrentValue(const QVariant& value) override
    {
        if (!blocked_by_modal(box()))
            box()->setDate(QDate::fromJulianDay(value.toLongLong()));
    }
    QVariant maximumValue() const override { return box()->maximumDate().toJulianDay(); }
    QVariant minimumValue() const override { return box()->minimumDate().toJulianDay(); }
    QVariant minimumStepSize() const override { return 1; }

    // --- text: that of the box's edit line, as shown -------------------------------

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = 0;
        if (selectionIndex == 0 && line()->hasSelectedText()) {
            *startOffset = line()->selectionStart();
            *endOffset = line()->selectionEnd();
        }
    }
    int selectionCount() const override { return line()->hasSelectedText() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex == 0)
            line()->deselect();
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex == 0)
            line()->setSelection(startOffset, endOffset - startOffset);
    }
    int cursorPosition() const override { return line()->cursorPosition(); }
    void setCursorPosition(int position) override { line()->setCursorPosition(position); }
    QString text(int startOffset, int endOffset) const override
    {
        const QString shown = line()->text();
        const int start = std::clamp(startOffset, 0, int(shown.size()));
        const int end = endOffset < 0 ? int(shown.size()) : std::clamp(endOffset, start, int(shown.size()));
        return shown.mid(start, end - start);
    }
    int characterCount() const override { return int(line()->text().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint& point) const override { return line()->cursorPositionAt(line()->mapFromGlobal(point)); }
    void scrollToSubstring(int startIndex, int) override { line()->setCursorPosition(startIndex); }
    QString attributes(int, int* startOffset, int* endOffset) const override
    {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

private:
    QDateEdit* box() const { return static_cast<QDateEdit*>(object()); }
    QLineEdit* line() const { return box()->findChild<QLineEdit*>(); }
};

// Top-level windows made of a plain widget are frames (or dialogs) to a
// screen reader, not the toolkit's "client" role that reads as a filler.
class PlainWidgetAccessible final : public QAccessibleWidget {
public:
    explicit PlainWidgetAccessible(QWidget* widget) : QAccessibleWidget(widget) {}

    QAccessible::Role role() const override
    {
        if (!widget()->isWindow())
            return QAccessible::Client;
        return widget()->windowType() == Qt::Dialog ? QAccessible::Dialog : QAccessible::Window;
    }
};

// Text, caret and selection reports of a text box that does not have the
// focus (a window clearing or filling its boxes) are held back from the
// screen reader.  It would not read them out; but when the program moves the
// focus into such a box right after, a screen reader that handles events a
// moment late finds the box focused when it reads the report, takes the box
// as announced, and then says nothing for its focus.
QAccessible::UpdateHandler nextUpdateHandler = nullptr;

bool isUnfocusedTextReport(QAccessibleEvent* event);
bool isClosedDropDownRowFocus(QAccessibleEvent* event);

}  // namespace

bool reaches_screen_reader(QAccessibleEvent* event)
{
    return !isUnfocusedTextReport(event) && !isClosedDropDownRowFocus(event) && !reports_before_its_focus(event)
        && !is_held_back_progress_report(event);
}

namespace {

// The item list of a closed drop-down tells of its rows as focused when the
// toolkit moves its current row (a typed letter searches the list that way):
// the focus is in the box, and the box tells its new item itself.
bool isClosedDropDownRowFocus(QAccessibleEvent* event)
{
    if (event->type() != QAccessible::Focus)
        return false;
    auto* view = qobject_cast<QAbstractItemView*>(event->object());
    if (!view || view->isVisible())
        return false;
    QWidget* popup = view->parentWidget();
    auto* box = popup ? qobject_cast<QComboBox*>(popup->parentWidget()) : nullptr;
    return box && box->view() == view;
}

bool isUnfocusedTextReport(QAccessibleEvent* event)
{
    switch (event->type()) {
    case QAccessible::TextCaretMoved:
    case QAccessible::TextSelectionChanged:
    case QAccessible::TextInserted:
    case QAccessible::TextRemoved:
    case QAccessible::TextUpdated:
        break;
    default:
        return false;
    }
    QObject* source = event->object();
    if (!qobject_cast<QLineEdit*>(source) && !qobject_cast<QTextEdit*>(source))
        return false;
    QWidget* focus = QApplication::focusWidget();
    return !focus || (focus != source && focus->focusProxy() != source);
}

void passOnUpdate(QAccessibleEvent* event)
{
    // Another program's (the host's) widgets are told of as that program
    // decides.
    if (presents(event->object()) && !reaches_screen_reader(event))
        return;
    if (event->type() == QAccessible::Focus)
        focus_reported(event->object());
    if (nextUpdateHandler) {
        nextUpdateHandler(event);
        return;
    }
    // The toolkit's own delivery (to the desktop's accessibility bus) runs
    // while no handler is installed.
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(passOnUpdate);
}

QAccessibleInterface* accessibleInterfaceFactory(const QString& className, QObject* object)
{
    if (!object || !object->isWidgetType() || !presents(object))
        return nullptr;
    if (className == QLatin1String("QComboBox"))
        return new DropDownAccessible(static_cast<QComboBox*>(object));
    if (className == QLatin1String("QDateEdit"))
        return new DateBoxAccessible(static_cast<QDateEdit*>(object));
    if (QAccessibleInterface* button = button_interface(className, object))
        return button;
    // Reached only for classes that no more specific interface claimed.
    if (className == QLatin1String("QWidget"))
        return new PlainWidgetAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

// A one-line box reports its caret as moved the first time it takes the
// focus (it has never reported a position before), and it does so while it
// handles the focus, before the focus itself is reported.  A screen reader
// that hears of the caret first takes the box as already announced and says
// nothing.  Reporting the position once while the box is built keeps that
// first caret report from coming.
QLineEdit* settleCaret(QLineEdit* edit)
{
    edit->setCursorPosition(edit->cursorPosition());
    return edit;
}

// Tells a screen reader the drop-down's item in the given row as focused,
// which it reads out; the focus stays in the box.  The toolkit's own report
// of a new item cannot be read from a drop-down (it names no item, and asks
// for the box's chosen children through an interface the desktop's bridge
// does not offer), and the closed item list no longer makes the item its
// current row (see chooseInList).  While the box has no focus nothing is
// told: the focus is elsewhere.  While the item list is open, its own rows
// speak.
void tellItem(QComboBox* combo, int row)
{
    QAbstractItemView* view = combo->view();
    if (!QAccessible::isActive() || row < 0 || !combo->hasFocus() || !view || view->isVisible())
        return;
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
    QAccessibleTableInterface* rows = list ? list->tableInterface() : nullptr;
    QAccessibleInterface* item = rows ? rows->cellAt(row, combo->modelColumn()) : nullptr;
    if (!item)
        return;
    QAccessibleEvent focus(item, QAccessible::Focus);
    QAccessible::updateAccessibility(&focus);
}

// A drop-down tells a screen reader of each new item while it has the focus,
// whatever changed it (arrows, Home/End, a typed letter or the program).
//
// An editable one tells the item its edit line comes to read: the arrows
// choose an item and write it there, and a typed text (or its completion)
// that reads as an item picks that item.  A text that reads as no item is
// not told: the typing itself is heard.  The edit line's own reports of its
// text stay held back, as those of a box without the focus (the focus is the
// box's), so each change is told once.
void tellNewItems(QComboBox* combo)
{
    if (!combo->isEditable()) {
        QObject::connect(combo, &QComboBox::currentIndexChanged, combo,
                         [combo](int index) { tellItem(combo, index); });
        return;
    }
    QObject::connect(combo->lineEdit(), &QLineEdit::textChanged, combo, [combo](const QString& text) {
        if (text.isEmpty())
            return;
        // The chosen item first: an item can stand twice in the list.
        const int chosen = combo->currentIndex();
        tellItem(combo, chosen >= 0 && combo->itemText(chosen) == text ? chosen : combo->findText(text));
    });
}

QWidget* createControl(QWidget* window, const ControlSpec& spec)
{
    switch (spec.kind) {
    case ControlKind::Label:
        return new QLabel(spec.text, window);
    case ControlKind::Edit:
    case ControlKind::DigitsEdit: {
        auto* edit = new QLineEdit(spec.text, window);
        edit->setValidator(new EditBoxValidator(spec.max_length, spec.kind == ControlKind::DigitsEdit, edit));
        keep_on_one_line(edit);
        return settleCaret(edit);
    }
    case ControlKind::LineRichEdit: {
        auto* edit = new QLineEdit(spec.text, window);
        if (spec.max_length > 0)
            edit->setMaxLength(spec.max_length);
        if (spec.max_bytes > 0)
            edit->setValidator(new EditBoxValidator(spec.max_bytes, false, edit));
        keep_on_one_line(edit);
        return settleCaret(edit);
    }
    case ControlKind::RichEdit: {
        auto* edit = new RichEditBox(spec.max_length, spec.max_bytes, window);
        edit->setPlainText(spec.text);
        return edit;
    }
    case ControlKind::DropDownList:
    case ControlKind::DropDownEdit: {
        auto* combo = new QComboBox(window);
        combo->setEditable(spec.kind == ControlKind::DropDownEdit);
        combo->addItems(spec.items);
        if (combo->isEditable()) {
            if (spec.max_bytes > 0)
                combo->setValidator(new EditBoxValidator(spec.max_bytes, false, combo));
            keep_on_one_line(combo->lineEdit());
            combo->setEditText(spec.text);
        }
        // A screen reader finds the item it reads among the item list's
        // chosen rows: keep the chosen item chosen there, popup or not.
        // Chosen only, not made the list's current row while the popup is
        // closed: the toolkit tells a screen reader that a list's new current
        // row has the focus, and the focus is elsewhere (the popup makes the
        // chosen item current as it opens).
        const auto chooseInList = [combo](int index) {
            QAbstractItemView* view = combo->view();
            const QModelIndex item = combo->model()->index(index, combo->modelColumn(), combo->rootModelIndex());
            if (!view || !view->selectionModel())
                return;
            if (view->isVisible())
                view->selectionModel()->setCurrentIndex(item, QItemSelectionModel::ClearAndSelect);
            else
                view->selectionModel()->select(item, QItemSelectionModel::ClearAndSelect);
        };
        QObject::connect(combo, &QComboBox::currentIndexChanged, combo, chooseInList);
        chooseInList(combo->currentIndex());
        tellNewItems(combo);
        return combo;
    }
    case ControlKind::CheckBox: {
        auto* box = new QCheckBox(spec.text, window);
        // The box itself as large as the text beside it.
        const int side = spec.pixel_height * 3 / 4;
        box->setStyleSheet(QStringLiteral("QCheckBox::indicator { width: %1px; height: %1px; }").arg(side));
        return box;
    }
    case ControlKind::Button: {
        auto* button = new QPushButton(spec.text, window);
        // In a dialog a button would otherwise click itself on Enter; these
        // windows decide per button whether Enter does anything.
        button->setAutoDefault(false);
        button->setDefault(false);
        return button;
    }
    case ControlKind::ListView: {
        auto* list = new ListViewBox(window);
        list->setHeaderLabels(spec.items);
        set_up_report_view(list, spec.column_widths);
        // The row the keyboard stands on is heard with the list itself.
        tell_current_item_after_focus(list);
        return list;
    }
    case ControlKind::TextTableView: {
        auto* list = new TextTableView(spec.items, window);
        set_up_report_view(list, spec.column_widths);
        tell_current_item_after_focus(list);
        return list;
    }
    case ControlKind::DateBox: {
        auto* box = new DateBox(QDate::currentDate(), window);
        box->setCalendarPopup(true);
        if (spec.min_date.isValid() && spec.max_date.isValid())
            box->setDateRange(spec.min_date, spec.max_date);
        return box;
    }
    case ControlKind::TreeBox: {
        auto* tree = new QTreeWidget(window);
        tree->setHeaderHidden(true);
        tree->setRootIsDecorated(false);
        tree->setSelectionMode(QAbstractItemView::SingleSelection);
        for (const QString& item : spec.items)
            tree->addTopLevelItem(new QTreeWidgetItem(QStringList{item}));
        return tree;
    }
    case ControlKind::ListBox: {
        auto* list = new QListWidget(window);
        list->setViewMode(QListView::ListMode);
        list->setFlow(QListView::TopToBottom);
        list->setWrapping(true);
        list->setResizeMode(QListView::Adjust);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->addItems(spec.items);
        return list;
    }
    }
    return nullptr;
}

}  // namespace

QFont control_font(const QString& face, int pixelHeight, bool bold)
{
    static const QString light = QStringLiteral(" Light");
    if (face.endsWith(light)) {
        QFont f = font(face.chopped(light.size()), pixelHeight, false);
        f.setWeight(QFont::Light);
        return f;
    }
    return font(face, pixelHeight, bold);
}

void GridRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!(option.state & QStyle::State_Selected))
        painter->fillRect(option.rect, background_);
    QStyledItemDelegate::paint(painter, option, index);
    painter->save();
    painter->setPen(grid_);
    painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->restore();
}

void install_accessibility()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(accessibleInterfaceFactory);
    nextUpdateHandler = QAccessible::installUpdateHandler(passOnUpdate);
    watch_focus_arrivals();
}

void build_controls(QWidget* window, const QList<ControlSpec>& table)
{
    install_accessibility();
    for (const ControlSpec& spec : table) {
        QWidget* widget = createControl(window, spec);
        widget->setObjectName(spec.name);
        widget->setGeometry(spec.rect);
        widget->setFont(control_font(spec.face, spec.pixel_height, spec.bold));
        if (!spec.accessible_name.isEmpty())
            widget->setAccessibleName(spec.accessible_name);
        // A one-line box is read whole, also in a library's window; so is
        // the edit line of an editable drop-down.
        if (auto* box = qobject_cast<QLineEdit*>(widget))
            report_editable_state(box);
        else if (auto* combo = qobject_cast<QComboBox*>(widget); combo && combo->lineEdit())
            report_editable_state(combo->lineEdit());
        else if (auto* rich = qobject_cast<QTextEdit*>(widget))
            read_multi_line_box(rich);
        widget->show();
    }
}

QSize client_size_for_frame(QSize designFrameSize)
{
    // The desktop's standard fixed frame: 8-pixel borders left, right and
    // below, and 31 pixels of caption and border above.
    return designFrameSize - QSize(16, 39);
}

void set_up_window(QWidget* window, const QString& objectName, const QString& title, QSize designFrameSize,
                   const QColor& background)
{
    mark_own_window(window);
    window->setObjectName(objectName);
    window->setWindowTitle(title);
    window->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                           | Qt::MSWindowsFixedSizeDialogHint);
    window->resize(client_size_for_frame(designFrameSize));
    window->setAutoFillBackground(true);
    QPalette pal = window->palette();
    pal.setColor(QPalette::Window, background);
    window->setPalette(pal);
}

void fix_size_and_centre(QWidget* window)
{
    window->setFixedSize(window->size());
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
    }
}

void bind_key_handler(QWidget* control, KeyHandler handler)
{
    control->installEventFilter(new KeyHandlerFilter(std::move(handler), control));
}

void bind_enter_key(QWidget* control, std::function<void()> action)
{
    bind_key_handler(control, [action = std::move(action)](int key, int modifiers) {
        if (key == kKeyEnter && modifiers == 0)
            action();
    });
}

}  // namespace ui
