// Windows that the main window opens but that are not built yet.  Each
// routine is the one place that opens its window; the window's own code
// fills it in.
#include "windows.h"

// 窗口_查看病例: not built yet, so nothing opens.
void open_case_view_window()
{
}
