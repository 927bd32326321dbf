// HTTPS transfers against a server on 127.0.0.1 whose certificate a test
// authority signed: only HTTPS is spoken, the peer is always verified, bodies
// are bounded, a stalled server is given up on, failures give nothing, and a
// download replaces its target only with a complete body.
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "net/net.h"
#include "tls_fixture.h"

using testing_support::HttpsServer;
using testing_support::TestPki;

namespace {

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A port on 127.0.0.1 where connections are taken in by the system but never
// answered: a server that hangs in the TLS handshake.
class SilentListener {
public:
    SilentListener()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(fd_, 4) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
    }
    ~SilentListener()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

const qint64 kSmallBound = 1000;

}  // namespace

class TestNet : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(pki_.ok(), qPrintable(pki_.error()));
        server_ = std::make_unique<HttpsServer>(pki_);
        QVERIFY(server_->ok());
        // Bytes of every value, a zero byte and GBK text included.
        body_ = QByteArray("line one\r\n\xC9\xFD\xBC\xB6\0tail", 20);
        QVERIFY(server_->put(QStringLiteral("files/body.bin"), body_));
        QVERIFY(server_->put(QStringLiteral("files/empty.txt"), QByteArray()));
        QVERIFY(server_->put(QStringLiteral("files/at-bound"), QByteArray(kSmallBound, 'a')));
        QVERIFY(server_->put(QStringLiteral("files/over-bound"), QByteArray(kSmallBound + 1, 'a')));
        large_.resize(200 * 1024);
        for (qsizetype i = 0; i < large_.size(); ++i)
            large_[i] = char(i * 7 % 251);
        QVERIFY(server_->put(QStringLiteral("files/large.bin"), large_));
    }

    void schemeIsAddedOnlyWhenMissing_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        QTest::newRow("bare host") << QStringLiteral("www.example.cn/a") << QStringLiteral("http://www.example.cn/a");
        QTest::newRow("https kept") << QStringLiteral("https://a.cn/x") << QStringLiteral("https://a.cn/x");
        QTest::newRow("other scheme kept") << QStringLiteral("ftp://a.cn/x") << QStringLiteral("ftp://a.cn/x");
        QTest::newRow("empty") << QString() << QStringLiteral("http://");
    }

    void schemeIsAddedOnlyWhenMissing()
    {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        QCOMPARE(net::with_scheme(url), expected);
    }

    void getGivesTheWholeBody()
    {
        const auto body = net::http_get(url("files/body.bin"), trusted());
        QVERIFY(body.has_value());
        QCOMPARE(*body, body_);
        const auto empty = net::http_get(url("files/empty.txt"), trusted());
        QVERIFY(empty.has_value());
        QVERIFY(empty->isEmpty());
    }

    // Each of these must give nothing at all.
    void getFailures_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("caFile");
        const QString ca = pki_.caFile();
        QTest::newRow("missing file (404)") << url("files/none.txt") << ca;
        QTest::newRow("authority not trusted") << url("files/body.bin") << pki_.otherCert();
        QTest::newRow("system authorities only") << url("files/body.bin") << QString();
        // The certificate names 127.0.0.1, not localhost.
        QTest::newRow("host name mismatch")
            << QStringLiteral("https://localhost:%1/files/body.bin").arg(server_->port()) << ca;
        QTest::newRow("CA file missing") << url("files/body.bin") << pki_.path(QStringLiteral("none.pem"));
        QTest::newRow("nothing listens") << QStringLiteral("https://127.0.0.1:1/x") << ca;
        QTest::newRow("not a web scheme") << QStringLiteral("file://") + pki_.caFile() << ca;
    }

    void getFailures()
    {
        QFETCH(QString, address);
        QFETCH(QString, caFile);
        QVERIFY(!net::http_get(address, {.ca_file = caFile}).has_value());
    }

    void downloadReplacesTheTarget()
    {
        QTemporaryDir dir;
        const QString target = dir.path() + QStringLiteral("/copy.bin");
        QVERIFY(writeFile(target, "old content, longer than the new one ......................"));
        QVERIFY(net::download_url_to_file(url("files/body.bin"), target, trusted()));
        QCOMPARE(readFile(target), body_);
        // Owner-only, and nothing left beside it.
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("copy.bin")});
    }

    void failedDownloadLeavesNoTarget_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<qint64>("maxBytes");
        QTest::newRow("missing file (404)") << url("files/none.txt") << qint64(1 << 20);
        QTest::newRow("redirected to plain http") << url("_/redirect/http/files/body.bin") << qint64(1 << 20);
        QTest::newRow("over the bound") << url("files/over-bound") << kSmallBound;
        QTest::newRow("over the bound, no length") << url("_/nolength/files/over-bound") << kSmallBound;
        QTest::newRow("stalled") << url("_/stall/files/over-bound") << qint64(1 << 20);
    }

    void failedDownloadLeavesNoTarget()
    {
        QFETCH(QString, address);
        QFETCH(qint64, maxBytes);
        QTemporaryDir dir;
        const QString target = dir.path() + QStringLiteral("/copy.bin");
        QVERIFY(writeFile(target, "old"));
        net::Options options = trusted();
        options.max_bytes = maxBytes;
        options.stall_seconds = 1;
        QVERIFY(!net::download_url_to_file(address, target, options));
        QVERIFY(!QFileInfo::exists(target));
        QVERIFY(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    }

    void linkInTheTargetsPlaceIsReplacedNotFollowed()
    {
        QTemporaryDir dir;
        const QString victim = dir.path() + QStringLiteral("/victim.txt");
        const QString target = dir.path() + QStringLiteral("/copy.bin");
        QVERIFY(writeFile(victim, "keep me"));
        QVERIFY(QFile::link(victim, target));
        QVERIFY(net::download_url_to_file(url("files/body.bin"), target, trusted()));
        QCOMPARE(readFile(victim), QByteArray("keep me"));
        QVERIFY(!QFileInfo(target).isSymLink());
        QCOMPARE(readFile(target), body_);
    }

    void undeletableTargetDownloadsNothing()
    {
        QTemporaryDir dir;
        // A folder in the target's place cannot be deleted as a file.
        const QString target = dir.path() + QStringLiteral("/copy.bin");
        QVERIFY(QDir().mkpath(target + QStringLiteral("/inside")));
        const int before = server_->requests().size();
        QVERIFY(!net::download_url_to_file(url("files/body.bin"), target, trusted()));
        QCOMPARE(server_->requests().size(), before);
        QVERIFY(QFileInfo(target).isDir());
    }

    // Every request and every redirect is HTTPS: a plain HTTP answer could
    // come from anyone on the way.  The plain server serves the same files,
    // so that only the scheme can make a request fail.
    void onlyHttpsIsSpoken_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("fetched");
        QTest::addColumn<QStringList>("requests");  // what the servers saw
        QTest::newRow("plain http") << server_->httpOrigin() + QStringLiteral("/files/body.bin") << false
                                    << QStringList();
        QTest::newRow("bare address, read as plain http")
            << QStringLiteral("127.0.0.1:%1/files/body.bin").arg(server_->httpPort()) << false << QStringList();
        QTest::newRow("redirected to plain http") << url("_/redirect/http/files/body.bin") << false
                                                  << QStringList{QStringLiteral("/_/redirect/http/files/body.bin")};
        QTest::newRow("redirected to https")
            << url("_/redirect/https/files/body.bin") << true
            << QStringList{QStringLiteral("/_/redirect/https/files/body.bin"), QStringLiteral("/files/body.bin")};
    }

    void onlyHttpsIsSpoken()
    {
        QFETCH(QString, address);
        QFETCH(bool, fetched);
        QFETCH(QStringList, requests);
        const int before = server_->requests().size();
        const auto body = net::http_get(address, trusted());
        QCOMPARE(body.has_value(), fetched);
        if (fetched)
            QCOMPARE(*body, body_);
        QCOMPARE(server_->requests().mid(before), requests);
    }

    // A body of exactly the bound is whole; one byte more fails, whether the
    // server announces the length or just closes the connection at the end.
    void bodyIsBounded_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("fetched");
        QTest::newRow("at the bound") << url("files/at-bound") << true;
        QTest::newRow("at the bound, no length") << url("_/nolength/files/at-bound") << true;
        QTest::newRow("over the bound") << url("files/over-bound") << false;
        QTest::newRow("over the bound, no length") << url("_/nolength/files/over-bound") << false;
    }

    void bodyIsBounded()
    {
        QFETCH(QString, address);
        QFETCH(bool, fetched);
        net::Options options = trusted();
        options.max_bytes = kSmallBound;
        const auto body = net::http_get(address, options);
        QCOMPARE(body.has_value(), fetched);
        if (fetched)
            QCOMPARE(*body, QByteArray(kSmallBound, 'a'));
    }

    // A body without end, or one announced far over the bound, is given up
    // on at the bound: the server gets to send little more than what the
    // connection buffers, not the gigabytes it offers.
    void hugeBodyIsCutOffEarly_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("without end") << QStringLiteral("/_/endless");
        QTest::newRow("announced 4 GiB") << QStringLiteral("/_/announce/4294967296");
    }

    void hugeBodyIsCutOffEarly()
    {
        QFETCH(QString, path);
        net::Options options = trusted();
        options.max_bytes = 64 * 1024;
        QVERIFY(!net::http_get(server_->origin() + path, options).has_value());
        // The server notes what it sent once it sees the client gone.
        QTRY_VERIFY_WITH_TIMEOUT(server_->bytesSent(path) >= 0, 60000);
        QVERIFY2(server_->bytesSent(path) < 64 * 1024 * 1024, qPrintable(QString::number(server_->bytesSent(path))));
    }

    // A server that stops sending, or never answers the handshake, is given
    // up on.  The stall bound is shortened here so that the test waits
    // seconds, not the half minute the updater allows.
    void stalledServerFails_data()
    {
        QTest::addColumn<bool>("inHandshake");
        QTest::newRow("stops sending") << false;
        QTest::newRow("never answers the handshake") << true;
    }

    void stalledServerFails()
    {
        QFETCH(bool, inHandshake);
        SilentListener silent;
        QVERIFY(silent.port() > 0);
        net::Options options = trusted();
        options.stall_seconds = 1;
        options.connect_seconds = 1;
        const QString address = inHandshake ? QStringLiteral("https://127.0.0.1:%1/files/body.bin").arg(silent.port())
                                            : url("_/stall/files/body.bin");
        QVERIFY(!net::http_get(address, options).has_value());
    }

    // The body goes to the file as it arrives: whenever progress is reported,
    // the file already holds every byte received, so a large body is never
    // kept in memory.  What arrives is exactly what the server sent.
    void bodyGoesToTheFileAsItArrives()
    {
        QTemporaryDir dir;
        const QString target = dir.path() + QStringLiteral("/body");
        const int fd = ::open(QFile::encodeName(target).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        QVERIFY(fd >= 0);
        net::Transfer transfer;
        QList<qint64> behind;  // reports where the file held less than was received
        int midway = 0;
        transfer.progress = [&](qint64 received, qint64 total) {
            struct stat st {};
            if (::fstat(fd, &st) != 0 || st.st_size != received)
                behind.append(received);
            if (received > 0 && received < total)
                ++midway;
        };
        const net::FileTransfer result =
            net::http_get_to_file(server_->origin() + QStringLiteral("/_/trickle/400000/files/large.bin"), trusted(), fd,
                                  &transfer);
        ::close(fd);
        QCOMPARE(result, net::FileTransfer::Done);
        QVERIFY(behind.isEmpty());
        QVERIFY(midway > 0);
        QCOMPARE(readFile(target), large_);
    }

    // A file that does not take a write whole (a full disk) fails the
    // transfer as a write failure, not as a failed download.
    void fullDiskIsAWriteFailure()
    {
        const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        const net::FileTransfer result = net::http_get_to_file(url("files/large.bin"), trusted(), fd);
        ::close(fd);
        QCOMPARE(result, net::FileTransfer::WriteFailed);
    }

    // A cancel from another thread stops a transfer that is still under way;
    // the server sees the client go long before the end.
    void cancelStopsATransferAtOnce_data()
    {
        QTest::addColumn<bool>("toFile");
        QTest::newRow("into memory") << false;
        QTest::newRow("into a file") << true;
    }

    void cancelStopsATransferAtOnce()
    {
        QFETCH(bool, toFile);
        const QString path = QStringLiteral("/_/trickle/2000/files/large.bin");
        QTemporaryDir dir;
        net::Transfer transfer;
        // Cancelled from a thread of its own once the first bytes are in, as
        // a window's thread would.
        std::thread canceller;
        transfer.progress = [&](qint64 received, qint64) {
            if (received > 0 && !canceller.joinable())
                canceller = std::thread([&] { transfer.cancelled = true; });
        };
        bool fetched = false;
        if (toFile) {
            const QString target = dir.path() + QStringLiteral("/copy.bin");
            fetched = net::download_url_to_file(server_->origin() + path, target, trusted(), &transfer);
            QVERIFY(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
        } else {
            fetched = net::http_get(server_->origin() + path, trusted(), &transfer).has_value();
        }
        if (canceller.joinable())
            canceller.join();
        QVERIFY(!fetched);
        QVERIFY(transfer.cancelled);
        QTRY_VERIFY_WITH_TIMEOUT(server_->bytesSent(path) >= 0, 60000);
        QVERIFY(server_->bytesSent(path) < large_.size());
    }

    // A server that trickles just above the stall rule is given up on at the
    // transfer's time limit, and a download leaves nothing behind; without a
    // limit, a small body from the same server arrives whole.
    void tricklingServerRunsIntoTheTimeLimit()
    {
        net::Options options = trusted();
        options.stall_seconds = 1;
        options.total_seconds = 1;
        const QString path = QStringLiteral("/_/trickle/2000/files/large.bin");
        QTemporaryDir dir;
        const QString target = dir.path() + QStringLiteral("/copy.bin");
        QVERIFY(!net::download_url_to_file(server_->origin() + path, target, options));
        QVERIFY(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(server_->bytesSent(path) >= 0, 60000);
        QVERIFY(server_->bytesSent(path) < large_.size());

        options.total_seconds = 0;
        const auto body = net::http_get(server_->origin() + QStringLiteral("/_/trickle/2000/files/body.bin"), options);
        QVERIFY(body.has_value());
        QCOMPARE(*body, body_);
    }

private:
    QString url(const char* path) const { return server_->origin() + QLatin1Char('/') + QLatin1String(path); }
    net::Options trusted() const { return {.ca_file = pki_.caFile()}; }

    TestPki pki_;
    std::unique_ptr<HttpsServer> server_;
    QByteArray body_;
    QByteArray large_;
};

QTEST_GUILESS_MAIN(TestNet)
#include "test_net.moc"
