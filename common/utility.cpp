#include "utility.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSet>

#include "process/process.h"
#include "text/gbk.h"
#include "ui/services.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace utility {

int text_code_page = 0;

int init_utility_module()
{
    text_code_page = 936;
    return 0;
}

// ---------------------------------------------------------------------------
// Single-instance guard
// ---------------------------------------------------------------------------

namespace {

// The name lives in the abstract socket namespace: it needs no file, and the
// kernel releases it the moment the holding process ends, however it ends.
// It is per user, like a named event of the user's session.
QByteArray instanceSocketName(const QString& eventName)
{
    const QByteArray digest = QCryptographicHash::hash(eventName.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QByteArray(1, '\0') + "qm-single-instance/" + QByteArray::number(qulonglong(::getuid())) + '/' + digest;
}

// Names this process holds already; asking again keeps the answer true.
QMutex g_heldMutex;
QSet<QString> g_heldNames;

// The first process of that file name other than this one.  Looking for its
// own file name, a second copy could otherwise find itself first (a lower
// process id after the ids wrapped around) and leave the running copy
// behind other windows.
qint64 find_other_process_id_by_name(const QString& fileName)
{
    const qint64 self = QCoreApplication::applicationPid();
    const QList<process::Entry> entries = process::snapshot();
    for (const process::Entry& entry : entries) {
        if (entry.pid != self && entry.fileName.compare(fileName, Qt::CaseInsensitive) == 0)
            return entry.pid;
    }
    return 0;
}

}  // namespace

bool claim_instance_name(const QString& eventName)
{
    QMutexLocker lock(&g_heldMutex);
    if (g_heldNames.contains(eventName))
        return true;

    // Close-on-exec: the updater and the quick-phrase manager, started by
    // this program, must not keep its name taken after it has ended.
    const int socketFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socketFd < 0)
        return true;
    const QByteArray name = instanceSocketName(eventName);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    static_assert(sizeof(address.sun_path) >= 108);
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(name.size()));

    // Binding creates the name and tests whether it existed in one step, so
    // two copies started at the same moment cannot both get it.
    if (::bind(socketFd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
        g_heldNames.insert(eventName);
        return true;  // the socket stays open for the life of the process
    }
    const int error = errno;
    ::close(socketFd);
    return error != EADDRINUSE;
}

void ensure_single_instance(const QString& eventName)
{
    if (claim_instance_name(eventName))
        return;

    x11::Session display;
    const qint64 pid = find_other_process_id_by_name(process::ownProgramFileName());
    const qint64 window = pid == 0 ? -1 : qint64(find_top_window_of_process(pid));
    if (window > 0) {
        const auto running = x11::WindowId(window);
        if (!x11::isVisible(running))
            set_window_topmost(running);
        if (is_window_minimized(running))
            restore_minimized_window(running);
        activate_foreign_window(running);
    }
    ui::exit_program(0);
}

// ---------------------------------------------------------------------------
// Process and window lookup
// ---------------------------------------------------------------------------

qint64 find_process_id_by_name(const QString& fileName)
{
    const QList<process::Entry> entries = process::snapshot();
    for (const process::Entry& entry : entries) {
        if (entry.fileName.compare(fileName, Qt::CaseInsensitive) == 0)
            return entry.pid;
    }
    return 0;
}

x11::WindowId find_top_window_of_process(qint64 pid)
{
    constexpr quint64 kTimeLimitMs = 100;
    // Windows without _NET_WM_PID read as process 0.
    if (pid <= 0)
        return 0;
    x11::Session display;
    const quint64 start = ui::services().tickCount();
    const QList<x11::WindowId> windows = x11::topLevelWindows();
    // Topmost first, the order in which a user sees the windows.
    for (auto it = windows.crbegin(); it != windows.crend(); ++it) {
        if (ui::services().tickCount() - start > kTimeLimitMs)
            return 0;
        const x11::WindowId window = *it;
        if (!x11::isVisible(window))
            continue;
        if (x11::windowProcessId(window) == pid && !x11::hasParentOrOwner(window))
            return window;
        if (QCoreApplication::instance())
            QCoreApplication::processEvents();
    }
    return 0;
}

