#pragma once
// Test certificates made with the openssl tool, and an HTTPS file server on
// 127.0.0.1 that trusts them: a test authority, a server certificate for
// 127.0.0.1 signed by it, the publisher's self-signed certificate and key
// that sign installers, and a second, unrelated signer.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace testing_support {

class TestPki {
public:
    // Makes every certificate; check ok() afterwards.
    TestPki();
    bool ok() const { return ok_; }
    QString error() const { return error_; }

    QString path(const QString& file) const { return dir_.path() + QLatin1Char('/') + file; }
    QString caFile() const { return path(QStringLiteral("ca.pem")); }
    QString publisherCert() const { return path(QStringLiteral("publisher.pem")); }
    QString publisherKey() const { return path(QStringLiteral("publisher.key")); }
    QString otherCert() const { return path(QStringLiteral("other.pem")); }
    QString otherKey() const { return path(QStringLiteral("other.key")); }

    // Signs the file with the repository's signing script; true on success.
    bool sign(const QString& input, const QString& output, const QString& cert, const QString& key) const;

    // Runs the openssl tool; true when it ends with 0.
    bool openssl(const QStringList& arguments) const;

private:
    QTemporaryDir dir_;
    bool ok_ = false;
    mutable QString error_;
};

// Serves a folder of its own over HTTPS with the PKI's server certificate,
// and the same folder over plain HTTP.  Paths under /_/ answer as a broken
// or hostile server does (tests/net/https_server.py lists them).
class HttpsServer {
public:
    explicit HttpsServer(const TestPki& pki);
    ~HttpsServer();
    bool ok() const { return port_ > 0; }
    int port() const { return port_; }
    QString origin() const { return QStringLiteral("https://127.0.0.1:%1").arg(port_); }
    int httpPort() const { return http_port_; }
    QString httpOrigin() const { return QStringLiteral("http://127.0.0.1:%1").arg(http_port_); }
    // Writes a file below the served folder, creating its folders.
    bool put(const QString& relativePath, const QByteArray& bytes) const;
    bool remove(const QString& relativePath) const;
    QString servedPath(const QString& relativePath) const;
    // The paths requested so far, in order.
    QStringList requests() const;
    // For /_/endless and /_/announce/N: the bytes sent for the last request
    // of the path before its client went away; -1 while none has ended.
    qint64 bytesSent(const QString& path) const;

private:
    QTemporaryDir dir_;
    QProcess process_;
    int port_ = 0;
    int http_port_ = 0;
};

}  // namespace testing_support
