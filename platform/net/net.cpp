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

size_t appendBody(char* data, size_t size, size_t count, void* target)
{
    static_cast<QByteArray*>(target)->append(data, qsizetype(size * count));
    return size * count;
}

// One GET into memory; false on any transport error or an error status.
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

    curl_easy_setopt(curl, CURLOPT_URL, address.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // The window waits for the transfer: give up on a dead connection
    // rather than hang.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 20L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, body);

    const CURLcode result = curl_easy_perform(curl);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return result == CURLE_OK;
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
    return true;
}

}  // namespace net
