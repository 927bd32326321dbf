#include "shutdown.h"

#include "recorddb/recorddb.h"

void on_main_window_destroyed()
{
    recorddb::db_close_all();
}
