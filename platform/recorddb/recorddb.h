#pragma once
// Record databases: files of records with numbered, typed fields, kept in
// SQLCipher (encrypted SQLite).  One database is current; operations act on
// it.  Fields and records are numbered from 1.  Every write is a transaction
// of its own, so a crash never leaves a half-written record.
//
// Values travel as QVariant: integer fields as int, date-time fields as
// QDateTime (local time, whole seconds), text and memo fields as QString.
// A text field keeps at most its length in GBK bytes; a longer text is cut at
// a character boundary.
//
// Written values are typed by the field: an integer field takes numbers and
// numeric texts (" 12" is 12, a fraction is cut toward zero, an empty text or
// an invalid QVariant is 0); a date-time field takes QDateTime, QDate or a
// date-time text ("2024-03-05 14:30:00", ISO 8601, or "2024年3月5日14时30分0秒"
// with the trailing parts optional), and an empty one leaves the field empty
// (read back as a null QDateTime); text and memo fields take any value that
// converts to text.  A value that cannot be typed (a non-numeric text or a
// number beyond 32 bits for an integer, an unreadable date-time) fails the
// write and changes nothing.
//
// A database file is open in one process at a time: an open of a file that
// another process has open fails, and that process goes on unaffected.
// Several aliases of one file within a process see each other's writes.  A
// condition routine reads the record it is given; it must not open, close or
// write databases.
//
// Files the facility makes are readable and writable by their owner only.
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

