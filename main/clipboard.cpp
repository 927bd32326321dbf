/*
 * Puts a text on the application's clipboard, replacing its contents.
 */
#include "clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

void copy_text_to_clipboard(const QString& text)
{
    // With no clipboard, the text is dropped without a report.
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}
