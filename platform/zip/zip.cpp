#include "zip.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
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
constexpr int kWritebackChunks = 16;

// Enciphered databases do not shrink: deflating them costs time and gains
// nothing, so such files are stored in deflate's uncompressed blocks (the
// entries stay "deflated" for every reader).  A file is judged by samples
// from its start, middle and end.
constexpr qint64 kSample = 64 * 1024;
constexpr double kWorthDeflating = 0.9;  // compressed / original of the samples

// Beyond the listed bytes: each unpacked file ends in a partly filled block,
// and the folders made, and the trash's note for each file that a restore
// replaces, take a few blocks more.  64 KiB (the largest block size in
// common use) an entry and 1 MiB besides cover that on any disk.
constexpr quint64 kMarginPerEntry = quint64(64) << 10;
constexpr quint64 kMarginBesides = quint64(1) << 20;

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

int compressionLevel(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Z_DEFAULT_COMPRESSION;  // the copy itself will report the error
    const qint64 size = file.size();
    QByteArray sample;
    for (const qint64 at : {qint64(0), size / 2 - kSample / 2, size - kSample}) {
        if (at < 0 || (at > 0 && size <= 3 * kSample))
            continue;
        if (!file.seek(at))
            return Z_DEFAULT_COMPRESSION;
        sample += file.read(kSample);
    }
    if (sample.size() < 1024)
        return Z_DEFAULT_COMPRESSION;
    uLongf packedSize = compressBound(uLong(sample.size()));
    QByteArray packed(int(packedSize), '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                  reinterpret_cast<const Bytef*>(sample.constData()), uLong(sample.size()), 1)
        != Z_OK)
        return Z_DEFAULT_COMPRESSION;
    return double(packedSize) / double(sample.size()) < kWorthDeflating ? Z_DEFAULT_COMPRESSION
                                                                       : Z_NO_COMPRESSION;
}

// Starts the disk writing what the archive holds so far, so that the flush
// at its end does not wait for all of it at once.
void startWriteback(int fd)
{
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

bool writeDeflated(zipFile archive, QFile& file, int archiveFd)
{
    QByteArray buffer;
    int chunks = 0;
    for (;;) {
        buffer = file.read(kChunk);
        if (buffer.isEmpty())
            return file.error() == QFileDevice::NoError;
        if (zipWriteInFileInZip(archive, buffer.constData(), unsigned(buffer.size())) != ZIP_OK)
            return false;
        if (++chunks % kWritebackChunks == 0)
            startWriteback(archiveFd);
    }
}

bool addEntry(zipFile archive, const SourceItem& item, int archiveFd)
{
    const QFileInfo fileInfo(item.path);
    const zip_fileinfo info = entryInfo(fileInfo, item.folder);
    const QByteArray name = item.name.toUtf8();
    const int zip64 = fileInfo.size() >= 0xFFFFFFFFLL ? 1 : 0;
    if (zipOpenNewFileInZip4_64(archive, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                item.folder ? 0 : Z_DEFLATED, item.folder ? 0 : compressionLevel(item.path), 0,
                                -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, kMadeByUnix,
                                kUtf8NamesFlag, zip64)
        != ZIP_OK)
        return false;
    bool ok = true;
    if (!item.folder) {
        QFile file(item.path);
        ok = file.open(QIODevice::ReadOnly) && writeDeflated(archive, file, archiveFd);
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
        entries->append({name, name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\')), isLink(info),
                         quint64(info.uncompressed_size), quint64(info.compressed_size)});
        status = unzGoToNextFile(archive);
    }
    return status == UNZ_END_OF_LIST_OF_FILE;
}

bool makeFolders(const QString& path)
{
    return QDir().mkpath(path) && QFileInfo(path).isDir();
}

// Writes the current entry, at most `limit` bytes (its size as listed: the
// reader stops there, and a longer stream fails its check), and puts the
// file on the disk before it counts as written.
bool writeCurrentEntry(unzFile archive, const QString& path, quint64 limit)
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
        quint64 written = 0;
        for (;;) {
            const int n = unzReadCurrentFile(archive, buffer.data(), unsigned(buffer.size()));
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            written += quint64(n);
            if (written / quint64(kChunk * kWritebackChunks) != (written - quint64(n)) / quint64(kChunk * kWritebackChunks))
                startWriteback(fd);
            if (written > limit) {
                ok = false;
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
    if (ok && ::fsync(fd) != 0)
        ok = false;
    if (::close(fd) != 0)
        ok = false;
    return ok;
}

// Whether the listed sizes fit: each under the ceiling, all together with
// the margin in the target's free space.
bool fitsTarget(const QList<Entry>& entries, const QString& target)
{
    if (std::any_of(entries.begin(), entries.end(), [](const Entry& e) { return e.size > kMaxEntryBytes; }))
        return false;
    const qint64 available = free_space(target);
    return available >= 0 && space_needed(entries) <= quint64(available);
}

bool syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// The archive being written: "." + its name + "." + six letters or digits,
// owner-only, locked by this process until it is renamed or removed.
struct PartialArchive {
    QByteArray name;
    QString folder;
    int fd = -1;
    bool committed = false;

    bool create(const QFileInfo& archive)
    {
        folder = archive.absolutePath();
        static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        for (int attempt = 0; attempt < 100; ++attempt) {
            QString suffix;
            for (int i = 0; i < 6; ++i)
                suffix += QLatin1Char(kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters) - 1)]);
            name = QFile::encodeName(folder + QStringLiteral("/.") + archive.fileName() + QLatin1Char('.') + suffix);
            fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd >= 0)
                return ::flock(fd, LOCK_EX) == 0;
            if (errno != EEXIST)
                return false;
        }
        return false;
    }

    // What the archive writer wrote, on the disk before it takes its name.
    bool sync() { return ::fsync(fd) == 0; }

    bool commit(const QByteArray& finalName)
    {
        if (::rename(name.constData(), finalName.constData()) != 0)
            return false;
        committed = true;
        // The new name itself must survive a power cut too.
        return syncFolder(folder);
    }

    ~PartialArchive()
    {
        if (fd < 0)
            return;
        if (!committed)
            ::unlink(name.constData());
        ::close(fd);
    }
};

}  // namespace

