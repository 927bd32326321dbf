#include "databases.h"

#include "build_settings.h"
#include "fatal.h"
#include "globals.h"
#include "patient_list.h"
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

void open_record_databases()
{
    const QString password = build_settings::database_password();
    QStringList paths;
    for (const databases::Spec& spec : databases::all())
        paths << databases::path_of(spec);
    recorddb::db_derive_keys(paths, password);
    for (const databases::Spec& spec : databases::all())
        if (!recorddb::db_open(databases::path_of(spec), spec.alias, password, spec.indexed))
            fail_and_exit(spec.openFailed);
}
