/*
 * Gives each test that builds a Databases a temporary folder with two record databases and a
 * settings file, and points the program-wide paths in globals::state() at it. Patient and Visit
 * hold default values for one record each. Their values() lists are what Databases::add writes
 * into 数据1 and 数据2, in list order. switchesOn writes allSwitchesOn's pairs into the 打印内容 section
 * of that settings file. A Databases must exist before add or setting is used, because both rely
 * on the databases it opens and the paths it sets.
 */
#pragma once
// Patient and case databases of a test's own, a settings file, and the
// records that the case text and the case report are made from.
#include <QDateTime>
#include <QTemporaryDir>
#include <QVariantList>
#include <QtTest>

#include <memory>

#include "databases.h"
#include "globals.h"
#include "profile/profile.h"
#include "recorddb/recorddb.h"

namespace case_fixture {

struct Patient {
    QString name = QStringLiteral("张三");
    int sex = 0;
    int age = 45;
    QString ethnicGroup = QStringLiteral("汉族");
    int maritalStatus = 1;
    QString phone = QStringLiteral("13800000000");
    QString idCard = QStringLiteral("110101198001011234");
    QString address = QStringLiteral("北京市东城区");
    QString occupation = QStringLiteral("教师");
    QString caseNumber = QStringLiteral("BL001");
    // The values are positional, for db_add_record. The trailing 感冒 has no field in the struct, so
    // every patient record gets it.
    QVariantList values() const
    {
        return {name, sex, age, ethnicGroup, maritalStatus, phone, idCard, address, occupation, caseNumber,
                QStringLiteral("感冒")};
    }
};

struct Visit {
    QString number = QStringLiteral("ZL01");
    QString complaint = QStringLiteral("咳嗽三天");
    QString illness = QStringLiteral("三天前受凉");
    QString examination = QStringLiteral("体温38℃");
    QString history = QStringLiteral("无");
    QString diagnosis = QStringLiteral("上呼吸道感染");
    QString principle = QStringLiteral("疏风解表");
    QString prescription = QStringLiteral("银翘散\r\n水煎服");
    QString note = QStringLiteral("多饮水");
    QString remark = QStringLiteral("三日后复诊");
    QString physician = QStringLiteral("李医师");
    // A fixed date and time make any text formatted from it the same on every run.
    QDateTime time = QDateTime(QDate(2024, 3, 5), QTime(9, 7, 0));
    QString caseNumber = QStringLiteral("BL001");
    // Stored on the visit record itself, apart from Patient::age.
    int age = 44;
    QVariantList values() const
    {
        return {number, complaint, illness, examination, history, diagnosis, principle, prescription, note, remark,
                physician, time, caseNumber, age};
    }
};

// Every switch of 打印内容 on, the remark with its title, the default
// prescription title.
inline const QList<std::pair<QString, QString>>& allSwitchesOn()
{
    // A function-local static, built on the first call and shared by every caller. "1" turns a
    // switch on.
    static const QList<std::pair<QString, QString>> values = {
        {QStringLiteral("诊疗号"), QStringLiteral("1")},   {QStringLiteral("就诊日期"), QStringLiteral("1")},
        {QStringLiteral("主诉"), QStringLiteral("1")},     {QStringLiteral("现病史"), QStringLiteral("1")},
        {QStringLiteral("体格检查"), QStringLiteral("1")}, {QStringLiteral("既往史"), QStringLiteral("1")},
        {QStringLiteral("诊断"), QStringLiteral("1")},     {QStringLiteral("治疗原则"), QStringLiteral("1")},
        {QStringLiteral("处方"), QStringLiteral("1")},     {QStringLiteral("医生批注"), QStringLiteral("1")},
        {QStringLiteral("备注"), QStringLiteral("1")},     {QStringLiteral("诊疗医师"), QStringLiteral("1")},
        {QStringLiteral("备注标题类型"), QStringLiteral("0")},
        {QStringLiteral("处方处治标题"), QStringLiteral("【处方】")},
    };
    return values;
}

class Databases {
public:
    // Creates 数据1 and 数据2 (unprotected) in a folder of their own, and
    // points the program-wide paths at it.
    Databases()
    {
        // A failed QVERIFY returns only from the constructor, which leaves ok_ false, so tests
        // must check ok().
        QVERIFY(dir_.isValid());
        // Closing everything first keeps databases left open by an earlier test from staying open
        // while the paths move.
        recorddb::db_close_all();
        globals::init_globals();
        auto& st = globals::state();
        st.run_directory = dir_.path();
        st.screen_dpi = 100;
        st.resource_folder_path = dir_.path() + QStringLiteral("/资源数据/");
        st.data_folder_path = dir_.path() + QStringLiteral("/");
        st.settings_ini_path = st.resource_folder_path + QStringLiteral("qm_setting.ini");
        st.shared_font = {.face = QStringLiteral("宋体"), .points = 21, .colour = 0};
        // The resource folder must exist before the settings file can be written into it.
        QVERIFY(QDir().mkpath(st.resource_folder_path));
        for (const char* alias : {"数据1", "数据2"}) {
            const databases::Spec& spec = databases::by_alias(QString::fromUtf8(alias));
            const QString file = databases::path_of(spec);
            // Each file is created from the spec's fields and then opened under its alias, the
            // name that add later selects by.
            QVERIFY(recorddb::db_create(file, spec.fields));
            QVERIFY(recorddb::db_open(file, spec.alias, QString(), spec.indexed));
        }
        ok_ = true;
    }
    // The destructor body runs before dir_ is destroyed, so the database files are closed before
    // the folder is removed.
    ~Databases() { recorddb::db_close_all(); }

    bool ok() const { return ok_; }
    QString path() const { return dir_.path(); }

    // db_add_record writes to the current database, so 数据1 is selected first. If the switch fails,
    // && skips the add.
    static bool add(const Patient& patient)
    {
        return recorddb::db_set_current_database(QStringLiteral("数据1")) && recorddb::db_add_record(patient.values());
    }
    static bool add(const Visit& visit)
    {
        return recorddb::db_set_current_database(QStringLiteral("数据2")) && recorddb::db_add_record(visit.values());
    }

    // A failed QVERIFY here returns only from this helper and does not stop the calling test on
    // its own.
    static void setting(const QString& section, const QString& key, const QString& value)
    {
        QVERIFY(profile::write_ini_value(globals::state().settings_ini_path, section, key, value));
    }
    static void printSetting(const QString& key, const QString& value) { setting(QStringLiteral("打印内容"), key, value); }
    static void switchesOn()
    {
        for (const auto& [key, value] : allSwitchesOn())
            printSetting(key, value);
    }

private:
    QTemporaryDir dir_;
    bool ok_ = false;
};

}  // namespace case_fixture
