#include "zip.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTemporaryFile>

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "text/gbk.h"

namespace zip {
namespace {

constexpr uLong kMadeByUnix = (3 << 8) | 20;
constexpr uLong kUtf8NamesFlag = 1 << 11;
constexpr uLong kFileMode = 0100600;
constexpr uLong kFolderMode = 040700;
constexpr uLong kDosFolderAttribute = 0x10;
constexpr qint64 kChunk = 1 << 20;

struct SourceItem {
    QString path;
    QString name;  // relative, "/" separated; folders end in "/"
    bool folder = false;
};

zip_fileinfo entryInfo(const QFileInfo& file, bool folder)
{
    const QDateTime t = file.lastModified();
    zip_fileinfo info{};
    info.tmz_date.tm_sec = uInt(t.time().second());
    info.tmz_date.tm_min = uInt(t.time().minute());
    info.tmz_date.tm_hour = uInt(t.time().hour());
    info.tmz_date.tm_mday = uInt(t.date().day());
    info.tmz_date.tm_mon = uInt(t.date().month() - 1);
    info.tmz_date.tm_year = uInt(t.date().year());
    info.external_fa = folder ? (kFolderMode << 16) | kDosFolderAttribute : kFileMode << 16;
    return info;
}

bool addEntry(zipFile archive, const SourceItem& item)
{
    const QFileInfo fileInfo(item.path);
    const zip_fileinfo info = entryInfo(fileInfo, item.folder);
    const QByteArray name = item.name.toUtf8();
    const int zip64 = fileInfo.size() >= 0xFFFFFFFFLL ? 1 : 0;
    if (zipOpenNewFileInZip4_64(archive, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                item.folder ? 0 : Z_DEFLATED, item.folder ? 0 : Z_DEFAULT_COMPRESSION, 0,
                                -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, kMadeByUnix,
                                kUtf8NamesFlag, zip64)
        != ZIP_OK)
        return false;
    bool ok = true;
    if (!item.folder) {
        QFile file(item.path);
        ok = file.open(QIODevice::ReadOnly);
        QByteArray buffer;
        while (ok) {
            buffer = file.read(kChunk);
            if (buffer.isEmpty()) {
                ok = file.error() == QFileDevice::NoError;
                break;
            }
            ok = zipWriteInFileInZip(archive, buffer.constData(), unsigned(buffer.size())) == ZIP_OK;
        }
    }
    return zipCloseFileInZip(archive) == ZIP_OK && ok;
}

// Every file and folder under the source, links left out (they could point
// at anything outside it), sorted so that an archive of the same folder
// always lists its entries alike.
QList<SourceItem> sourceItems(const QFileInfo& source, const QString& archivePath)
{
    QList<SourceItem> items;
    if (source.isFile()) {
        items.append({source.absoluteFilePath(), source.fileName(), false});
        return items;
    }
    const QDir root(source.absoluteFilePath());
    QDirIterator it(root.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        if (info.isSymLink() || info.absoluteFilePath() == archivePath)
            continue;
        const bool folder = info.isDir();
        if (!folder && !info.isFile())
            continue;  // sockets, devices, pipes
        QString name = root.relativeFilePath(info.absoluteFilePath());
        if (folder)
            name += QLatin1Char('/');
        items.append({info.absoluteFilePath(), name, folder});
    }
    std::sort(items.begin(), items.end(), [](const SourceItem& a, const SourceItem& b) { return a.name < b.name; });
    return items;
}

QString entryName(const QByteArray& raw, uLong flags)
{
    if (flags & kUtf8NamesFlag)
        return QString::fromUtf8(raw);
    // Archives from other tools without the flag: UTF-8 when the bytes are
    // valid UTF-8, else the Chinese code page they were most likely written in.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(raw);
    if (!utf8.hasError())
        return text;
    return gbk::decode(raw);
}

bool isLink(const unz_file_info64& info)
{
    const uLong host = info.version >> 8;
    const bool unixHost = host == 3 || host == 19;
    return unixHost && ((info.external_fa >> 16) & 0170000) == 0120000;
}

// A name that stays inside the target folder whatever the separator.
bool safeName(const QString& name)
{
    if (name.isEmpty() || name.contains(QChar(0)))
        return false;
    QString path = name;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (path.startsWith(QLatin1Char('/')))
        return false;
    if (path.size() >= 2 && path.at(1) == QLatin1Char(':'))
        return false;
    const QStringList parts = path.split(QLatin1Char('/'));
    return std::none_of(parts.begin(), parts.end(), [](const QString& p) { return p == QLatin1String(".."); });
}

bool beginsWithLocalHeader(const QString& archive)
{
    QFile file(archive);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(4);
    return head == QByteArray("PK\x03\x04", 4);
}

bool readEntries(unzFile archive, QList<Entry>* entries)
{
    entries->clear();
    int status = unzGoToFirstFile(archive);
    while (status == UNZ_OK) {
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            return false;
        QByteArray raw(int(info.size_filename), '\0');
        if (unzGetCurrentFileInfo64(archive, &info, raw.data(), uLong(raw.size()), nullptr, 0, nullptr, 0) != UNZ_OK)
            return false;
        const QString name = entryName(raw, info.flag);
        entries->append({name, name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\')), isLink(info)});
        status = unzGoToNextFile(archive);
    }
    return status == UNZ_END_OF_LIST_OF_FILE;
}

bool makeFolders(const QString& path)
{
    return QDir().mkpath(path) && QFileInfo(path).isDir();
}

bool writeCurrentEntry(unzFile archive, const QString& path)
{
    if (!makeFolders(QFileInfo(path).absolutePath()))
        return false;
    const QByteArray name = QFile::encodeName(path);
    // Replace, never write through: an old file or link of that name goes first.
    if (::unlink(name.constData()) != 0 && errno != ENOENT)
        return false;
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = unzOpenCurrentFile(archive) == UNZ_OK;
    if (ok) {
        QByteArray buffer(int(kChunk), '\0');
        for (;;) {
            const int n = unzReadCurrentFile(archive, buffer.data(), unsigned(buffer.size()));
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            for (int done = 0; done < n && ok;) {
                const ssize_t w = ::write(fd, buffer.constData() + done, size_t(n - done));
                if (w < 0 && errno == EINTR)
                    continue;
                ok = w > 0;
                done += int(qMax<ssize_t>(w, 0));
            }
            if (!ok)
                break;
        }
        // Reports a wrong CRC once the whole entry has been read.
        if (unzCloseCurrentFile(archive) != UNZ_OK)
            ok = false;
    }
    if (::close(fd) != 0)
        ok = false;
    return ok;
}

}  // namespace

int zip_compress(const QString& source, const QString& archive)
{
    if (source.isEmpty() || archive.isEmpty())
        return -1;
    const QFileInfo sourceInfo(source);
    if (!sourceInfo.exists())
        return -1;
    const QFileInfo archiveInfo(archive);
    const QList<SourceItem> items = sourceItems(sourceInfo, archiveInfo.absoluteFilePath());

    // Written under a temporary name in the same folder (created 0600), so
    // that no half-written archive ever carries the real name.
    QTemporaryFile temporary(archiveInfo.absolutePath() + QStringLiteral("/.") + archiveInfo.fileName()
                             + QStringLiteral(".XXXXXX"));
    if (!temporary.open())
        return 0;
    temporary.close();
    const QByteArray temporaryName = QFile::encodeName(temporary.fileName());
    zipFile out = zipOpen64(temporaryName.constData(), APPEND_STATUS_CREATE);
    if (!out)
        return 0;
    bool ok = true;
    for (const SourceItem& item : items) {
        ok = addEntry(out, item);
        if (!ok)
            break;
    }
    if (zipClose(out, nullptr) != ZIP_OK)
        ok = false;
    if (!ok)
        return 0;
    const QByteArray finalName = QFile::encodeName(archiveInfo.absoluteFilePath());
    if (::rename(temporaryName.constData(), finalName.constData()) != 0)
        return 0;
    temporary.setAutoRemove(false);
    return 1;
}

bool zip_list(const QString& archive, QList<Entry>* entries)
{
    if (!beginsWithLocalHeader(archive))
        return false;
    const QByteArray name = QFile::encodeName(archive);
    unzFile in = unzOpen64(name.constData());
    if (!in)
        return false;
    const bool ok = readEntries(in, entries);
    unzClose(in);
    return ok;
}

int zip_extract(const QString& archive, const QString& target)
{
    if (archive.isEmpty() || target.isEmpty())
        return -1;
    if (!QFileInfo::exists(archive))
        return -1;
    if (!beginsWithLocalHeader(archive))
        return 0;
    const QByteArray archiveName = QFile::encodeName(archive);
    unzFile in = unzOpen64(archiveName.constData());
    if (!in)
        return 0;
    QList<Entry> entries;
    bool ok = readEntries(in, &entries)
        && std::all_of(entries.begin(), entries.end(), [](const Entry& e) { return !e.link && safeName(e.name); })
        && makeFolders(target);
    const QString root = QDir(target).absolutePath() + QLatin1Char('/');
    int status = ok ? unzGoToFirstFile(in) : UNZ_OK;
    for (qsizetype i = 0; ok && i < entries.size(); ++i) {
        if (status != UNZ_OK) {
            ok = false;
            break;
        }
        QString name = entries.at(i).name;
        name.replace(QLatin1Char('\\'), QLatin1Char('/'));
        const QString path = root + name;
        ok = entries.at(i).folder ? makeFolders(path) : writeCurrentEntry(in, path);
        status = unzGoToNextFile(in);
    }
    unzClose(in);
    return ok ? 1 : 0;
}

}  // namespace zip
