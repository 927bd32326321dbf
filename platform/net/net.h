#pragma once
// HTTP and HTTPS transfers over libcurl.  The peer of an HTTPS transfer is
// always verified (certificate chain and host name); the trusted authorities
// are the system's unless a CA file is given.  Nothing is ever served from a
// cache: every call asks the server.
#include <QByteArray>
#include <QString>

#include <optional>

namespace net {

struct Options {
    QString ca_file;  // PEM bundle of trusted authorities; empty: the system's
};

// A URL without "://" is taken as plain HTTP, the way a browser reads a bare
// host name.
QString with_scheme(const QString& url);

// The whole body of a successful GET (status below 400), or nothing on any
// failure.  Redirects are followed, to HTTP and HTTPS addresses only.
std::optional<QByteArray> http_get(const QString& url, const Options& options);

// Downloads the URL into the file: an existing file is deleted first (when
// that fails, nothing is downloaded and the result is false); the body goes
// to a new file beside it that replaces the target only when the whole
// transfer succeeded, so the target is either the complete body or absent.
// The file is readable and writable by its owner only.
bool download_url_to_file(const QString& url, const QString& targetPath, const Options& options);

}  // namespace net
