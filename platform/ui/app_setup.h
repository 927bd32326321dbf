#pragma once
// What every deliverable's application needs before its first window: Qt's
// own Chinese translation (so standard buttons read 确定, 取消, 是, 否) and the
// font faces the windows name, mapped onto the faces installed here.
#include <QFont>
#include <QString>

class QCoreApplication;

namespace ui {

// Before the application object exists: the programs scale their windows
// themselves by the screen's real DPI and keep their fonts' pixel heights,
// so the toolkit's own high-DPI scaling (which would report 96 DPI and
// scale windows and fonts a second time) stays off.
void use_real_screen_dpi();

void install_chinese_translation(QCoreApplication& app);
void install_font_substitutions();

// Menus as wide as their items at the windows' large text (a widgets
// application only).
void install_menu_style();

// Calls all of these and ui::install_accessibility; safe to call more than once.
void setup_application(QCoreApplication& app);

// A font of the named face with a character height in pixels.
QFont font(const QString& face, int pixelHeight, bool bold = false);

}  // namespace ui
