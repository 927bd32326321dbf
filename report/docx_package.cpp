#include "docx_package.h"

#include <QDateTime>
#include <QFile>

#include <minizip/zip.h>

namespace report {
namespace {

constexpr uLong kMadeByUnix = (3 << 8) | 20;
constexpr uLong kUtf8NamesFlag = 1 << 11;
constexpr uLong kRegularFileMode = 0100644;

bool fail(QString* error, const QString& what)
{
    if (error)
        *error = what;
    return false;
}

}  // namespace

bool write_package(const QString& path, const QList<PackageEntry>& entries, QString* error)
{
    const QByteArray fileName = QFile::encodeName(path);
    zipFile zip = zipOpen64(fileName.constData(), APPEND_STATUS_CREATE);
    if (!zip)
        return fail(error, QStringLiteral("无法创建文件“%1”").arg(path));

    const QDateTime now = QDateTime::currentDateTime();
    zip_fileinfo info{};
    info.tmz_date.tm_sec = uInt(now.time().second());
    info.tmz_date.tm_min = uInt(now.time().minute());
    info.tmz_date.tm_hour = uInt(now.time().hour());
    info.tmz_date.tm_mday = uInt(now.date().day());
    info.tmz_date.tm_mon = uInt(now.date().month() - 1);
    info.tmz_date.tm_year = uInt(now.date().year());
    info.external_fa = kRegularFileMode << 16;

    bool ok = true;
    for (const auto& [name, content] : entries) {
        const QByteArray entryName = name.toUtf8();
        ok = zipOpenNewFileInZip4_64(zip, entryName.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                     Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                     nullptr, 0, kMadeByUnix, kUtf8NamesFlag, 0)
             == ZIP_OK;
        if (ok)
            ok = zipWriteInFileInZip(zip, content.constData(), unsigned(content.size())) == ZIP_OK;
        if (ok)
            ok = zipCloseFileInZip(zip) == ZIP_OK;
        if (!ok)
            break;
    }
    if (zipClose(zip, nullptr) != ZIP_OK)
        ok = false;
    if (!ok)
        return fail(error, QStringLiteral("无法写入文件“%1”").arg(path));
    return true;
}

}  // namespace report
