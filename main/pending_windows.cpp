// Windows that the main window opens but that are not built yet.  Each
// routine is the one place that opens its window; the window's own code
// fills it in.
#include "windows.h"

// 窗口_新建病例: not built yet, so nothing opens.
void open_new_patient_window()
{
}

// 窗口_增加病例记录: not built yet, so nothing opens.
void open_add_case_record_window()
{
}

// 窗口_修改患者信息: not built yet, so nothing opens.
void open_edit_patient_window()
{
}

// 窗口_编辑病例: not built yet, so nothing opens.
void open_edit_case_window()
{
}
