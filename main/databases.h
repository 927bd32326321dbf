#pragma once
// The ten record databases of the system: files, folders, aliases, field
// lists, and their creation and opening at start-up.
#include <QList>
#include <QString>

#include <functional>

#include "recorddb/recorddb.h"

namespace databases {

enum class Folder { Data, Phrase };

struct Spec {
    QString alias;
    QString file;
    Folder folder;
    QList<recorddb::FieldDef> fields;
    QString createFailed;
    QString firstOpenFailed;
    QString passwordFailed;
    QString openFailed;
    // Fields searched by their exact text (a patient's 病例号 and 手机号),
    // which the file keeps an index on.
    QList<int> indexed = {};
};

// 数据1 to 数据10 in order.
const QList<Spec>& all();
const Spec& by_alias(const QString& alias);

// The database's path from the program-wide folder paths.
QString path_of(const Spec& spec);

// The seven quick-phrase databases, 数据4 to 数据10, by phrase kind 1 to 7.
QString phrase_alias(int kind);

}  // namespace databases

void create_missing_record_databases();
// Opens the ten databases.  A file that lacks its indexes while holding
// records (one kept by an earlier version) gains them first, behind a
// notice that tells the doctor the data is being prepared.
void open_record_databases();
class PreparingNotice;
// Tests look at the notice when it is shown and each time its share grows.
void set_preparing_notice_hook(std::function<void(PreparingNotice&)> hook);
// Starts deriving the keys of the databases in the run directory on a
// thread of its own, so that opening them later need not wait for it.
void derive_database_keys_ahead(const QString& runDirectory);