qint64 find_process_main_window(const QString& fileName)
{
    const qint64 pid = find_process_id_by_name(fileName);
    if (pid == 0)
        return -1;
    return qint64(find_top_window_of_process(pid));
}

// ---------------------------------------------------------------------------
// Activation of another program's window
// ---------------------------------------------------------------------------

void set_window_topmost(x11::WindowId window)
{
    x11::showOnTop(window);
}

bool is_window_minimized(x11::WindowId window)
{
    return x11::isMinimized(window);
}

void restore_minimized_window(x11::WindowId window)
{
    x11::restore(window);
}

void activate_foreign_window(x11::WindowId window)
{
    x11::activate(window);
}

// ---------------------------------------------------------------------------
// Conversions
// ---------------------------------------------------------------------------

namespace {

QByteArray upToZeroByte(const QByteArray& bytes)
{
    const qsizetype end = bytes.indexOf('\0');
    return end < 0 ? bytes : bytes.left(end);
}

// UTF-16 little-endian bytes up to the first NUL character; an odd last
// byte is no character.
QString upToNulCharacter(const QByteArray& wide)
{
    const qsizetype units = wide.size() / 2;
    qsizetype length = 0;
    while (length < units && (wide.at(2 * length) != '\0' || wide.at(2 * length + 1) != '\0'))
        ++length;
    QString text(length, Qt::Uninitialized);
    for (qsizetype i = 0; i < length; ++i) {
        const auto low = quint8(wide.at(2 * i));
        const auto high = quint8(wide.at(2 * i + 1));
        text[i] = QChar(char16_t(low | (high << 8)));
    }
    return text;
}

QByteArray wideBytesWithNul(const QString& text)
{
    QByteArray wide;
    wide.reserve(text.size() * 2 + 2);
    for (const QChar c : text) {
        wide.append(char(c.unicode() & 0xFF));
        wide.append(char(c.unicode() >> 8));
    }
    wide.append(2, '\0');
    return wide;
}

}  // namespace

QByteArray ansi_bytes_to_wide_bytes(const QByteArray& bytes, int codePage)
{
    const QByteArray text = upToZeroByte(bytes);
    if (text.isEmpty())
        return {};
    const QString decoded = gbk::decodeCodePage(text, codePage);
    if (decoded.isEmpty())
        return {};  // a code page the conversion does not know
    return wideBytesWithNul(decoded);
}

QByteArray wide_bytes_to_ansi_bytes(const QByteArray& wide, int codePage)
{
    const QString text = upToNulCharacter(wide);
    if (text.isEmpty())
        return {};
    return gbk::encodeCodePage(text, codePage);
}

QByteArray text_to_wide_bytes(const QByteArray& text)
{
    return ansi_bytes_to_wide_bytes(text, text_code_page);
}

QByteArray wide_to_ansi_with_code_page(const QByteArray& wide, int codePage)
{
    return wide_bytes_to_ansi_bytes(wide, codePage);
}

QByteArray wide_to_ansi(const QByteArray& wide)
{
    return wide_to_ansi_with_code_page(wide, text_code_page);
}

QByteArray text_to_utf8(const QByteArray& text)
{
    return wide_to_ansi_with_code_page(text_to_wide_bytes(text), 65001);
}

// ---------------------------------------------------------------------------
// Files and folders
// ---------------------------------------------------------------------------

bool file_exists(const QString& path)
{
    const QFileInfo entry(path);
    return entry.exists() && !entry.isDir();
}

bool folder_exists(const QString& path)
{
    return QFileInfo(path).isDir();
}

bool create_folder_tree(const QString& path)
{
    if (path.size() >= 3) {
        // Every parent in turn, then the folder itself.  A creation that
        // fails (the folder exists already, or the prefix is the root) is of
        // no concern: what counts is whether the folder exists afterwards.
        for (qsizetype i = 1; i < path.size(); ++i) {
            if (path.at(i) == u'/' && path.at(i - 1) != u'/')
                QDir().mkdir(path.left(i));
        }
        QDir().mkdir(path);
    }
    return folder_exists(path);
}

}  // namespace utility
