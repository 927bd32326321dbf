#include "report_lifetime.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace report::lifetime {
namespace {

std::atomic<bool> g_abandoned{false};
std::once_flag g_hooked;

// The builds' threads, joined when the host quits and reaped as new builds
// start.  Never destroyed: a thread still joinable when the process ends
// would end it with an error.
struct Build {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);
};
std::mutex g_buildsMutex;
std::list<Build>& builds()
{
    static auto* list = new std::list<Build>;
    return *list;
}

void joinAll(std::list<Build>& threads)
{
    for (Build& build : threads) {
        if (!build.thread.joinable())
            continue;
        if (build.thread.get_id() == std::this_thread::get_id())
            build.thread.detach();  // a build never quits the host itself
        else
            build.thread.join();
    }
}

// This process's folder and the lock that marks it as in use for as long as
// the process lives; the system drops the lock when the process ends,
// however it ends.
std::mutex g_folderMutex;
QString g_folder;
int g_lockFd = -1;

const QString kLockName = QStringLiteral(".lock");
// A folder without its lock is being made by a process that has not yet
// taken the lock; it is only taken for a leftover once it is this old.
constexpr qint64 kUnlockedGraceSeconds = 60;

QString baseFolder()
{
    const QString temp = QDir::tempPath();
    if (temp.isEmpty())
        return {};
    return temp + QStringLiteral("/vellorin-") + QString::number(getuid());
}

// The library's folder under the temporary folder: a real folder, ours, and
// closed to everybody else, or nothing.
bool ensureBase(const QString& base, QString* error)
{
    const QByteArray path = QFile::encodeName(base);
    if (mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        *error = QStringLiteral("无法创建临时文件夹“%1”").arg(base);
        return false;
    }
    struct stat st {};
    if (lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) {
        *error = QStringLiteral("临时文件夹“%1”不属于当前用户").arg(base);
        return false;
    }
    if ((st.st_mode & 077) != 0 && chmod(path.constData(), 0700) != 0) {
        *error = QStringLiteral("无法限制临时文件夹“%1”的权限").arg(base);
        return false;
    }
    return true;
}

void releaseFolderLocked(bool removeFiles)
{
    if (removeFiles && !g_folder.isEmpty())
        QDir(g_folder).removeRecursively();
    if (g_lockFd >= 0)
        close(g_lockFd);
    g_lockFd = -1;
    g_folder.clear();
}

}  // namespace

bool abandoned()
{
    return g_abandoned.load(std::memory_order_acquire);
}

void watch_host(QCoreApplication* app)
{
    g_abandoned.store(false, std::memory_order_release);
    if (!app)
        return;
    std::call_once(g_hooked, [app] {
        // Direct: runs on the interface thread while the toolkit is still
        // whole, before the host's main() goes on to tear it down.
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, &abandon_all, Qt::DirectConnection);
    });
}

bool start_build(std::function<void()> build)
{
    std::list<Build> ended;
    {
        std::lock_guard lock(g_buildsMutex);
        for (auto it = builds().begin(); it != builds().end();) {
            const auto next = std::next(it);
            if (it->finished->load(std::memory_order_acquire))
                ended.splice(ended.end(), builds(), it);
            it = next;
        }
        Build started;
        try {
            started.thread = std::thread([build = std::move(build), finished = started.finished] {
                build();
                finished->store(true, std::memory_order_release);
            });
        } catch (const std::system_error&) {
            builds().splice(builds().end(), ended);
            return false;
        }
        builds().push_back(std::move(started));
    }
    // Threads that have finished their builds end in moments.
    joinAll(ended);
    return true;
}

void abandon_all()
{
    g_abandoned.store(true, std::memory_order_release);
    std::list<Build> running;
    {
        std::lock_guard lock(g_buildsMutex);
        running.swap(builds());
    }
    // Every build stops where it is once it sees the quit.
    joinAll(running);
    std::lock_guard lock(g_folderMutex);
    releaseFolderLocked(true);
}

QString process_folder(QString* error)
{
    std::lock_guard lock(g_folderMutex);
    const QString base = baseFolder();
    if (base.isEmpty()) {
        *error = QStringLiteral("临时文件夹不存在");
        return {};
    }
    // The temporary folder changed since: the old one is left to be swept.
    if (!g_folder.isEmpty() && QFileInfo(g_folder).path() != base)
        releaseFolderLocked(false);
    if (!g_folder.isEmpty() && QFileInfo::exists(g_folder))
        return g_folder;
    releaseFolderLocked(false);

    if (!ensureBase(base, error))
        return {};
    // Named for the process and made unique, since a process may hold more
    // than one copy of the library (the host's tests load it twice).
    QByteArray path = QFile::encodeName(base + QLatin1Char('/') + QString::number(getpid())) + "-XXXXXX";
    if (!mkdtemp(path.data())) {
        *error = QStringLiteral("无法在“%1”中创建临时文件夹").arg(base);
        return {};
    }
    const QString folder = QFile::decodeName(path);
    const QByteArray lockPath = QFile::encodeName(folder + QLatin1Char('/') + kLockName);
    const int fd = open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (fd >= 0)
            close(fd);
        QDir(folder).removeRecursively();
        *error = QStringLiteral("无法锁定临时文件夹“%1”").arg(folder);
        return {};
    }
    g_folder = folder;
    g_lockFd = fd;
    return g_folder;
}

void remove_leftovers()
{
    const QString base = baseFolder();
    if (base.isEmpty())
        return;
    QString own;
    {
        std::lock_guard lock(g_folderMutex);
        own = g_folder;
    }
    const QFileInfoList entries = QDir(base).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QFileInfo& entry : entries) {
        if (entry.absoluteFilePath() == own)
            continue;
        const QByteArray lockPath = QFile::encodeName(entry.absoluteFilePath() + QLatin1Char('/') + kLockName);
        const int fd = open(lockPath.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            if (entry.lastModified().secsTo(QDateTime::currentDateTime()) > kUnlockedGraceSeconds)
                QDir(entry.absoluteFilePath()).removeRecursively();
            continue;
        }
        // Free to take: the process that held it has ended.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            QDir(entry.absoluteFilePath()).removeRecursively();
        close(fd);
    }
}

}  // namespace report::lifetime
