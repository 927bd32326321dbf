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

struct Sink {
    QByteArray* body;
    qint64 max_bytes;
};

// Returning less than was offered aborts the transfer: a body over its bound
// is refused the moment it passes the bound, before it can fill memory.
size_t appendBody(char* data, size_t size, size_t count, void* target)
{
    auto* sink = static_cast<Sink*>(target);
    const size_t bytes = size * count;
    if (qint64(bytes) > sink->max_bytes - sink->body->size())
        return 0;
    sink->body->append(data, qsizetype(bytes));
    return bytes;
}

// One GET into memory; false on any transport error, an error status, or a
// body over the bound.
bool get(const QString& url, const Options& options, QByteArray* body)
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
    Sink sink{body, options.max_bytes};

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
        // The window waits for the transfer: give up on a dead or stalled
        // connection rather than hang.
        && curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(options.connect_seconds)) == CURLE_OK
        && curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, long(options.stall_bytes_per_second)) == CURLE_OK
        && curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(options.stall_seconds)) == CURLE_OK
        && curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody) == CURLE_OK
        && curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink) == CURLE_OK;
    if (set && !caFile.isEmpty())
        set = curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData()) == CURLE_OK;

    const CURLcode result = set ? curl_easy_perform(curl) : CURLE_FAILED_INIT;
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (result != CURLE_OK) {
        // What arrived of a failed transfer is not kept.
        body->clear();
        body->squeeze();
        return false;
    }
    return true;
}

bool writeOwnerOnly(const QString& path, const QByteArray& bytes)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0) {
            ::close(fd);
            ::unlink(name.constData());
            return false;
        }
        done += n;
    }
    const bool ok = ::fsync(fd) == 0;
    if (::close(fd) != 0 || !ok) {
        ::unlink(name.constData());
        return false;
    }
    return true;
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

std::optional<QByteArray> http_get(const QString& url, const Options& options)
{
    QByteArray body;
    if (!get(url, options, &body))
        return std::nullopt;
    return body;
}

bool download_url_to_file(const QString& url, const QString& targetPath, const Options& options)
{
    const QByteArray target = QFile::encodeName(targetPath);
    // lstat, so that a link in the target's place is removed, not followed.
    if (::access(target.constData(), F_OK) == 0 || QFileInfo(targetPath).isSymLink()) {
        if (::unlink(target.constData()) != 0)
            return false;
    }
    QByteArray body;
    if (!get(url, options, &body))
        return false;
    const QString partial = targetPath + QStringLiteral(".part");
    const QByteArray partialName = QFile::encodeName(partial);
    ::unlink(partialName.constData());
    if (!writeOwnerOnly(partial, body))
        return false;
    if (::rename(partialName.constData(), target.constData()) != 0) {
        ::unlink(partialName.constData());
        return false;
    }
    syncFolderOf(targetPath);
    return true;
}

}  // namespace net
