#include "databases.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QSet>
#include <QTimer>

#include <atomic>
#include <thread>

#include "build_settings.h"
#include "fatal.h"
#include "globals.h"
#include "main_window.h"
#include "patient_list.h"
#include "preparing_notice.h"
#include "ui/services.h"
#include "utility.h"

using recorddb::FieldDef;
using recorddb::FieldType;

namespace databases {
namespace {

FieldDef text(const char* name, int length) { return {QString::fromUtf8(name), FieldType::Text, length}; }
FieldDef integer(const char* name) { return {QString::fromUtf8(name), FieldType::Integer, 0}; }
FieldDef memo(const char* name) { return {QString::fromUtf8(name), FieldType::Memo, 0}; }
FieldDef dateTime(const char* name) { return {QString::fromUtf8(name), FieldType::DateTime, 0}; }

const QList<FieldDef>& patientFields()
{
    static const QList<FieldDef> fields = {
        text("姓名", 50), integer("性别"), integer("年龄"), text("名族", 20), integer("婚姻状况"),
        text("手机号", 20), text("身份证号", 30), text("家庭住址", 200), text("职业", 50),
        text("病例号", 50), memo("整段"),
    };
    return fields;
}

const QList<FieldDef>& caseFields()
{
    static const QList<FieldDef> fields = {
        text("诊疗号", 200), memo("主诉"), memo("现病史"), memo("体格检查"), memo("既往史"),
        memo("诊断"), memo("治疗原则"), memo("处方处置"), memo("医生批注"), memo("备注"),
        text("诊疗医师", 200), dateTime("就诊日期"), text("病例号", 100), integer("年龄"),
    };
    return fields;
}

const QList<FieldDef>& physicianFields()
{
    static const QList<FieldDef> fields = {
        text("姓名", 20), integer("性别"), text("手机号", 20), text("工号", 20), text("身份证号", 20),
        text("特长", 510),
    };
    return fields;
}

const QList<FieldDef>& phraseFields()
{
    static const QList<FieldDef> fields = {integer("id"), integer("部位"), memo("短语")};
    return fields;
}

QString s(const char* utf8) { return QString::fromUtf8(utf8); }

// A quick-phrase database: its messages follow one pattern, except the one
// password message that calls 治疗原则 by its other name 详细病情.
Spec phrase(int n, const char* kind, const char* passwordName = nullptr)
{
    const QString k = s(kind);
    const QString pw = passwordName ? s(passwordName) : k;
    return {QStringLiteral("数据%1").arg(n), k + QStringLiteral(".edb"), Folder::Phrase, phraseFields(),
            k + QStringLiteral("数据库创建失败。\r\n请联系开发者处理。"),
            k + QStringLiteral("信息数据库首次打开失败。"),
            pw + QStringLiteral("信息数据库设置密码失败。"),
            QStringLiteral("快捷短语") + k + QStringLiteral("数据库未找到，无法添加快捷短语。")};
}

}  // namespace

const QList<Spec>& all()
{
    static const QList<Spec> specs = {
        {s("数据1"), s("个人信息.edb"), Folder::Data, patientFields(),
         s("个人信息数据库创建失败。\r\n请联系开发者处理。"), s("个人信息数据库首次打开失败。"),
         s("个人信息数据库设置密码失败。"), s("个人数据库打开失败。"),
         {patient_field::mobile_phone, patient_field::case_number}},
        {s("数据2"), s("病例信息.edb"), Folder::Data, caseFields(),
         s("病例数据库创建失败。\r\n请联系开发者处理。"), s("病例信息数据库首次打开失败。"),
         s("病例信息数据库设置密码失败。"), s("病例数据库打开失败。"), {case_field::case_number}},
        {s("数据3"), s("医师信息.edb"), Folder::Data, physicianFields(),
         s("错误码：7\r\n请联系开发者处理。"), s("医师信息数据库首次打开失败。"),
         s("医师信息数据库设置密码失败。"), s("医师数据库打开失败。")},
        phrase(4, "主诉"),
        phrase(5, "现病史"),
        phrase(6, "体格检查"),
        phrase(7, "既往史"),
        phrase(8, "诊断"),
        phrase(9, "治疗原则", "详细病情"),
        phrase(10, "处方"),
    };
    return specs;
}

const Spec& by_alias(const QString& alias)
{
    for (const Spec& spec : all())
        if (spec.alias == alias)
            return spec;
    Q_ASSERT_X(false, "databases::by_alias", "unknown alias");
    return all().front();
}

QString path_of(const Spec& spec)
{
    const auto& st = globals::state();
    return (spec.folder == Folder::Data ? st.data_folder_path : st.phrase_folder_path) + spec.file;
}

QString phrase_alias(int kind)
{
    return QStringLiteral("数据%1").arg(kind + 3);
}

}  // namespace databases

namespace {

bool existsAsFileOrFolder(const QString& path)
{
    return utility::file_exists(path) || utility::folder_exists(path);
}

// Earlier versions made a database unprotected under its name and gave it
// the password afterwards; a start cut short in between left one that no
// start could open.  Such a database gets its password now.
void protectIfUnprotected(const databases::Spec& spec, const QString& path, const QString& password)
{
    if (!utility::file_exists(path) || !recorddb::db_open(path, spec.alias, QString()))
        return;
    if (!recorddb::db_set_password(password))
        fail_and_exit(spec.passwordFailed);
    recorddb::db_close(spec.alias);
}

}  // namespace

