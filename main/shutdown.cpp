/*
 * When the main window is destroyed, closes the record databases and only then makes the automatic
 * backup.
 */
#include "shutdown.h"

#include "backup/backup.h"

void on_main_window_destroyed()
{
    backup::close_record_databases();
    backup::make_automatic_backup();
}
