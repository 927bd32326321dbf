#pragma once
// A main window over the ten record databases of a temporary run directory,
// with the desktop services replaced by the recording fake.
#include <QDir>
#include <QTemporaryDir>
#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QtTest>

#include <memory>

#include "databases.h"
#include "fake_services.h"
#include "globals.h"
#include "main_window.h"
#include "recorddb/recorddb.h"

namespace main_window_testing {

struct Patient {
    QString name;
    QString phone;
    QString caseNumber;
    int sex = 0;
    int marital = 0;
    int age = 40;
    QString ethnicGroup = QStringLiteral("汉族");
    QString idCard = QStringLiteral("110101198001011234");
    QString address = QStringLiteral("北京市东城区东华门街道1号");
    QString occupation = QStringLiteral("教师");
    QString diagnosis = QStringLiteral("感冒");

    QVariantList values() const
    {
        return {name, sex, age, ethnicGroup, marital, phone, idCard, address, occupation, caseNumber, diagnosis};
    }
};

class RunDirectory {
public:
    RunDirectory()
    {
        QVERIFY(dir_.isValid());
        QVERIFY(QDir::setCurrent(dir_.path()));
        recorddb::db_close_all();
        globals::init_globals();
        globals::use_run_directory(dir_.path());
        auto& st = globals::state();
        st.settings_ini_path = st.resource_folder_path + QStringLiteral("qm_setting.ini");
        st.screen_dpi = 100;
        for (const QString& folder : {st.data_folder_path, st.resource_folder_path, st.phrase_folder_path})
            QVERIFY(QDir().mkpath(folder));
        // Creating the ten enciphered databases takes a while: it is done
        // once, and each run directory starts from a copy of the new files.
        static QTemporaryDir pristine;
        static bool created = false;
        if (!created) {
            create_missing_record_databases();
            recorddb::db_close_all();
            QVERIFY(copyFolders(dir_.path(), pristine.path()));
            created = true;
        } else {
            QVERIFY(copyFolders(pristine.path(), dir_.path()));
        }
        open_record_databases();
    }

    ~RunDirectory()
    {
        recorddb::db_close_all();
        QDir::setCurrent(QDir::rootPath());
    }

    QString path() const { return dir_.path(); }

private:
    static bool copyFolders(const QString& from, const QString& to)
    {
        for (const QString& folder : {QStringLiteral("病例数据"), QStringLiteral("快捷短语")}) {
            QDir source(from + QStringLiteral("/") + folder);
            if (!QDir().mkpath(to + QStringLiteral("/") + folder))
                return false;
            for (const QString& file : source.entryList(QDir::Files))
                if (!QFile::copy(source.filePath(file), to + QStringLiteral("/") + folder + QStringLiteral("/") + file))
                    return false;
        }
        return true;
    }

    QTemporaryDir dir_;
};

inline void addPatient(const Patient& patient)
{
    QVERIFY(recorddb::db_set_current_database(QStringLiteral("数据1")));
    QVERIFY(recorddb::db_add_record(patient.values()));
}

// One visit: 诊疗号 tells the visits apart, 病例号 ties it to its patient.
inline void addVisit(const QString& caseNumber, const QString& visitNumber)
{
    QVERIFY(recorddb::db_set_current_database(QStringLiteral("数据2")));
    QVERIFY(recorddb::db_add_record({visitNumber, QStringLiteral("头痛"), QString(), QString(), QString(),
                                     QStringLiteral("感冒"), QString(), QString(), QString(), QString(),
                                     QStringLiteral("张医生"), QDateTime(QDate(2026, 3, 5), QTime(9, 30)),
                                     caseNumber, 40}));
}

// One field of every record of the database, in record order.
inline QStringList column(const QString& alias, int field)
{
    QStringList values;
    if (!recorddb::db_set_current_database(alias))
        return {QStringLiteral("<cannot make %1 current>").arg(alias)};
    const int count = recorddb::db_get_record_count();
    for (int k = 1; k <= count; ++k) {
        recorddb::db_go_to(k);
        values << recorddb::db_read(field).toString();
    }
    return values;
}

// What the list shows in one column, row by row.
inline QStringList listColumn(const QAbstractItemView* list, int column)
{
    QStringList values;
    const QAbstractItemModel* model = list->model();
    for (int i = 0; i < model->rowCount(); ++i)
        values << model->index(i, column).data().toString();
    return values;
}

// The rows the list has selected.
inline QList<int> selectedRows(const QAbstractItemView* list)
{
    QList<int> rows;
    for (const QModelIndex& index : list->selectionModel()->selectedRows())
        rows << index.row();
    return rows;
}

}  // namespace main_window_testing
