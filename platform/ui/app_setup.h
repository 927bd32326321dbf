#pragma once
// What every deliverable's application needs before its first window: Qt's
// own Chinese translation (so standard buttons read 确定, 取消, 是, 否) and the
// font faces the windows name, mapped onto the faces installed here.
#include <QFont>
#include <QString>

#include <memory>

class QCoreApplication;
class QStyle;
class QWidget;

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

// A font that names the face first and then the installed faces that stand
// in for it, so that it draws as the programs draw the face, also where no
// substitution is installed (a library's window in its host).
QFont font_of_face(const QString& face);

// The programs' style (install_menu_style) as an object of its own, for the
// windows of a library; it must outlive every widget given it.
std::unique_ptr<QStyle> make_program_style();

// A library's window looks as the programs' windows do, yet nothing of its
// host changes: the window and every widget in it, now and later (its menus
// and drop-down lists too), get the style, and the toolkit's own menu texts
// in them read in Chinese.  The host's application style and translators
// are left alone.
void use_program_look(QWidget* window, QStyle* style);

}  // namespace ui
