#include "profile.h"

namespace profile {
QString read_ini_value(const QString&, const QString&, const QString&) { return {}; }
bool write_ini_value(const QString&, const QString&, const QString&, const QString&) { return false; }
}  // namespace profile
