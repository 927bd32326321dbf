#pragma once
// HTTPS transfers over libcurl.  Only HTTPS is spoken, on every redirect
// too, and the peer is always verified (certificate chain and host name);
// the trusted authorities are the system's unless a CA file is given.
// Nothing is ever served from a cache: every call asks the server.  Every
// transfer is bounded in size and gives up on a connection that makes no
// progress, so that a hostile or broken server can neither fill memory or
// the disk nor hold the caller for ever.
#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>

namespace net {

struct Options {
    QString ca_file;  // PEM bundle of trusted authorities; empty: the system's
    // The largest body accepted; a longer one fails the transfer as soon as
    // its first byte beyond the bound arrives.
    qint64 max_bytes = 1024 * 1024;
    // A transfer that moves fewer than stall_bytes_per_second on average over
    // stall_seconds has stalled and fails.
    int stall_seconds = 30;
    int stall_bytes_per_second = 1024;
    // Time allowed to reach the server and finish the TLS handshake.
    int connect_seconds = 15;
    // Time allowed for the whole transfer, connection included; 0 for no
    // limit.  A server that trickles just fast enough to pass the stall rule
    // is given up on here.
    int total_seconds = 0;
};

// A transfer as another thread sees it: it can stop the transfer at any
// moment and follow its progress.
struct Transfer {
    // Set from any thread, it ends the transfer within a tenth of a second,
    // as a failure.
    std::atomic<bool> cancelled{false};
    // Called on the transfer's own thread whenever more of the body has
    // arrived: the bytes received so far and the announced length, or -1
    // when the server announced none.
    std::function<void(qint64 received, qint64 total)> progress;
};

enum class FileTransfer {
    Done,         // the whole body is in the file
    Failed,       // the transfer failed or was cancelled
    WriteFailed,  // the file did not take a write whole (a full disk, say)
};

// A URL without "://" is taken as plain HTTP, the way a browser reads a bare
// host name (and is then refused, as every address that is not HTTPS is).
QString with_scheme(const QString& url);

// The whole body of a successful GET (status below 400), or nothing on any
// failure: a scheme other than HTTPS, a redirect to one, a peer that cannot
// be verified, a body over the bound, a stall.  Redirects to HTTPS
// addresses are followed.
std::optional<QByteArray> http_get(const QString& url, const Options& options, Transfer* transfer = nullptr);

// The body of a GET, as http_get takes it, written to the open file as it
// arrives, so that a large body is never held in memory; every write is
// checked whole.  What a failed transfer wrote stays in the file: the caller
// owns it and removes it.
FileTransfer http_get_to_file(const QString& url, const Options& options, int fd, Transfer* transfer = nullptr);

// Downloads the URL into the file: an existing file is deleted first (when
// that fails, nothing is downloaded and the result is false); the body goes
// to a new file beside it that replaces the target only when the whole
// transfer succeeded, so the target is either the complete body or absent,
// and a failed transfer leaves nothing behind.  The file is readable and
// writable by its owner only.
bool download_url_to_file(const QString& url, const QString& targetPath, const Options& options,
                          Transfer* transfer = nullptr);

}  // namespace net
