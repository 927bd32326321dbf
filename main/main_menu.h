#pragma once
// The items of the main window's menu "关于(&a)": the update check, the
// maker's web site, the help box and the about box.
#include <QString>

void check_for_update();
void open_maker_web_site();
void show_help_box();
void show_about_box();

// The version of the program file in the working directory: the version
// compiled into this program when that file is there, else "" with the error
// text set.
QString get_file_version_text(const QString& fileName, QString* errorText = nullptr);
