#pragma once
// The program's globals for a run directory, as start-up sets them, for the
// probes and tests that work in one without starting the program.
#include <QString>

#include "globals.h"

namespace e2e {

inline void useRunDirectoryGlobals(const QString& runDir)
{
    globals::init_globals();
    globals::use_run_directory(runDir);
    auto& st = globals::state();
    st.settings_ini_path = st.resource_folder_path + QStringLiteral("qm_setting.ini");
    st.screen_dpi = 100;
}

}  // namespace e2e
