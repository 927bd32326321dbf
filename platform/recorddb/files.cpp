/*
 * Creates files beside a given path and moves them into place. Random sibling names come from
 * uniqueSibling, and TempFile opens one exclusively with owner-only rights and an exclusive flock,
 * deleting it with its SQLite companions on destruction unless kept. syncPath flushes a file or
 * folder to disk, and renameNoReplace then installs a file under a name that must not yet exist.
 */
#include "recorddb_internal.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace recorddb::internal {

// Loops until a name is free; the symlink test also catches a dangling link, which exists()
// reports as absent.
QString uniqueSibling(const QString& path, const char* tag)
{
    for (;;) {
        const QString candidate = path + QLatin1String(tag)
            + QString::number(QRandomGenerator::global()->generate64(), 36);
        if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink())
            return candidate;
    }
}

void removeWithCompanions(const QString& path)
{
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
}

bool syncPath(const QString& path, bool directory)
{
    const int fd = ::open(QFile::encodeName(path).constData(), directory ? (O_RDONLY | O_DIRECTORY) : O_RDWR);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// renameat2 refuses an existing target with EEXIST; EINVAL or ENOSYS mean the flag or call is
// unsupported, so link then unlink gives the same refusal.
bool renameNoReplace(const QString& from, const QString& to)
{
    const QByteArray f = QFile::encodeName(from), t = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without the flag: a hard link fails on an existing name too.
    if (::link(f.constData(), t.constData()) == 0) {
        ::unlink(f.constData());
        return true;
    }
    return false;
}

void Descriptor::reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

// Retries only when a signal interrupts the wait.
bool lockDescriptor(int fd, int operation)
{
    while (::flock(fd, operation) != 0)
        if (errno != EINTR)
            return false;
    return true;
}

// Reads errno, so call it right after the failed non-blocking flock.
bool heldElsewhere()
{
    return errno == EWOULDBLOCK || errno == EAGAIN;
}

TempFile::TempFile(const QString& path, const char* tag)
{
    const Descriptor folder(::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                                   O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid())
        return;
    // The shared lock lasts only while the constructor runs: closing the folder descriptor on
    // return releases it.
    lockDescriptor(folder.get(), LOCK_SH);
    // Up to 100 names are tried, and only a name taken meanwhile (EEXIST) leads to another try.
    for (int attempt = 0; attempt < 100 && !m_fd.valid(); ++attempt) {
        m_path = uniqueSibling(path, tag);
        // Owner-only from the start: the file holds patient data.
        m_fd.reset(::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!m_fd.valid() && errno != EEXIST)
            break;
    }
    // Nobody else knows the new name yet: only a file system without
    // locks refuses this one, and then the file goes on unlocked.
    if (m_fd.valid())
        lockDescriptor(m_fd.get(), LOCK_EX | LOCK_NB);
    if (!m_fd.valid())
        m_path.clear();
}

TempFile::~TempFile()
{
    if (!m_kept && !m_path.isEmpty())
        removeWithCompanions(m_path);
}

}  // namespace recorddb::internal
