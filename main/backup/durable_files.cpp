/*
 * Flushes files and folder entries to the disk around writes, removals and renames. Each sync
 * opens the path, runs fsync and closes it. write_file_durably writes the whole buffer, fsyncs the
 * file, then syncs its parent folder so the new entry itself lasts. remove_file_durably unlinks,
 * then syncs the folder. rename_no_replace tries renameat2 with RENAME_NOREPLACE and, where that
 * is unsupported, checks the new name with lstat before a plain rename.
 */
#include "durable_files.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace backup {
namespace {

bool syncPath(const QString& path, int flags)
{
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The descriptor is closed even when fsync fails; the result is true only if both succeed.
    const bool ok = ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

}  // namespace

bool sync_file(const QString& path)
{
    return syncPath(path, O_RDONLY | O_NOFOLLOW);
}

bool sync_folder(const QString& path)
{
    return syncPath(path, O_RDONLY | O_DIRECTORY);
}

bool write_all(int fd, const QByteArray& bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        // A zero-byte write counts as failure, so a full disk cannot loop forever.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

bool write_file_durably(const QString& path, const QByteArray& bytes)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = write_all(fd, bytes) && ::fsync(fd) == 0;
    if (::close(fd) != 0)
        ok = false;
    return ok && sync_folder(QFileInfo(path).absolutePath());
}

bool remove_file_durably(const QString& path)
{
    // A missing file still gets its folder synced.
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        return false;
    return sync_folder(QFileInfo(path).absolutePath());
}

bool rename_no_replace(const QString& from, const QString& to)
{
    const QByteArray f = QFile::encodeName(from), t = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // EINVAL or ENOSYS means the flag or call is unsupported; any other error is final.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without the flag: the new name is looked at just before.
    struct stat st{};
    if (::lstat(t.constData(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(f.constData(), t.constData()) == 0;
}

}  // namespace backup
