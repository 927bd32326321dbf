/*
 * Scales windows to the screen DPI and keeps the main window's controls anchored as it resizes.
 * layout_main_window registers each row of a fixed table with the one layout_manager in
 * globals::state(), which records each control's rectangle and anchors, and then scales the window
 * tree. Each later resize reaches apply through on_main_window_resized, and apply moves the
 * controls by the owner's growth since attach. mul_div rounds every scaled size, and move_window
 * makes every move.
 */
#include "layout.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "globals.h"
#include "main_window.h"

namespace {

// Moves and resizes a window the way the desktop's MoveWindow does, also
// for a window whose size was fixed (which would otherwise refuse a resize).
void move_window(QWidget* window, int left, int top, int width, int height)
{
    // A widget whose minimum and maximum width agree would ignore a new width, so its fixed width
    // is set to the new one first; height is treated the same way.
    if (window->minimumWidth() == window->maximumWidth())
        window->setFixedWidth(width);
    if (window->minimumHeight() == window->maximumHeight())
        window->setFixedHeight(height);
    if (window->isWindow()) {
        window->move(left, top);
        window->resize(width, height);
    } else {
        window->setGeometry(left, top, width, height);
    }
    window->update();
}

layout_rect to_layout_rect(const QRect& r)
{
    // Right and bottom are exclusive: a widget at x 8 that is 152 wide gives left 8 and right 160.
    return {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
}

}  // namespace

int mul_div(int a, int b, int c)
{
    if (c == 0)
        return -1;
    // The product is formed in 64 bits, so two large ints cannot overflow it.
    long long n = static_cast<long long>(a) * b;
    long long d = c;
    const bool negative = (n < 0) != (d < 0);
    n = std::llabs(n);
    d = std::llabs(d);
    // Rounding works on magnitudes, adding half the divisor before dividing, and the sign is put
    // back afterwards, so halves go away from zero: mul_div(5, 1, 2) gives 3 and mul_div(-5, 1, 2)
    // gives -3.
    const long long q = (n + d / 2) / d;
    return static_cast<int>(negative ? -q : q);
}

// --- layout_manager ---------------------------------------------------------

layout_manager::layout_manager() = default;

layout_manager::~layout_manager()
{
    destroy_members();
}

// Empties the entries and the remembered client rectangle but keeps the owner.
void layout_manager::destroy_members()
{
    entries_.clear();
    owner_rect_ = {};
}

std::unique_ptr<layout_manager> layout_manager::copy() const
{
    auto other = std::make_unique<layout_manager>();
    other->owner_ = owner_;
    other->owner_rect_ = owner_rect_;
    other->entries_ = entries_;
    return other;
}

void layout_manager::attach(QWidget* owner)
{
    // A null owner keeps the current owner and its rectangle. In either case every registration is
    // dropped, so controls must be added after attaching.
    if (owner)
        set_owner(owner);
    clear();
}

void layout_manager::set_owner(QWidget* owner)
{
    owner_ = owner;
    // The owner's client rectangle at this moment is the base from which every later apply
    // measures growth.
    owner_rect_ = owner ? to_layout_rect(owner->rect()) : layout_rect{};
}

QWidget* layout_manager::get_owner() const
{
    return owner_;
}

void layout_manager::put_entry(QWidget* key, int keep_left, int keep_top, int follow_right, int follow_bottom,
                               int min_width, int min_height)
{
    const layout_entry entry{key, keep_left, keep_top, follow_right, follow_bottom, min_width, min_height,
                             get_control_rect(key)};
    // find_key counts from 1 and returns 0 for absent, so registering a control a second time
    // replaces its entry instead of adding another.
    if (const int position = find_key(key))
        entries_[position - 1] = entry;
    else
        entries_.push_back(entry);
}

void layout_manager::add_control(QWidget* key, int keep_left, int keep_top, int follow_right, int follow_bottom,
                                 int min_width, int min_height)
{
    put_entry(key, keep_left, keep_top, follow_right, follow_bottom, min_width, min_height);
}

void layout_manager::clear()
{
    entries_.clear();
}

bool layout_manager::remove(QWidget* key)
{
    const int position = find_key(key);
    if (position == 0)
        return false;
    entries_.erase(entries_.begin() + (position - 1));
    return true;
}

bool layout_manager::apply()
{
    if (!owner_)
        return false;
    // dx and dy are the owner's growth since set_owner; a window 100 pixels wider than at attach
    // gives dx 100.
    const layout_rect client = to_layout_rect(owner_->rect());
    const int dx = rect_width(client) - rect_width(owner_rect_);
    const int dy = rect_height(client) - rect_height(owner_rect_);

    for (const layout_entry& entry : entries_) {
        if (!entry.key)
            continue;
        layout_rect r = entry.rect;
        const int ow = rect_width(entry.rect);
        const int oh = rect_height(entry.rect);
        // With dx 100, keep_left 1 and follow_right 1 stretch the control by 100. keep_left 0 with
        // follow_right 1 slides it 100 to the right at its registered width. keep_left 1 with
        // follow_right 0 leaves it in place, and so does 0 with 0. The vertical pair works the
        // same way with dy.
        if (entry.keep_left == 1 || entry.follow_right == 1) {
            if (entry.follow_right == 1)
                r.right += dx;
            if (entry.keep_left == 0)
                r.left = r.right - ow;
        }
        if (entry.keep_top == 1 || entry.follow_bottom == 1) {
            if (entry.follow_bottom == 1)
                r.bottom += dy;
            if (entry.keep_top == 0)
                r.top = r.bottom - oh;
        }
        // Below the minimum, the left or top edge stays and the other edge moves out; a minimum of
        // 0 only stops a negative size.
        if (rect_width(r) < entry.min_width)
            r.right = r.left + entry.min_width;
        if (rect_height(r) < entry.min_height)
            r.bottom = r.top + entry.min_height;
        move_window(entry.key, r.left, r.top, rect_width(r), rect_height(r));
    }
    return true;
}

layout_rect layout_manager::get_control_rect(QWidget* key)
{
    // A child's geometry is already in its parent's client coordinates.
    layout_rect r = key ? to_layout_rect(key->geometry()) : layout_rect{};
    do_nothing(r);
    return r;
}

void layout_manager::do_nothing(layout_rect rect)
{
    Q_UNUSED(rect);
}

void layout_manager::offset_rect(layout_rect& rect, int dx, int dy)
{
    rect.left += dx;
    rect.right += dx;
    rect.top += dy;
    rect.bottom += dy;
}

int layout_manager::rect_width(const layout_rect& rect)
{
    return rect.right - rect.left;
}

int layout_manager::rect_height(const layout_rect& rect)
{
    return rect.bottom - rect.top;
}

int layout_manager::find_key(QWidget* key)
{
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].key == key)
            return int(i) + 1;
    return 0;
}

