#include "layout.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "globals.h"
#include "main_window.h"

void read_screen_dpi()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    globals::state().screen_dpi =
        int(std::lround(std::min(screen->logicalDotsPerInchX(), screen->logicalDotsPerInchY())));
}

void scale_window_tree_to_dpi(QWidget* window, int base, int dpi)
{
    Q_UNUSED(window);
    Q_UNUSED(base);
    Q_UNUSED(dpi);
}

void layout_main_window(MainWindow& window)
{
    Q_UNUSED(window);
}
