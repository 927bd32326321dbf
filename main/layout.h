#pragma once
// DPI scaling of the main program's windows and the resize layout of the
// main window.
class QWidget;
class MainWindow;

// Resize layout of the main window: one object, held by the program-wide
// state.
class layout_manager {
public:
    virtual ~layout_manager() = default;
};

// Stores the screen's DPI (the smaller of its two logical DPIs) in
// globals::state().screen_dpi.
void read_screen_dpi();

// Scales the window and every window inside it by dpi / base (screen_dpi
// when dpi is 0).
void scale_window_tree_to_dpi(QWidget* window, int base, int dpi = 0);

// Registers the main window's controls with the layout manager and scales
// the window.
void layout_main_window(MainWindow& window);