// --- DPI --------------------------------------------------------------------

void read_screen_dpi()
{
    // Without a primary screen, the stored DPI stays as it was, 96 unless it was read before.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Logical DPIs of 96 and 120 store 96; a fractional value is rounded to the nearest integer.
    globals::state().screen_dpi =
        int(std::lround(std::min(screen->logicalDotsPerInchX(), screen->logicalDotsPerInchY())));
}

void scale_window_tree_to_dpi(QWidget* window, int base, int dpi)
{
    if (!window || base <= 0)
        return;
    if (dpi == 0)
        dpi = globals::state().screen_dpi;

    // Owned windows (dialogs, menus) are not inside this one and scale
    // themselves when they are created.
    for (QObject* object : window->children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (child && !child->isWindow())
            scale_window_tree_to_dpi(child, base, dpi);
    }

    // Take a frame 1622 wide around a 1600-pixel client, with dpi 144 and base 96. The client
    // becomes 2400 and the frame 2422, and the left edge moves 400 to the left so the centre stays
    // put.
    if (window->isWindow()) {
        const QRect r = window->frameGeometry();
        const int w = r.width();
        const int h = r.height();
        const int cw = window->width();
        const int ch = window->height();
        const int newWidth = (w - cw) + mul_div(cw, dpi, base);
        const int newHeight = (h - ch) + mul_div(ch, dpi, base);
        const int newLeft = r.left() - int((newWidth - w) / 2.0);
        const int newTop = r.top() - int((newHeight - h) / 2.0);
        // The frame keeps its size: only the client area changes.
        move_window(window, newLeft, newTop, newWidth - (w - cw), newHeight - (h - ch));
        return;
    }
    // At dpi 96 and base 100, a control at x 160 that is 584 wide moves to x 154 and becomes 561
    // wide.
    const QRect g = window->geometry();
    move_window(window, mul_div(g.x(), dpi, base), mul_div(g.y(), dpi, base), mul_div(g.width(), dpi, base),
                mul_div(g.height(), dpi, base));
}

// --- the main window --------------------------------------------------------

namespace {

struct Registration {
    const char* control;
    int keep_left, keep_top, follow_right, follow_bottom;
    int min_width, min_height;  // -1: omitted, the defaults apply
};

// The order matters: it is the order in which a resize moves them.
constexpr Registration kMainWindowLayout[] = {
    {"透明标签1", 1, 1, 0, 0, -1, -1},
    {"编辑框_搜索", 1, 1, 0, 0, -1, -1},
    {"按钮_搜索患者", 1, 1, 0, 0, -1, -1},
    {"按钮_新建病例", 1, 1, 0, 0, -1, -1},
    {"按钮_系统设置", 0, 1, 1, 0, -1, -1},
    {"列表框_病例信息", 1, 1, 1, 1, 100, 100},
    {"按钮_增加病例记录", 1, 0, 0, 1, 100, 90},
    {"按钮_修改患者基本信息", 1, 0, 0, 1, 100, 90},
    {"按钮_删除患者", 1, 0, 0, 1, 100, 90},
};

}  // namespace

void layout_main_window(MainWindow& window)
{
    layout_manager& layout = *globals::state().layout_manager;
    // Records the window's present client rectangle as the base and drops any earlier
    // registrations.
    layout.attach(&window);
    for (const Registration& row : kMainWindowLayout) {
        auto* control = window.findChild<QWidget*>(QString::fromUtf8(row.control));
        // Each name must match an object name built for the main window; a debug build stops here
        // when one is missing.
        Q_ASSERT_X(control, "layout_main_window", row.control);
        // Rows holding -1 take add_control's default minimum of 0 by 0.
        if (row.min_width < 0)
            layout.add_control(control, row.keep_left, row.keep_top, row.follow_right, row.follow_bottom);
        else
            layout.add_control(control, row.keep_left, row.keep_top, row.follow_right, row.follow_bottom,
                               row.min_width, row.min_height);
    }
    scale_window_tree_to_dpi(&window, 100);
}

void on_main_window_resized()
{
    // Does nothing while the state holds no layout manager; apply itself does nothing without an
    // owner.
    if (globals::state().layout_manager)
        globals::state().layout_manager->apply();
}
