#pragma once
// The clipboard as the main program's copy commands use it.
#include <QString>

// Replaces the clipboard's contents with the text.  Failures are not
// reported.
void copy_text_to_clipboard(const QString& text);
