#pragma once
// DPI scaling of the main program's windows and the resize layout of the
// main window.
#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

class MainWindow;

// A rectangle as the layout keeps it: right and bottom lie just outside it,
// so width = right - left and height = bottom - top.
struct layout_rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    friend bool operator==(const layout_rect&, const layout_rect&) = default;
};

// One registered control: where it was at registration and how it follows
// the owner's edges.
struct layout_entry {
    QPointer<QWidget> key;
    int keep_left = 1;
    int keep_top = 1;
    int follow_right = 1;
    int follow_bottom = 1;
    int min_width = 0;
    int min_height = 0;
    layout_rect rect;  // in the parent's client coordinates, at registration
};

// Resize layout of the main window: one object, held by the program-wide
// state.  Every application starts from the owner's client rectangle and the
// controls' rectangles as they were at registration, never from where the
// controls are now.  The operations are virtual and the object is used
// through them.
class layout_manager {
public:
    layout_manager();

    virtual void destroy_members();
    virtual std::unique_ptr<layout_manager> copy() const;
    virtual void attach(QWidget* owner = nullptr);
    virtual void set_owner(QWidget* owner);
    virtual QWidget* get_owner() const;
    virtual void put_entry(QWidget* key, int keep_left, int keep_top, int follow_right, int follow_bottom,
                           int min_width, int min_height);
    virtual void add_control(QWidget* key, int keep_left = 1, int keep_top = 1, int follow_right = 1,
                             int follow_bottom = 1, int min_width = 0, int min_height = 0);
    virtual void clear();
    virtual bool remove(QWidget* key);
    virtual bool apply();
    virtual layout_rect get_control_rect(QWidget* key);
    virtual void do_nothing(layout_rect rect);
    virtual void offset_rect(layout_rect& rect, int dx, int dy);
    virtual int rect_width(const layout_rect& rect);
    virtual int rect_height(const layout_rect& rect);
    virtual int find_key(QWidget* key);
    virtual ~layout_manager();

    // What the object holds, for whoever needs to look (the tests).
    const std::vector<layout_entry>& entries() const { return entries_; }
    layout_rect owner_client_rect() const { return owner_rect_; }

private:
    // A destroyed owner or control counts as none, so a window that goes
    // away never leaves the object pointing at freed memory.
    QPointer<QWidget> owner_;
    layout_rect owner_rect_;
    std::vector<layout_entry> entries_;
};

// a * b / c rounded to the nearest integer, halves away from zero, computed
// without overflow; -1 when c is 0.
int mul_div(int a, int b, int c);

// Stores the screen's DPI (the smaller of its two logical DPIs) in
// globals::state().screen_dpi.
void read_screen_dpi();

// Scales the window and every window inside it by dpi / base (screen_dpi
// when dpi is 0), children before their parent.  A child keeps its place
// relative to its parent's client area; a top-level window keeps its frame,
// scales its client area and grows or shrinks around its centre.
void scale_window_tree_to_dpi(QWidget* window, int base, int dpi = 0);

// Registers the main window's controls with the layout manager and scales
// the window.
void layout_main_window(MainWindow& window);

// Size-changed handler of the main window.
void on_main_window_resized();
