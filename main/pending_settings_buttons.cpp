// What a button of 窗口_系统设置 opens, not built yet.  Each routine is the
// one place its button calls; the window's own code replaces it.
#include "windows.h"

// The hand-over to 语汇匣 (closing the quick-phrase databases, starting the
// manager, ending the program) is not built yet, so the button does nothing.
void launch_phrase_manager()
{
}