namespace recorddb {

enum class FieldType { Integer, DateTime, Text, Memo };

struct FieldDef {
    QString name;
    FieldType type = FieldType::Text;
    int length = 0;  // bytes of GBK text, text fields only
};

// Read access to one record, given to condition routines.
class Record {
public:
    virtual ~Record() = default;
    virtual int number() const = 0;              // record number, from 1
    virtual QVariant value(int field) const = 0; // field number, from 1
    // The value as text: value(field).toString().
    virtual QString text(int field) const { return value(field).toString(); }
    int integer(int field) const { return value(field).toInt(); }
};

using Condition = std::function<bool(const Record&)>;

// Creates a new, empty database file with the field list, protected by the
// password unless it is empty.  The file appears under its name only whole
// and protected: a process ended midway, or a full disk, leaves no file of
// that name (only a temporary file beside it, see db_remove_leftovers).
// Fails when anything of that name exists already, when its folder is
// missing, or for an empty field list or a text field without a length.
bool db_create(const QString& file, const QList<FieldDef>& fields, const QString& password = QString());

// Removes the temporary files that creating or re-keying this file left
// behind in a process that ended midway; those of a process still at work
// stay.
void db_remove_leftovers(const QString& file);

// Derives the keys of the files for the password ahead of opening them, the
// distinct ones side by side: opening many files protected together then
// costs about as much as opening one.
void db_derive_keys(const QStringList& files, const QString& password);
// The same on a thread of its own, returning at once; an open that needs a
// key still being derived waits for it.
void db_derive_keys_ahead(const QStringList& files, const QString& password);

// Opens the file under the alias; an empty password opens an unprotected
// database.  A wrong or missing password fails.  The database becomes current
// with record 1 (or none, when empty) as its current record.  Opening an
// alias that is open already closes the old one first.
//
// The file keeps an index on each of the indexed fields (numbers from 1),
// which db_find_equal and db_select_equal use, and an index of its marked
// records, which db_purge_deleted uses; a file that lacks one gains it here,
// all missing ones in one transaction.  When that cannot be done (a full
// disk, say) the file opens as it is and those search without.  Indexes
// change no result, and every write keeps them in step with the records in
// the same transaction.
//
// With MissingIndexes::Leave the file opens as it is, whatever it lacks:
// opening then costs the same whatever the file's size.
enum class MissingIndexes { Make, Leave };
bool db_open(const QString& file, const QString& alias, const QString& password,
             const QList<int>& indexedFields = {}, MissingIndexes missing = MissingIndexes::Make);

// Whether db_open with these indexed fields would have to make an index
// over records the file holds (a file kept by an earlier version, which
// lacks some or all of them: making one takes time that follows the file's
// size).  Asked of the file's schema alone: nothing is made and the records
// are not read.  False when the file does not open.
bool db_indexes_to_build(const QString& file, const QString& password, const QList<int>& indexedFields);

// Gives the file the indexes db_open would give it, ahead of opening it,
// telling progress the share done in per cent (rising, 100 once all are
// in) on the calling thread as the work goes on.  It may run on a thread of
// its own while the file is not open in this process and nothing opens it
// until it returns; a process ended midway leaves the file as it was.
bool db_build_indexes(const QString& file, const QString& password, const QList<int>& indexedFields,
                      const std::function<void(int percent)>& progress);

// Encrypts the current database with the password (or re-keys it; an empty
// password removes the protection).  The file is replaced as a whole, so it is
// either all old or all new; the database stays open and current with the
// same current record.  Fails, changing nothing, while the file is open
// elsewhere.
bool db_set_password(const QString& password);

bool db_set_current_database(const QString& alias);
void db_close(const QString& alias);
void db_close_all();

// Alias of the current database, empty when none is open.
QString db_current_alias();

// Field list of the current database as stored in its file; empty when
// none is open.
QList<FieldDef> db_field_list();

int db_get_record_count();           // marked records count until purged
void db_first_record();              // record 1 becomes current
int db_get_record_number();          // 0 when the database is empty
bool db_go_to(int recordNumber);     // false when out of range; current stays

QVariant db_read(int field);         // of the current record; invalid when none
bool db_write(int field, const QVariant& value);  // into the current record

// Both take exactly one value per field, in field order; another number of
// values fails.  Modifying keeps the record's deletion mark.
bool db_add_record(const QVariantList& values);     // all fields in order; the new record becomes current
bool db_modify_record(const QVariantList& values);  // overwrites the current record

// From the current record on, the first record for which the condition holds
// becomes current; when none does, false and the current record stays.
bool db_find(const Condition& condition);

// A record read whole: its number, its deletion mark and the values of its
// fields in field order, as db_read gives them.
struct RecordRow {
    int number = 0;
    bool deleted = false;
    QVariantList values;
};

// db_find with the condition "the field's text (Record::text) is exactly
// the text": from the current record on, the first such record becomes
// current; when none is, false and the current record stays.  Answered by
// the field's index when the file keeps one, otherwise by reading on.
bool db_find_equal(int field, const QString& text);

// Every record whose field's text is exactly the text, in record order,
// marked ones included: the records that db_find_equal meets going from
// record 1 to the last.  The current record stays.
QList<RecordRow> db_select_equal(int field, const QString& text);

// Reads every record of the current database, marked ones included, handing
// each to `read` with the number of its part.  The records are split into
// `parts` runs of consecutive records (part 0 the first run) that are read
// side by side, each on a connection and a thread of its own, so that reading
// a large file takes a fraction of one pass; a small database is read as one
// run, part 0.  Calls for one part come in record order from one thread; calls
// for different parts may come at the same time, so `read` keeps each part's
// results apart and never calls this facility.  The current record stays.
// False when the records could not all be read.
using PartReader = std::function<void(int part, const Record& record)>;
bool db_read_all(int parts, const PartReader& read);

// Reads every field of every record of the current database as the file
// stores it, converting nothing, in runs side by side as db_read_all does:
// true when every record was read whole (every page deciphered, none
// missing in between).  The current record stays.
bool db_read_all_stored(int parts);

// Without a condition marks the current record deleted; with one, every
// record of the database for which it holds.  The current record stays.
bool db_delete(const Condition& condition = {});
// db_delete with the condition "the field's text (Record::text) is exactly
// the text": marks the records db_select_equal gives, all in one write,
// found by the field's index when the file keeps one.
bool db_delete_equal(int field, const QString& text);
bool db_is_deleted();                // the current record is marked

// Removes the marked records; record 1 becomes current.  The records after
// a removed one move up, so record numbers run from 1 to the count again,
// in the order the records had.  It costs what the removed records cost,
// not what the file holds besides, and the file does not grow.
bool db_purge_deleted();
bool db_clear();                     // removes every record

}  // namespace recorddb
