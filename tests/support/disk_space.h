#pragma once
// Free space on a small file system that a test mounted: how much there is,
// and a filler file that takes all of it but what the test wants left.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace testing_support {

// The bytes free on the file system the path is on; -1 when unknown.
inline qint64 free_bytes(const QString& path)
{
    struct statvfs status {};
    if (::statvfs(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return qint64(status.f_bavail) * qint64(status.f_frsize);
}

// Writes the filler file until `left` bytes stay free on its file system;
// true when exactly that many do.
inline bool fill_leaving(const QString& filler, qint64 left)
{
    const int fd = ::open(QFile::encodeName(filler).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    qint64 todo = free_bytes(filler) - left;
    const QByteArray chunk(64 * 1024, 'x');
    bool ok = todo >= 0;
    while (ok && todo > 0) {
        const ssize_t written = ::write(fd, chunk.constData(), size_t(qMin<qint64>(todo, chunk.size())));
        ok = written > 0;
        if (ok)
            todo -= written;
    }
    ok = ::close(fd) == 0 && ok;
    return ok && free_bytes(filler) == left;
}

}  // namespace testing_support
