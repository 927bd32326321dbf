#include "clearing.h"

#include <QFile>

#include <sys/stat.h>

#include "backup/durable_files.h"
#include "fatal.h"
#include "globals.h"
#include "recorddb/recorddb.h"

namespace backup {
namespace {

QString markerPath()
{
    return globals::state().run_directory + QLatin1Char('/') + kClearingMarker;
}

// Only a file of that name is the marker: a folder there was never written
// by a clearing.
bool markerPresent()
{
    struct stat st{};
    return ::lstat(QFile::encodeName(markerPath()).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

QString failedMessage(int n)
{
    return QStringLiteral("清空数据%1失败").arg(n);
}

// The clearing proper, once the marker is on the disk.
void clearAndUnmark()
{
    for (int n = 1; n <= 3; ++n) {
        recorddb::db_set_current_database(QStringLiteral("数据%1").arg(n));
        if (!recorddb::db_clear())
            fail_and_exit(failedMessage(n));
    }
    if (!remove_file_durably(markerPath()))
        fail_and_exit(failedMessage(3));
}

}  // namespace

void clear_patient_records()
{
    if (!write_file_durably(markerPath(), QByteArrayLiteral("clearing\n")))
        fail_and_exit(failedMessage(1));
    clearAndUnmark();
}

void finish_interrupted_clearing()
{
    if (markerPresent())
        clearAndUnmark();
}

}  // namespace backup
