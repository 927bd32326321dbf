/*
 * Holds the quick-phrase manager's program-wide state and start-up, and describes its seven phrase
 * databases. The entry creates the application, sets the run directory and then shows the window.
 * The window's created handler derives the phrase folder from that directory, and
 * open_phrase_databases then opens each file there under its alias. renumber_phrases and
 * region_name serve the window: the first keeps each record's id equal to its position, the second
 * turns a stored 部位 code back into its name.
 */
#include "phrase_manager.h"

#include <QApplication>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "build_settings.h"
#include "phrase_window.h"
#include "process/process.h"
#include "recorddb/recorddb.h"
#include "ui/app_setup.h"
#include "ui/screen_reader.h"
#include "ui/services.h"
#include "utility.h"

namespace phrase_manager {
namespace {

std::unique_ptr<State> g_state;
QString g_instance_event_name;

const QString kEventName = QStringLiteral("qm病例管理系统辅助程序-青禾工坊荣誉开发-作者：禾生。");

// phrase("主诉", 4) gives the file 主诉.edb, the alias 数据4 and a message naming 主诉.
PhraseDatabase phrase(const char* kind, int number)
{
    const QString k = QString::fromUtf8(kind);
    return {k + QStringLiteral(".edb"), QStringLiteral("数据%1").arg(number),
            QStringLiteral("快捷短语") + k + QStringLiteral("数据库未找到，无法添加快捷短语。")};
}

}  // namespace

State& state()
{
    // The State is made on first use, so a call after phrase_manager_free_globals gets a fresh,
    // empty State.
    if (!g_state)
        g_state = std::make_unique<State>();
    return *g_state;
}

void phrase_manager_init_globals()
{
}

void phrase_manager_free_globals()
{
    g_state.reset();
}

QString instance_event_name()
{
    return g_instance_event_name.isEmpty() ? kEventName : g_instance_event_name;
}

void set_instance_event_name(const QString& name)
{
    g_instance_event_name = name;
}

int phrase_manager_entry(int argc, char** argv)
{
    // The window keeps its design size in pixels whatever the screen.
    ui::use_real_screen_dpi();
    QApplication app(argc, argv);
    ui::setup_application(app);
    // The toolkit's dialogs and the libraries' windows included.
    ui::read_every_line_box_whole();

    phrase_manager_init_globals();
    std::atexit(phrase_manager_free_globals);
    // Set before the window is built, since the window's created handler derives the phrase folder
    // from it.
    state().run_directory = process::ownProgramFolder();
    utility::init_utility_module();

    PhraseWindow window;
    window.show();
    return app.exec();
}

const QList<PhraseDatabase>& phrase_databases()
{
    static const QList<PhraseDatabase> databases = {
        phrase("主诉", 4), phrase("现病史", 5), phrase("体格检查", 6), phrase("既往史", 7),
        phrase("诊断", 8), phrase("治疗原则", 9), phrase("处方", 10),
    };
    return databases;
}

QString alias_of_kind(int kindIndex)
{
    if (kindIndex < 0 || kindIndex >= phrase_databases().size())
        return phrase_databases().last().alias;
    return phrase_databases().at(kindIndex).alias;
}

QString region_name(double code)
{
    static const char* const kNames[] = {"头面部", "颈肩部", "胸背部", "腰骶部", "腹部", "上肢部"};
    // The code is compared within 1e-7 of 0 to 5, so 4.0 gives 腹部, while 6, 2.5 or -1 all fall
    // through to 下肢部.
    for (int i = 0; i < 6; ++i)
        if (std::fabs(code - i) <= 1e-7)
            return QString::fromUtf8(kNames[i]);
    return QStringLiteral("下肢部");
}

void open_phrase_databases()
{
    const QString password = build_settings::database_password();
    for (const PhraseDatabase& db : phrase_databases()) {
        if (!recorddb::db_open(state().phrase_folder_path + db.file, db.alias, password)) {
            ui::message_box(db.missingMessage, QStringLiteral("错误"), ui::Icon::Error);
            ui::exit_program(0);
        }
    }
}

void renumber_phrases()
{
    const int n = recorddb::db_get_record_count();
    // Works on the current database: with ids 1, 3 and 4 left after a delete, the three records
    // get 1, 2 and 3.
    for (int i = 1; i <= n; ++i) {
        recorddb::db_go_to(i);
        recorddb::db_write(1, i);
    }
}

}  // namespace phrase_manager
