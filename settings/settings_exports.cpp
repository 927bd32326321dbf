// The settings library's two exports and its start-up when it is loaded.
#include "calling_convention.h"
#include "settings_library.h"
#include "ui/presentation.h"

#define QM_EXPORT extern "C" __attribute__((visibility("default")))

QM_EXPORT int QM_STDCALL qm_打印内容设置(const char* folder)
{
    return settings_library::show_print_content_window(folder);
}

QM_EXPORT int QM_STDCALL qm_诊所机构设置(const char* folder)
{
    return settings_library::show_clinic_settings_window(folder);
}

__attribute__((constructor)) static void load_settings_library()
{
    // The host's widgets stay presented as the host presents them.
    ui::present_own_windows_only();
    settings_library::settings_library_init();
}
