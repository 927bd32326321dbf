#include "recorddb.h"

namespace recorddb {
bool db_create(const QString&, const QList<FieldDef>&) { return false; }
bool db_open(const QString&, const QString&, const QString&) { return false; }
bool db_set_password(const QString&) { return false; }
bool db_set_current_database(const QString&) { return false; }
void db_close(const QString&) {}
void db_close_all() {}
QString db_current_alias() { return {}; }
int db_get_record_count() { return 0; }
void db_first_record() {}
int db_get_record_number() { return 0; }
bool db_go_to(int) { return false; }
QVariant db_read(int) { return {}; }
bool db_write(int, const QVariant&) { return false; }
bool db_add_record(const QVariantList&) { return false; }
bool db_modify_record(const QVariantList&) { return false; }
bool db_find(const Condition&) { return false; }
bool db_delete(const Condition&) { return false; }
bool db_is_deleted() { return false; }
bool db_purge_deleted() { return false; }
bool db_clear() { return false; }
}  // namespace recorddb
