#include "whole_file.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace report {
namespace {

QString describeError(int code)
{
    switch (code) {
    case ENOSPC: return QStringLiteral("磁盘空间不足");
    case EDQUOT: return QStringLiteral("超出磁盘配额");
    case EACCES:
    case EPERM: return QStringLiteral("没有写入权限");
    case ENOENT: return QStringLiteral("文件夹不存在");
    case EROFS: return QStringLiteral("磁盘是只读的");
    case EISDIR: return QStringLiteral("目标是一个文件夹");
    case EIO: return QStringLiteral("磁盘读写出错");
    default: return QString::fromLocal8Bit(std::strerror(code));
    }
}

// The permissions a new file gets from the process's umask, read without
// changing it (umask() itself would race other threads).
mode_t newFileMode()
{
    mode_t mask = 022;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint value = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    mask = mode_t(value);
                break;
            }
        }
    }
    return 0666 & ~mask;
}

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    void reset(int fd)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    // Closes it and gives close()'s own result: a write the kernel held back
    // can still fail here.
    int close()
    {
        const int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

// The data goes into a fresh file beside the target, which takes the
// target's name only once it is whole and on the disk.
class PendingFile {
public:
    explicit PendingFile(const QString& target) : target_(target) {}

    ~PendingFile()
    {
        if (!temporary_.isEmpty())
            ::unlink(temporary_.constData());
    }

    bool open(QString* error)
    {
        const QByteArray target = QFile::encodeName(target_);
        // A replaced file keeps its permissions; a new one gets the usual.
        struct stat existing {};
        const mode_t mode = ::stat(target.constData(), &existing) == 0 ? (existing.st_mode & 07777) : newFileMode();
        QByteArray name = QFile::encodeName(QFileInfo(target_).absolutePath()) + "/.qm-part-XXXXXX";
        const int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0)
            return fail(error, errno);
        fd_.reset(fd);
        temporary_ = name;
        if (::fchmod(fd, mode) != 0)
            return fail(error, errno);
        return true;
    }

    bool append(const char* data, qint64 size, QString* error)
    {
        while (size > 0) {
            const ssize_t written = ::write(fd_.get(), data, size_t(qMin<qint64>(size, 1 << 20)));
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                return fail(error, errno);
            }
            // A short count is no error yet: the rest is offered again, and
            // a full disk answers that with ENOSPC.
            if (written == 0)
                return fail(error, ENOSPC);
            data += written;
            size -= written;
        }
        return true;
    }

    bool commit(QString* error)
    {
        if (::fsync(fd_.get()) != 0)
            return fail(error, errno);
        if (fd_.close() != 0)
            return fail(error, errno);
        const QByteArray target = QFile::encodeName(target_);
        if (::rename(temporary_.constData(), target.constData()) != 0)
            return fail(error, errno);
        temporary_.clear();
        // The new name itself is on the disk only once its folder is.
        Descriptor folder(::open(QFile::encodeName(QFileInfo(target_).absolutePath()).constData(),
                                 O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder.get() >= 0 && ::fsync(folder.get()) != 0 && errno != EINVAL)
            return fail(error, errno);
        return true;
    }

private:
    bool fail(QString* error, int code)
    {
        if (error)
            *error = QStringLiteral("无法写入“%1”：%2").arg(target_, describeError(code));
        return false;
    }

    QString target_;
    QByteArray temporary_;  // empty once it has taken the target's name
    Descriptor fd_;
};

}  // namespace

bool write_whole_file(const QString& target, const QByteArray& bytes, QString* error)
{
    PendingFile file(target);
    return file.open(error) && file.append(bytes.constData(), bytes.size(), error) && file.commit(error);
}

bool copy_whole_file(const QString& source, const QString& target, QString* error)
{
    const auto readFailed = [&](int code) {
        if (error)
            *error = QStringLiteral("无法读取“%1”：%2").arg(source, describeError(code));
        return false;
    };
    Descriptor in(::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0)
        return readFailed(errno);
    PendingFile file(target);
    if (!file.open(error))
        return false;
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    for (;;) {
        const ssize_t count = ::read(in.get(), buffer.data(), size_t(buffer.size()));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return readFailed(errno);
        }
        if (count == 0)
            break;
        if (!file.append(buffer.constData(), count, error))
            return false;
    }
    return file.commit(error);
}

}  // namespace report
