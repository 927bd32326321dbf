#include "recorddb_internal.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace recorddb::internal {

QByteArray FileLock::head(int bytes) const
{
    QByteArray data(bytes, Qt::Uninitialized);
    const ssize_t n = ::pread(m_fd.get(), data.data(), size_t(bytes), 0);
    return n == bytes ? data : QByteArray();
}

namespace {

std::map<QString, std::weak_ptr<FileLock>>& fileLocks()
{
    static std::map<QString, std::weak_ptr<FileLock>> locks;
    return locks;
}

}  // namespace

std::shared_ptr<FileLock> lockFile(const QString& canonicalPath)
{
    std::weak_ptr<FileLock>& slot = fileLocks()[canonicalPath];
    if (std::shared_ptr<FileLock> held = slot.lock())
        return held;
    const QByteArray name = QFile::encodeName(canonicalPath);
    // The lock taken may be on a file that was replaced meanwhile: then
    // the new one is locked instead.
    for (int attempt = 0; attempt < 10; ++attempt) {
        Descriptor fd(::open(name.constData(), O_RDONLY | O_CLOEXEC));
        if (!fd.valid())
            return nullptr;
        // On a file system that keeps no locks the file opens unguarded
        // rather than not at all.
        if (!lockDescriptor(fd.get(), LOCK_EX | LOCK_NB) && heldElsewhere())
            return nullptr;
        struct stat opened {}, named {};
        if (::fstat(fd.get(), &opened) != 0 || ::stat(name.constData(), &named) != 0)
            return nullptr;
        if (opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
            auto lock = std::make_shared<FileLock>(std::move(fd));
            slot = lock;
            return lock;
        }
    }
    return nullptr;
}

}  // namespace recorddb::internal
