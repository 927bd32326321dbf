/*
 * Shows an error box with the message, then ends the program.
 */
#include "fatal.h"

#include "ui/services.h"

void fail_and_exit(const QString& message, const QString& title)
{
    ui::message_box(message, title, ui::Icon::Error);
    ui::exit_program(0);
}
