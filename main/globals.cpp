/*
 * Holds the one program-wide State behind state(), which calls init_globals the first time it
 * finds none. Each call to init_globals replaces the whole state, with 宋体 for both fonts and a
 * fresh layout manager.
 */
#include "globals.h"

#include "layout.h"

namespace globals {
namespace {
std::unique_ptr<State> g_state;
}

State& state()
{
    if (!g_state)
        init_globals();
    return *g_state;
}

void init_globals()
{
    g_state = std::make_unique<State>();
    g_state->shared_font.face = QStringLiteral("宋体");
    g_state->case_text_font.face = QStringLiteral("宋体");
    g_state->layout_manager = std::make_unique<::layout_manager>();
}

void use_run_directory(const QString& runDirectory)
{
    State& st = state();
    st.run_directory = runDirectory;
    // For a run directory /opt/qm this gives /opt/qm/病例数据/, and likewise for the other two
    // folders.
    st.data_folder_path = runDirectory + QStringLiteral("/病例数据/");
    st.resource_folder_path = runDirectory + QStringLiteral("/资源数据/");
    st.phrase_folder_path = runDirectory + QStringLiteral("/快捷短语/");
}

void free_globals_at_exit()
{
    g_state.reset();
}

}  // namespace globals
