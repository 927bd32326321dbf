#pragma once
// What the programs' own search loop finds in the current database: from
// record 1, find the next record whose field's text is the given text, take
// it, go on after it.  The equal-text searches of the facility must give
// exactly this.
#include "recorddb/recorddb.h"

#include <QStringList>

namespace find_loop {

inline QList<recorddb::RecordRow> rows(int field, const QString& text, int fieldCount)
{
    using namespace recorddb;
    QList<RecordRow> found;
    const int keep = db_get_record_number();
    db_first_record();
    const int count = db_get_record_count();
    for (int pass = 0; pass < count; ++pass) {
        if (!db_find([&](const Record& r) { return r.text(field) == text; }))
            break;
        RecordRow row;
        row.number = db_get_record_number();
        row.deleted = db_is_deleted();
        for (int f = 1; f <= fieldCount; ++f)
            row.values.append(db_read(f));
        found.append(row);
        if (row.number == count)
            break;
        db_go_to(row.number + 1);
    }
    db_go_to(keep);
    return found;
}

// "1 5* 9": the record numbers, a star for a marked record.
inline QString numbers(const QList<recorddb::RecordRow>& rows)
{
    QStringList parts;
    for (const recorddb::RecordRow& row : rows)
        parts << QString::number(row.number) + (row.deleted ? QStringLiteral("*") : QString());
    return parts.join(u' ');
}

// Whether both lists hold the same records with the same values.
inline bool sameRows(const QList<recorddb::RecordRow>& a, const QList<recorddb::RecordRow>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].number != b[i].number || a[i].deleted != b[i].deleted || a[i].values != b[i].values)
            return false;
    return true;
}

}  // namespace find_loop
