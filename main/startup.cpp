#include "startup.h"

#include <QApplication>
#include <QDir>

#include <cstdlib>
#include <dlfcn.h>

#include "backup/clearing.h"
#include "backup/backup.h"
#include "backup/restore.h"
#include "build_settings.h"
#include "databases.h"
#include "fatal.h"
#include "globals.h"
#include "layout.h"
#include "main_window.h"
#include "patient_list.h"
#include "process/process.h"
#include "profile/profile.h"
#include "program_files.h"
#include "ui/app_setup.h"
#include "ui/screen_reader.h"
#include "ui/services.h"
#include "utility.h"
#include "windows.h"

namespace {

const QString kEventName = QStringLiteral("qm病例管理系统-青禾工坊荣誉开发-作者：禾生。");

bool dynamicLinkerFinds(const QString& library)
{
    void* handle = dlopen(library.toLocal8Bit().constData(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle)
        return false;
    dlclose(handle);
    return true;
}

LibraryProbe g_library_probe = nullptr;
QString g_instance_event_name;

void createIfMissing(const QString& folder, bool ownerOnly = false)
{
    if (utility::folder_exists(folder))
        return;
    // The folders of patient data are closed to other users of the machine.
    if (ownerOnly)
        QDir().mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    utility::create_folder_tree(folder);
}

}  // namespace

void set_library_probe(LibraryProbe probe)
{
    g_library_probe = probe;
}

QString instance_event_name()
{
    if (!g_instance_event_name.isEmpty())
        return g_instance_event_name;
    // End-to-end tests run the installed program on a desktop where the same
    // user may have the program running; they give the guard a name of their
    // own through the environment.
    const QString forTests = qEnvironmentVariable("QM_TEST_INSTANCE_NAME");
    return forTests.isEmpty() ? kEventName : forTests;
}

void set_instance_event_name(const QString& name)
{
    g_instance_event_name = name;
}

int startup_routine()
{
    startup_placeholder();
    return 0;
}

void startup_placeholder()
{
}

int program_entry(int argc, char** argv)
{
    // The databases' password keys are derived while the toolkit starts.
    derive_database_keys_ahead(process::ownProgramFolder());
    ui::use_real_screen_dpi();
    QApplication app(argc, argv);
    ui::setup_application(app);
    // The toolkit's dialogs and the libraries' windows included.
    ui::read_every_line_box_whole();

    globals::init_globals();
    std::atexit(globals::free_globals_at_exit);
    globals::state().run_directory = process::ownProgramFolder();
    utility::init_utility_module();
    startup_routine();
    read_screen_dpi();

    MainWindow window;
    on_main_window_created(window);
    if (window.close_after_creation()) {
        window.close();
        return 0;
    }
    window.show();
    return app.exec();
}

void on_main_window_created(MainWindow& window)
{
    Q_UNUSED(window);
    utility::ensure_single_instance(instance_event_name());

    if (!utility::file_exists(program_files::kMainProgram)) {
        ui::message_box(QStringLiteral("请不要修改本程序文件名称，原名称：") + program_files::kMainProgram,
                        QStringLiteral("警告"), ui::Icon::Error);
        window.request_close_after_creation();
        return;
    }

    init_folders_and_components();
    // A restore cut short after its files were ready is finished before any
    // database is made or opened, so that none is made empty in place of a
    // file still waiting to move in.
    backup::finish_interrupted_restore(globals::state().run_directory);
    create_missing_record_databases();
    open_record_databases();
    // What a clearing or a restore cut short left: the clearing is
    // finished, so that no patient list shows empty over stored visits;
    // the restore's staging folders go.
    backup::finish_interrupted_clearing();
    backup::remove_restore_leftovers(globals::state().run_directory);
    // A backup cut short leaves a partial archive of patient data; the next
    // backup may never come.
    backup::remove_abandoned_backups();
    write_default_print_settings();
    require_a_physician();
    fill_patient_list();
    layout_main_window(window);
    ui::services().playSound(globals::state().resource_folder_path + QStringLiteral("音效/启动.WAV"));
}

void init_folders_and_components()
{
    auto& st = globals::state();
    if (MainWindow* window = main_window())
        set_timer_interval(window->update_timer(), 2000);

    globals::use_run_directory(st.run_directory);
    createIfMissing(st.data_folder_path, true);
    createIfMissing(st.resource_folder_path);
    createIfMissing(st.phrase_folder_path, true);

    st.shared_font.points = 21;
    st.shared_font.colour = 0;

    if (!utility::file_exists(st.run_directory + QStringLiteral("/") + program_files::kReportLibrary))
        fail_and_exit(QStringLiteral("程序缺少%1。\r\n请确保文件存在。").arg(program_files::kReportLibrary));
    const LibraryProbe probe = g_library_probe ? g_library_probe : dynamicLinkerFinds;
    if (!probe(program_files::kPdfLibrary))
        fail_and_exit(QStringLiteral("程序缺少%1。\r\n请确保文件存在。").arg(program_files::kPdfLibrary));

    // Two seeds taken in the same tick still differ.
    static quint32 counter = 0;
    ui::services().seedRandom(quint32(ui::services().tickCount()) ^ (++counter * 0x9E3779B9u));
}

void write_default_print_settings()
{
    auto& st = globals::state();
    st.settings_ini_path = st.resource_folder_path + QStringLiteral("qm_setting.ini");
    if (utility::file_exists(st.settings_ini_path))
        return;
    static const char* const kDefaults[][2] = {
        {"诊疗号", "1"}, {"主诉", "1"}, {"现病史", "1"}, {"体格检查", "1"}, {"既往史", "1"},
        {"诊断", "1"}, {"治疗原则", "1"}, {"处方", "1"}, {"医生批注", "1"}, {"备注", "1"},
        {"诊疗医师", "1"}, {"就诊日期", "1"}, {"备注标题类型", "0"}, {"处方处治标题", "【处方】"},
        {"自定义打印日期", "0"},
    };
    // All fifteen in one write of the file: a start cut short leaves them
    // all or none (and then the next start writes them), never some, which
    // would read as switched off and drop parts of every report.
    QList<QPair<QString, QString>> values;
    for (const auto& pair : kDefaults)
        values.append({QString::fromUtf8(pair[0]), QString::fromUtf8(pair[1])});
    profile::write_ini_values(st.settings_ini_path, QStringLiteral("打印内容"), values);
}

void require_a_physician()
{
    if (!recorddb::db_set_current_database(QStringLiteral("数据3")))
        fail_and_exit(QStringLiteral("置当前库：数据3错误。"));
    if (recorddb::db_get_record_count() == 0) {
        ui::message_box(QStringLiteral("系统检查到您上未添加医师，您必须添加1位医师以上才可正常使用本系统。"),
                        QStringLiteral("提示"), ui::Icon::Information);
        open_physician_window();
    }
}

void on_update_timer()
{
    if (MainWindow* window = main_window())
        set_timer_interval(window->update_timer(), 0);
    if (utility::file_exists(program_files::kUpdater)) {
        ui::services().startProgram(program_files::kUpdater);
        return;
    }
    ui::message_box(QStringLiteral("系统丢失更新模块，请下载本程序完整版后在进行运行。"), QStringLiteral("提示"),
                    ui::Icon::Error);
    ui::services().shellOpen(build_settings::maker_web_address());
    ui::exit_program(0);
}
