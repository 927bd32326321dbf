#pragma once
// What every deliverable's application needs before its first window: Qt's
// own Chinese translation (so standard buttons read 确定, 取消, 是, 否) and the
// font faces the windows name, mapped onto the faces installed here.
#include <QFont>
#include <QString>

class QCoreApplication;

namespace ui {

void install_chinese_translation(QCoreApplication& app);
void install_font_substitutions();

// Calls both; safe to call more than once.
void setup_application(QCoreApplication& app);

// A font of the named face with a character height in pixels.
QFont font(const QString& face, int pixelHeight, bool bold = false);

}  // namespace ui