namespace {

int writeArchive(const QList<SourceItem>& items, const QFileInfo& archiveInfo)
{
    // Written under a temporary name in the same folder, locked while it is
    // written, so that no half-written archive ever carries the real name
    // and one left by a writer that ended early can be told apart.
    PartialArchive partial;
    if (!partial.create(archiveInfo))
        return 0;
    zipFile out = zipOpen64(partial.name.constData(), APPEND_STATUS_CREATE);
    if (!out)
        return 0;
    bool ok = true;
    for (const SourceItem& item : items) {
        ok = addEntry(out, item, partial.fd);
        if (!ok)
            break;
    }
    if (zipClose(out, nullptr) != ZIP_OK)
        ok = false;
    if (!ok || !partial.sync())
        return 0;
    return partial.commit(QFile::encodeName(archiveInfo.absoluteFilePath())) ? 1 : 0;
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
    return writeArchive(sourceItems(sourceInfo, archiveInfo.absoluteFilePath()), archiveInfo);
}

int zip_compress_files(const QString& folder, const QStringList& names, const QString& archive)
{
    if (folder.isEmpty() || archive.isEmpty() || names.isEmpty())
        return -1;
    QList<SourceItem> items;
    for (const QString& name : names) {
        const QString path = QDir(folder).filePath(name);
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
            return 0;
        items.append({path, name, false});
    }
    return writeArchive(items, QFileInfo(archive));
}

int zip_remove_abandoned(const QString& folder, const QString& archivePrefix)
{
    const QRegularExpression partialName(QStringLiteral("^\\.") + QRegularExpression::escape(archivePrefix)
                                         + QStringLiteral(".*\\.[A-Za-z0-9]{6}$"));
    int removed = 0;
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        if (!partialName.match(name).hasMatch())
            continue;
        const QByteArray path = QFile::encodeName(QDir(folder).filePath(name));
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        // A writer holds its lock until the archive has its real name.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0
            && ::unlink(path.constData()) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

quint64 space_needed(const QList<Entry>& entries)
{
    // An entry counts at most the ceiling (beyond it, it is refused), so
    // no listing makes the sum overflow.
    quint64 total = kMarginBesides;
    for (const Entry& e : entries)
        total += qMin(e.size, kMaxEntryBytes) + kMarginPerEntry;
    return total;
}

qint64 free_space(const QString& folder)
{
    struct statvfs fs {};
    if (::statvfs(QFile::encodeName(folder).constData(), &fs) != 0)
        return -1;
    return qint64(qMin<quint64>(quint64(fs.f_bavail) * quint64(fs.f_frsize), quint64(std::numeric_limits<qint64>::max())));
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
        && makeFolders(target) && fitsTarget(entries, target);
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
        ok = entries.at(i).folder ? makeFolders(path) : writeCurrentEntry(in, path, entries.at(i).size);
        status = unzGoToNextFile(in);
    }
    unzClose(in);
    // The files' names are on the disk too before anyone moves them on.
    if (ok && !entries.isEmpty())
        ok = syncFolder(root);
    return ok ? 1 : 0;
}

}  // namespace zip
