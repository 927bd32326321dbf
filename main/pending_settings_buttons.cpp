// What two buttons of 窗口_系统设置 open, not built yet.  Each routine is the
// one place its button calls; the window's own code replaces it.
#include "windows.h"

// 窗口_数据库管理 (backup, restore, clearing) is not built yet, so the button
// does nothing.
void open_database_window()
{
}
