#include "trash.h"

#include "backup/durable_files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace backup {
namespace {

// A file name's longest length in bytes on the file systems in use.
constexpr int kNameMax = 255;
const QByteArray kInfoSuffix = QByteArrayLiteral(".trashinfo");
// Room left in a name for "-" and the number that makes it unique.
constexpr int kCounterRoom = 8;
// Names tried in the trash before giving up: the trash holding that many
// files of one name means something is wrong with it, not that one more
// try will do.
constexpr int kNameAttempts = 100;

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

bool lstatOf(const QByteArray& path, struct stat* st)
{
    return ::lstat(path.constData(), st) == 0;
}

// A folder of ours: made owner-only when missing; a link or a file of that
// name is no trash.
bool ownFolder(const QByteArray& path)
{
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st{};
    return lstatOf(path, &st) && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

struct TrashFolder {
    QString root;          // holds "files" and "info"
    QString pathBase;      // what the info file's Path is relative to; empty for absolute paths
};

// Whether the user's own trash is on the file system of the device: it
// lies in the user's data folder.
bool onHomeDevice(dev_t device, QString* dataHome)
{
    *dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataHome->isEmpty() || !QDir().mkpath(*dataHome))
        return false;
    struct stat st{};
    return ::stat(encoded(*dataHome).constData(), &st) == 0 && st.st_dev == device;
}

bool homeTrash(const QString& dataHome, TrashFolder* trash)
{
    trash->root = dataHome + QStringLiteral("/Trash");
    trash->pathBase.clear();
    return ownFolder(encoded(trash->root));
}

// The folder at the top of the file system that holds the folder: the
// last one going up before the device changes.
QString topOfFileSystem(const QString& folder, dev_t device)
{
    QString top = folder;
    // Every step goes one level up: bounded by the path's depth.
    while (top != QStringLiteral("/")) {
        const QString up = QFileInfo(top).path();
        struct stat st{};
        if (::stat(encoded(up).constData(), &st) != 0 || st.st_dev != device)
            break;
        top = up;
    }
    return top;
}

// The trash at the top of the file system: the shared ".Trash" (a real
// folder with the sticky bit) with a folder per user, else the user's own
// ".Trash-<uid>".
bool topTrash(const QString& folder, dev_t device, TrashFolder* trash)
{
    const QString top = topOfFileSystem(folder, device);
    const QString base = top == QStringLiteral("/") ? QString() : top;
    const QString uid = QString::number(::getuid());
    struct stat st{};
    if (lstatOf(encoded(base + QStringLiteral("/.Trash")), &st) && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)
        && ownFolder(encoded(base + QStringLiteral("/.Trash/") + uid))) {
        trash->root = base + QStringLiteral("/.Trash/") + uid;
    } else {
        trash->root = base + QStringLiteral("/.Trash-") + uid;
        if (!ownFolder(encoded(trash->root)))
            return false;
    }
    trash->pathBase = top;
    return true;
}

// The name with at most `bytes` bytes of its encoding, cut between characters.
QString cutToBytes(const QString& name, int bytes)
{
    QString cut;
    int used = 0;
    for (qsizetype i = 0; i < name.size();) {
        const qsizetype length = name.at(i).isHighSurrogate() && i + 1 < name.size() ? 2 : 1;
        const int size = int(encoded(name.mid(i, length)).size());
        if (used + size > bytes)
            break;
        cut += name.mid(i, length);
        used += size;
        i += length;
    }
    return cut;
}

}  // namespace

bool move_to_trash(const QString& path, TrashedFile* trashed)
{
    const QFileInfo file(path);
    const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
    const QString name = file.fileName();
    struct stat own{}, folderStat{};
    if (folder.isEmpty() || name.isEmpty() || !lstatOf(encoded(path), &own)
        || ::stat(encoded(folder).constData(), &folderStat) != 0)
        return false;
    const QString original = (folder == QStringLiteral("/") ? QString() : folder) + QLatin1Char('/') + name;

    TrashFolder trash;
    QString dataHome;
    if (onHomeDevice(folderStat.st_dev, &dataHome) ? !homeTrash(dataHome, &trash)
                                                    : !topTrash(folder, folderStat.st_dev, &trash))
        return false;
    const QString files = trash.root + QStringLiteral("/files");
    const QString infos = trash.root + QStringLiteral("/info");
    struct stat filesStat{};
    // A rename across file systems would fail anyway; a copy is never made.
    if (!ownFolder(encoded(files)) || !ownFolder(encoded(infos)) || !lstatOf(encoded(files), &filesStat)
        || filesStat.st_dev != folderStat.st_dev)
        return false;

    const QString pathInInfo = trash.pathBase.isEmpty() ? original : QDir(trash.pathBase).relativeFilePath(original);
    const QByteArray info = QByteArrayLiteral("[Trash Info]\nPath=") + QUrl::toPercentEncoding(pathInInfo, "/")
        + QByteArrayLiteral("\nDeletionDate=")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")).toLatin1() + '\n';

    const QString base = cutToBytes(name, kNameMax - int(kInfoSuffix.size()) - kCounterRoom);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const QString trashName = attempt == 0 ? base : base + QLatin1Char('-') + QString::number(attempt);
        const QByteArray infoPath = encoded(infos + QLatin1Char('/') + trashName) + kInfoSuffix;
        const int fd = ::open(infoPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        const bool written = write_all(fd, info);
        if (::close(fd) != 0 || !written) {
            ::unlink(infoPath.constData());
            return false;
        }
        const QString target = files + QLatin1Char('/') + trashName;
        if (rename_no_replace(path, target)) {
            if (trashed)
                *trashed = {original, target, QFile::decodeName(infoPath)};
            return true;
        }
        const int error = errno;
        ::unlink(infoPath.constData());
        if (error != EEXIST && error != ENOTEMPTY)
            return false;
    }
    return false;
}

bool take_back_from_trash(const TrashedFile& trashed)
{
    if (!rename_no_replace(trashed.inTrash, trashed.original))
        return false;
    ::unlink(encoded(trashed.info).constData());
    return true;
}

}  // namespace backup
