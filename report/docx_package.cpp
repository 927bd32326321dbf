/*
 * Builds a ZIP package in memory and only then puts it on disk. write_package hands minizip a
 * table of callbacks that read, write and seek inside one MemoryFile buffer. It adds each entry
 * deflated, marked as made on Unix with UTF-8 names, and closes the archive. The finished buffer
 * then goes to write_whole_file in one call.
 */
#include "docx_package.h"

#include <QDateTime>

#include <cstring>

#include <minizip/zip.h>

#include "whole_file.h"

namespace report {
namespace {

// High byte 3 names Unix as the host and low byte 20 is spec version 2.0, so readers take the
// upper half of the external attributes as a Unix mode.
constexpr uLong kMadeByUnix = (3 << 8) | 20;
// General-purpose bit 11 marks entry names as UTF-8.
constexpr uLong kUtf8NamesFlag = 1 << 11;
// Octal: regular-file type bits plus rw-r--r--, shifted into the upper 16 bits of the external
// attributes.
constexpr uLong kRegularFileMode = 0100644;

bool fail(QString* error, const QString& what)
{
    if (error)
        *error = what;
    return false;
}

// The package is made in memory and written out in one checked piece: the
// ZIP library's own file writes would not see a short write on a full disk.
struct MemoryFile {
    QByteArray data;
    ZPOS64_T position = 0;
};

// The opaque pointer is the MemoryFile, and minizip passes it back as the stream to every other
// callback; the file name is ignored.
voidpf ZCALLBACK memoryOpen(voidpf opaque, const void*, int)
{
    return opaque;
}

uLong ZCALLBACK memoryRead(voidpf, voidpf stream, void* buffer, uLong size)
{
    auto* file = static_cast<MemoryFile*>(stream);
    // At or past the end, zero bytes are available rather than a wrapped-around count.
    const ZPOS64_T available = file->position < ZPOS64_T(file->data.size()) ? file->data.size() - file->position : 0;
    const uLong count = uLong(qMin<ZPOS64_T>(size, available));
    std::memcpy(buffer, file->data.constData() + file->position, count);
    file->position += count;
    return count;
}

uLong ZCALLBACK memoryWrite(voidpf, voidpf stream, const void* buffer, uLong size)
{
    auto* file = static_cast<MemoryFile*>(stream);
    const ZPOS64_T end = file->position + size;
    // minizip can seek back to rewrite header fields once an entry is done, so a write may land
    // inside the buffer and grows it only past the end.
    if (end > ZPOS64_T(file->data.size()))
        file->data.resize(qsizetype(end));
    std::memcpy(file->data.data() + file->position, buffer, size);
    file->position = end;
    return size;
}

ZPOS64_T ZCALLBACK memoryTell(voidpf, voidpf stream)
{
    return static_cast<MemoryFile*>(stream)->position;
}

long ZCALLBACK memorySeek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto* file = static_cast<MemoryFile*>(stream);
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: file->position = offset; return 0;
    case ZLIB_FILEFUNC_SEEK_CUR: file->position += offset; return 0;
    case ZLIB_FILEFUNC_SEEK_END: file->position = ZPOS64_T(file->data.size()) + offset; return 0;
    default: return -1;
    }
}

int ZCALLBACK memoryClose(voidpf, voidpf)
{
    return 0;
}

int ZCALLBACK memoryError(voidpf, voidpf)
{
    return 0;
}

}  // namespace

bool write_package(const QString& path, const QList<PackageEntry>& entries, QString* error)
{
    MemoryFile memory;
    zlib_filefunc64_def functions{};
    functions.zopen64_file = memoryOpen;
    functions.zread_file = memoryRead;
    functions.zwrite_file = memoryWrite;
    functions.ztell64_file = memoryTell;
    functions.zseek64_file = memorySeek;
    functions.zclose_file = memoryClose;
    functions.zerror_file = memoryError;
    functions.opaque = &memory;
    // The name only reaches memoryOpen, which ignores it.
    zipFile zip = zipOpen2_64("package", APPEND_STATUS_CREATE, nullptr, &functions);
    if (!zip)
        return fail(error, QStringLiteral("无法创建文件“%1”").arg(path));

    const QDateTime now = QDateTime::currentDateTime();
    zip_fileinfo info{};
    info.tmz_date.tm_sec = uInt(now.time().second());
    info.tmz_date.tm_min = uInt(now.time().minute());
    info.tmz_date.tm_hour = uInt(now.time().hour());
    info.tmz_date.tm_mday = uInt(now.date().day());
    // minizip's date takes a zero-based month and the full year.
    info.tmz_date.tm_mon = uInt(now.date().month() - 1);
    info.tmz_date.tm_year = uInt(now.date().year());
    info.external_fa = kRegularFileMode << 16;

    bool ok = true;
    for (const auto& [name, content] : entries) {
        const QByteArray entryName = name.toUtf8();
        // The zip64 argument 0 keeps ZIP64 records out, and -MAX_WBITS gives raw deflate data as
        // ZIP requires.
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
    // Called even after a failed entry, so minizip's state is released; on success it writes the
    // central directory.
    if (zipClose(zip, nullptr) != ZIP_OK)
        ok = false;
    if (!ok)
        return fail(error, QStringLiteral("无法写入文件“%1”").arg(path));
    // Nothing touches the path until the whole package is built, so a failed build leaves any
    // existing file as it was.
    return write_whole_file(path, memory.data, error);
}

}  // namespace report
