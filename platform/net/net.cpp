#include "net.h"

#include <QFile>
#include <QFileInfo>

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <mutex>

namespace net {
namespace {

void initialiseOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Where a body goes: memory or an open file, never past its bound.
struct Sink {
    QByteArray* body = nullptr;  // when null, the body goes to fd
    int fd = -1;
    qint64 max_bytes = 0;
    qint64 received = 0;
    bool write_failed = false;
};

bool writeWhole(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Returning less than was offered aborts the transfer: a body over its bound
// is refused the moment it passes the bound, before it can fill memory or
// the disk.
size_t takeBody(char* data, size_t size, size_t count, void* target)
{
    auto* sink = static_cast<Sink*>(target);
    const size_t bytes = size * count;
    if (qint64(bytes) > sink->max_bytes - sink->received)
        return 0;
    if (sink->body) {
        sink->body->append(data, qsizetype(bytes));
    } else if (!writeWhole(sink->fd, data, bytes)) {
        sink->write_failed = true;
        return 0;
    }
    sink->received += qint64(bytes);
    return bytes;
}

struct Watch {
    Transfer* transfer = nullptr;
    qint64 reported = -1;
};

// A nonzero answer aborts the transfer.
int watchTransfer(void* target, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t)
{
    auto* watch = static_cast<Watch*>(target);
    if (watch->transfer->cancelled.load())
        return 1;
    if (watch->transfer->progress && received != watch->reported) {
        watch->reported = received;
        watch->transfer->progress(received, total > 0 ? total : -1);
    }
    return 0;
}

// Runs the transfer, looking every tenth of a second whether it has been
// cancelled, so that a caller waiting on a trickling server can stop it at
// once rather than at the server's next byte.
CURLcode perform(CURL* curl, Transfer* transfer)
{
    if (!transfer)
        return curl_easy_perform(curl);
    CURLM* multi = curl_multi_init();
    if (!multi)
        return CURLE_FAILED_INIT;
    if (curl_multi_add_handle(multi, curl) != CURLM_OK) {
        curl_multi_cleanup(multi);
        return CURLE_FAILED_INIT;
    }
    CURLcode result = CURLE_ABORTED_BY_CALLBACK;
    for (int running = 1; running;) {
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg == CURLMSG_DONE)
                result = message->data.result;
        }
        if (!running || transfer->cancelled.load()) {
            if (running)
                result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    }
    curl_multi_remove_handle(multi, curl);
    curl_multi_cleanup(multi);
    return result;
}

// One GET into the sink; false on any transport error, an error status, a
// body over the bound, a write the file did not take, or a cancel.
bool get(const QString& url, const Options& options, Sink* sink, Transfer* transfer)
{
    initialiseOnce();
    CURL* curl = curl_easy_init();
    if (!curl)
        return false;
    const QByteArray address = with_scheme(url).toUtf8();
    const QByteArray caFile = options.ca_file.toLocal8Bit();
    curl_slist* headers = nullptr;
    // Proxies and servers must not answer from a stored copy.
    headers = curl_slist_append(headers, "Cache-Control: no-cache");
    headers = curl_slist_append(headers, "Pragma: no-cache");
    Watch watch{transfer};

    // Every option that guards the transfer must take, or nothing is fetched:
    // a library that did not know one would fall back to a laxer default.
    bool set = curl_easy_setopt(curl, CURLOPT_URL, address.constData()) == CURLE_OK
        && curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers) == CURLE_OK
        // A plain HTTP answer, first or after a redirect, could be anybody's.
        && curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK
        && curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK
        && curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK
        && curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L) == CURLE_OK
        && curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L) == CURLE_OK
        && curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK
        && curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK
        && curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK
        // A body announced as too long is refused before it starts; one
        // without a length is cut off by the write callback.
        && curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(options.max_bytes)) == CURLE_OK
        // Give up on a dead or stalled connection rather than hang.
        && curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(options.connect_seconds)) == CURLE_OK
        && curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, long(options.stall_bytes_per_second)) == CURLE_OK
        && curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(options.stall_seconds)) == CURLE_OK
        && curl_easy_setopt(curl, CURLOPT_TIMEOUT, long(options.total_seconds)) == CURLE_OK
        && curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, takeBody) == CURLE_OK
        && curl_easy_setopt(curl, CURLOPT_WRITEDATA, sink) == CURLE_OK;
    if (set && transfer)
        set = curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, watchTransfer) == CURLE_OK
            && curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &watch) == CURLE_OK
            && curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
    if (set && !caFile.isEmpty())
        set = curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData()) == CURLE_OK;

    const CURLcode result = set ? perform(curl, transfer) : CURLE_FAILED_INIT;
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return result == CURLE_OK;
}

// The rename itself reaches the disk only with its folder.
void syncFolderOf(const QString& path)
{
    const int fd = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

QString with_scheme(const QString& url)
{
    return url.contains(QStringLiteral("://")) ? url : QStringLiteral("http://") + url;
}

std::optional<QByteArray> http_get(const QString& url, const Options& options, Transfer* transfer)
{
    QByteArray body;
    Sink sink{.body = &body, .max_bytes = options.max_bytes};
    if (!get(url, options, &sink, transfer))
        return std::nullopt;  // what arrived of a failed transfer is not kept
    return body;
}

FileTransfer http_get_to_file(const QString& url, const Options& options, int fd, Transfer* transfer)
{
    Sink sink{.fd = fd, .max_bytes = options.max_bytes};
    if (get(url, options, &sink, transfer))
        return FileTransfer::Done;
    return sink.write_failed ? FileTransfer::WriteFailed : FileTransfer::Failed;
}

bool download_url_to_file(const QString& url, const QString& targetPath, const Options& options, Transfer* transfer)
{
    const QByteArray target = QFile::encodeName(targetPath);
    // lstat, so that a link in the target's place is removed, not followed.
    if (::access(target.constData(), F_OK) == 0 || QFileInfo(targetPath).isSymLink()) {
        if (::unlink(target.constData()) != 0)
            return false;
    }
    // The body goes to a new file beside the target as it arrives, and takes
    // the target's name only once it is whole and on the disk.
    const QByteArray partial = target + ".part";
    ::unlink(partial.constData());
    const int fd = ::open(partial.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = http_get_to_file(url, options, fd, transfer) == FileTransfer::Done;
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(partial.constData(), target.constData()) == 0;
    if (!ok) {
        ::unlink(partial.constData());
        return false;
    }
    syncFolderOf(targetPath);
    return true;
}

}  // namespace net