void create_missing_record_databases()
{
    const QString password = build_settings::database_password();
    for (const databases::Spec& spec : databases::all()) {
        const QString path = databases::path_of(spec);
        // A start that ended midway may have left a half-made file beside it.
        recorddb::db_remove_leftovers(path);
        if (existsAsFileOrFolder(path)) {
            protectIfUnprotected(spec, path, password);
            continue;
        }
        // Made with its password under a temporary name and only then moved
        // into place: a file under the real name is always whole and
        // protected, so a start cut short never leaves one that no later
        // start can open.  Setting the password is part of the creation.
        if (!recorddb::db_create(path, spec.fields, password))
            fail_and_exit(spec.createFailed);
        if (!recorddb::db_open(path, spec.alias, password))
            fail_and_exit(spec.firstOpenFailed);
        recorddb::db_close(spec.alias);
    }
}

void derive_database_keys_ahead(const QString& runDirectory)
{
    // The folders as init_folders_and_components makes them.
    QStringList paths;
    for (const databases::Spec& spec : databases::all())
        paths << runDirectory
                     + (spec.folder == databases::Folder::Data ? QStringLiteral("/病例数据/") : QStringLiteral("/快捷短语/"))
                     + spec.file;
    recorddb::db_derive_keys_ahead(paths, build_settings::database_password());
}

namespace {

std::function<void(PreparingNotice&)> g_preparing_notice_hook;

// Files kept by an earlier version lack some or all of the indexes this
// one keeps (those of the fields it searches by, that of the marked
// records), and making one reads the whole file: seconds for a clinic's
// history.  Which are missing is asked of each file's schema alone; they
// are made here on a thread of their own while a notice tells the doctor,
// the window painted and its share done told as it grows, so that nothing
// reads a whole file before the notice shows.  Gives the aliases whose
// indexes could not be made; those open as they are.
QSet<QString> makeIndexesWithNotice(const QString& password)
{
    QList<const databases::Spec*> toMake;
    qint64 totalBytes = 0;
    for (const databases::Spec& spec : databases::all()) {
        if (recorddb::db_indexes_to_build(databases::path_of(spec), password, spec.indexed)) {
            toMake.append(&spec);
            totalBytes += std::max<qint64>(1, QFileInfo(databases::path_of(spec)).size());
        }
    }
    if (toMake.isEmpty())
        return {};

    PreparingNotice notice;
    notice.show();
    notice.activateWindow();
    if (g_preparing_notice_hook)
        g_preparing_notice_hook(notice);
    // The update check waits for the databases: the updater may end this
    // program, and the main window is not there yet.
    QTimer* updates = main_window() ? main_window()->update_timer() : nullptr;
    const bool updatesArmed = updates && updates->isActive();
    if (updatesArmed)
        updates->stop();

    QEventLoop loop;
    QSet<QString> failed;
    std::thread worker([&] {
        qint64 doneBytes = 0;
        int told = 0;
        for (const databases::Spec* spec : std::as_const(toMake)) {
            const QString path = databases::path_of(*spec);
            const qint64 bytes = std::max<qint64>(1, QFileInfo(path).size());
            const bool ok = recorddb::db_build_indexes(path, password, spec->indexed, [&](int percent) {
                const int overall = int((doneBytes + bytes * percent / 100) * 100 / totalBytes);
                if (overall <= told)
                    return;
                told = overall;
                QMetaObject::invokeMethod(&notice, [&notice, overall] {
                    notice.set_percent(overall);
                    if (g_preparing_notice_hook)
                        g_preparing_notice_hook(notice);
                }, Qt::QueuedConnection);
            });
            if (!ok)
                failed.insert(spec->alias);
            doneBytes += bytes;
        }
        // Posted after every share told, so it is handled after them.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    notice.hide();
    if (updatesArmed)
        updates->start();
    return failed;
}

}  // namespace

void set_preparing_notice_hook(std::function<void(PreparingNotice&)> hook)
{
    g_preparing_notice_hook = std::move(hook);
}

void open_record_databases()
{
    const QString password = build_settings::database_password();
    QStringList paths;
    for (const databases::Spec& spec : databases::all())
        paths << databases::path_of(spec);
    recorddb::db_derive_keys(paths, password);
    const QSet<QString> withoutIndexes = makeIndexesWithNotice(password);
    for (const databases::Spec& spec : databases::all()) {
        // A file whose indexes could not be made (a full disk) is not tried
        // again here, where nothing would tell the doctor of the wait.
        const recorddb::MissingIndexes missing = withoutIndexes.contains(spec.alias) ? recorddb::MissingIndexes::Leave
                                                                                     : recorddb::MissingIndexes::Make;
        if (!recorddb::db_open(databases::path_of(spec), spec.alias, password, spec.indexed, missing))
            fail_and_exit(spec.openFailed);
    }
}
