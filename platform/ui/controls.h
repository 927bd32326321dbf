#pragma once
// Windows built from tables of controls, and key handlers bound to controls.
//
// A window's controls are data: one row per control with its object name,
// kind, design rectangle (in the client area), text, font and the caption of
// the hidden group box that names it for a screen reader (its accessible
// name).  build_controls creates them; the window's handlers then find them by
// object name.
#include <QDate>
#include <QFont>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <QColor>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>

class QAccessibleEvent;
class QColor;

namespace ui {

enum class ControlKind {
    Label,         // QLabel, transparent
    Edit,          // QLineEdit; max_length counts GBK bytes
    DigitsEdit,    // Edit that takes only the digits 0 to 9 and "-"
    LineRichEdit,  // one-line rich-edit box (QLineEdit); max_length counts characters, max_bytes GBK bytes
    RichEdit,      // rich-edit box (ui::RichEditBox): takes a paste or a drop as plain text only;
                   // max_length counts characters, max_bytes GBK bytes
    DropDownList,  // QComboBox, list only; items
    DropDownEdit,  // QComboBox, editable; items, text is the edit text; max_bytes counts GBK bytes
    CheckBox,      // QCheckBox
    Button,        // QPushButton; never a default button, so Enter does nothing by itself
    ListView,      // QTreeWidget in report view; items are the column titles
    TextTableView, // ui::TextTableView: the same look over rows of texts that the window fills as a whole
    DateBox,       // QDateEdit with a drop-down calendar; min_date to max_date
    TreeBox,       // QTreeWidget without header; items are the top-level items, none current
    ListBox,       // QListWidget in list mode: texts only, top to bottom, wrapping into columns
};

struct ControlSpec {
    QString name;             // object name
    ControlKind kind = ControlKind::Label;
    QRect rect;               // design rectangle in the client area
    QString text;             // caption or initial text
    int pixel_height = 28;    // character height
    bool bold = false;
    QString accessible_name;  // caption of the hidden group box naming the input
    int max_length = 0;       // 0: no limit
    QStringList items;        // drop-down items, or a list view's column titles
    QList<int> column_widths; // a list view's column widths
    // Face of the control's font; "X Light" is the light weight of face X.
    QString face = QStringLiteral("微软雅黑");
    // Rich-edit boxes (one-line or not) and editable drop-downs: a further
    // limit in GBK bytes, 0 for none; the length of the record field (or
    // settings value) behind the box, so that it never shows more than is kept.
    int max_bytes = 0;
    QDate min_date;           // date boxes: the dates accepted
    QDate max_date;
};

// Creates the controls as children of the window, in table order (which is
// also the focus order).  Drop-down boxes read their caption as name and
// their item as value to a screen reader; multi-line boxes pass Tab on; a
// list's focused row is its chosen row; one-line boxes (editable drop-downs'
// included) take every text on one line (ui::keep_on_one_line).
void build_controls(QWidget* window, const QList<ControlSpec>& table);

// What screen readers read of the controls and windows (drop-down boxes,
// top-level windows); build_controls and setup_application install it.
// Safe to call more than once.
void install_accessibility();

// Whether install_accessibility passes the report on to a screen reader:
// every report but those of text boxes without the focus (their text, caret
// and selection), which a screen reader reading a moment late would take for
// the box having been announced when the focus moves into it right after,
// the rows of a closed drop-down's item list told as focused (the focus is
// in the box, which tells its new item itself), the selection and caret
// reports of a box taking the focus, made before its focus is reported (the
// focus is heard with the whole text; see focus_arrival.h), and the value
// reports of a progress bar told by notices (ui::tell_progress_by_notices_only).
bool reaches_screen_reader(QAccessibleEvent* event);

// The child of the window with the object name; the table guarantees it.
template <class T>
T* control(const QWidget* window, const QString& name)
{
    T* child = window->findChild<T*>(name);
    Q_ASSERT_X(child, "ui::control", qPrintable(name));
    return child;
}

// The font of a control: the face at the character height in pixels, with
// "X Light" meaning the light weight of face X.
QFont control_font(const QString& face, int pixelHeight, bool bold);

// A fixed-frame window: title, background colour, and the client size that
// a window of the design size (frame included, as the desktop's standard
// frame draws it) has.
void set_up_window(QWidget* window, const QString& objectName, const QString& title, QSize designFrameSize,
                   const QColor& background);
QSize client_size_for_frame(QSize designFrameSize);

// Fixes the window's current size (no resizing, no maximise or minimise box)
// and centres it on the primary screen.
void fix_size_and_centre(QWidget* window);

// Key handlers get the key code and the modifier state the way the desktop
// reports them: 13 for Enter (either key), 93 for the context-menu key, 32 for
// the space bar, 27 for Esc, the character code for letters and digits, 0 for
// any other key; modifiers bit 1 Ctrl, bit 2 Shift, bit 4 Alt.
enum : int { kKeyEnter = 13, kKeyEscape = 27, kKeySpace = 32, kKeyMenu = 93 };
enum : int { kModCtrl = 1, kModShift = 2, kModAlt = 4 };
using KeyHandler = std::function<void(int key, int modifiers)>;

// Runs the handler on every key press on the control.  The handler never
// consumes the key: the control gets it afterwards as usual.
void bind_key_handler(QWidget* control, KeyHandler handler);

// The common case: Enter pressed without Ctrl, Shift or Alt runs the action.
void bind_enter_key(QWidget* control, std::function<void()> action);

// Rows of a list view as the desktop draws them: the text on the list's own
// background colour, with grid lines between rows and columns.
class GridRowDelegate final : public QStyledItemDelegate {
public:
    GridRowDelegate(const QColor& background, const QColor& grid, QObject* parent)
        : QStyledItemDelegate(parent), background_(background), grid_(grid)
    {
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QColor background_;
    QColor grid_;
};

}  // namespace ui
