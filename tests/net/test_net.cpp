// HTTPS transfers against a server on 127.0.0.1 whose certificate a test
// authority signed: the peer is always verified, failures give nothing, and
// a download replaces its target only with a complete body.
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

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

    void failedDownloadLeavesNoTarget()
    {
        QTemporaryDir dir;
        const QString target = dir.path() + QStringLiteral("/copy.bin");
        QVERIFY(writeFile(target, "old"));
        QVERIFY(!net::download_url_to_file(url("files/none.txt"), target, trusted()));
        QVERIFY(!QFileInfo::exists(target));
        QVERIFY(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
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

private:
    QString url(const char* path) const { return server_->origin() + QLatin1Char('/') + QLatin1String(path); }
    net::Options trusted() const { return {.ca_file = pki_.caFile()}; }

    TestPki pki_;
    std::unique_ptr<HttpsServer> server_;
    QByteArray body_;
};

QTEST_GUILESS_MAIN(TestNet)
#include "test_net.moc"
