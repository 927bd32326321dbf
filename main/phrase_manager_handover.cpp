// The hand-over to the quick-phrase manager 语汇匣, which alone writes the
// quick-phrase databases: this program lets go of them, starts the manager
// and ends; the manager starts this program again when its window closes.
#include "databases.h"
#include "program_files.h"
#include "recorddb/recorddb.h"
#include "ui/services.h"
#include "utility.h"
#include "windows.h"

void launch_phrase_manager()
{
    if (!utility::file_exists(program_files::kPhraseManager)) {
        ui::message_box(QStringLiteral("无法找到语汇匣，请在程序目录中检查是否丢失该组件。"), QStringLiteral("错误"),
                        ui::Icon::Error);
        return;
    }
    for (int kind = 1; kind <= 7; ++kind)
        recorddb::db_close(databases::phrase_alias(kind));
    // The desktop's shell would open a document with its viewer; a program
    // file is started as a program of its own.  The result is not tested: the
    // program ends either way, its quick-phrase databases already closed.
    ui::services().startProgram(program_files::kPhraseManager);
    ui::exit_program(0);
}
