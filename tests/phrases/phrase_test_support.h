#pragma once
// A run directory for the quick-phrase manager with its seven encrypted
// quick-phrase databases, and reading their records from a test.
#include <QDir>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "build_settings.h"
#include "recorddb/recorddb.h"

namespace phrase_test {

inline const QStringList& phraseFiles()
{
    static const QStringList files = {
        QStringLiteral("主诉.edb"), QStringLiteral("现病史.edb"), QStringLiteral("体格检查.edb"),
        QStringLiteral("既往史.edb"), QStringLiteral("诊断.edb"), QStringLiteral("治疗原则.edb"),
        QStringLiteral("处方.edb")};
    return files;
}

// The alias under which the manager opens the file of a kind index 0 to 6.
inline QString aliasOf(int kindIndex)
{
    return QStringLiteral("数据%1").arg(kindIndex + 4);
}

// A quick-phrase database as the main program creates it: its field list,
// encrypted with the database password.
inline bool createPhraseDatabase(const QString& path)
{
    const QString alias = QStringLiteral("test-create");
    const bool ok = recorddb::db_create(path, {{QStringLiteral("id"), recorddb::FieldType::Integer, 0},
                                               {QStringLiteral("部位"), recorddb::FieldType::Integer, 0},
                                               {QStringLiteral("短语"), recorddb::FieldType::Memo, 0}})
        && recorddb::db_open(path, alias, QString()) && recorddb::db_set_password(build_settings::database_password());
    recorddb::db_close(alias);
    return ok;
}

// The folder 快捷短语 of a run directory with every database but the skipped one.
inline bool createPhraseFolder(const QString& runDirectory, const QString& skip = QString())
{
    const QString folder = runDirectory + QStringLiteral("/快捷短语/");
    if (!QDir().mkpath(folder))
        return false;
    for (const QString& file : phraseFiles())
        if (file != skip && !createPhraseDatabase(folder + file))
            return false;
    return true;
}

struct Phrase {
    int id = 0;
    int region = 0;
    QString text;
    bool operator==(const Phrase& o) const { return id == o.id && region == o.region && text == o.text; }
};

// Every record of the open alias, in record order; the current database
// stays what it was.
inline QList<Phrase> phrasesOf(const QString& alias)
{
    const QString before = recorddb::db_current_alias();
    QList<Phrase> result;
    if (recorddb::db_set_current_database(alias)) {
        for (int i = 1; i <= recorddb::db_get_record_count(); ++i) {
            recorddb::db_go_to(i);
            result.append({recorddb::db_read(1).toInt(), recorddb::db_read(2).toInt(), recorddb::db_read(3).toString()});
        }
    }
    if (!before.isEmpty())
        recorddb::db_set_current_database(before);
    return result;
}

// Appends records to the open alias as they are, without renumbering.
inline bool addRecords(const QString& alias, const QList<Phrase>& phrases)
{
    const QString before = recorddb::db_current_alias();
    bool ok = recorddb::db_set_current_database(alias);
    for (const Phrase& p : phrases)
        ok = ok && recorddb::db_add_record({p.id, p.region, p.text});
    if (!before.isEmpty())
        recorddb::db_set_current_database(before);
    return ok;
}

}  // namespace phrase_test
