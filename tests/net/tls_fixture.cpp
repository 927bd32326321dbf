/*
 * Builds the test certificates by running the openssl tool, and runs a Python HTTPS file server as
 * a child process whose log files it reads back. The TestPki constructor makes an authority, then
 * a server key and request that the authority signs, then two self-signed signers. Each step is
 * joined with &&, so the first failure stops the chain and its output stays in error_. HttpsServer
 * starts the server script with a served folder, the server certificate and key, and a log path,
 * then reads one line of two ports from it.
 */
#include "tls_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace testing_support {
namespace {

bool run(const QString& program, const QStringList& arguments, QString* error)
{
    QProcess p;
    // Merged channels, so the saved error text holds both the tool's normal output and its error
    // output.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    // Fails when the tool has not ended within 60 s, crashed, or exited nonzero; only then is
    // *error written, as the command line followed by its output.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) + QStringLiteral(": ")
            + QString::fromLocal8Bit(p.readAll());
        return false;
    }
    return true;
}

}  // namespace

TestPki::TestPki()
{
    // Key options shared by every request: a new P-256 EC key, written unencrypted because of
    // -nodes.
    const QStringList ec = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // Writes name.key and name.pem, valid for 3650 days, passing each extension as its own
    // -addext.
    const auto selfSigned = [&](const QString& name, const QString& subject, const QStringList& extensions) {
        QStringList args = {QStringLiteral("req"), QStringLiteral("-x509")};
        args << ec << QStringLiteral("-keyout") << path(name + QStringLiteral(".key")) << QStringLiteral("-out")
             << path(name + QStringLiteral(".pem")) << QStringLiteral("-days") << QStringLiteral("3650")
             << QStringLiteral("-subj") << subject;
        for (const QString& e : extensions)
            args << QStringLiteral("-addext") << e;
        return openssl(args);
    };
    QFile ext(path(QStringLiteral("server.ext")));
    ok_ = dir_.isValid() && ext.open(QIODevice::WriteOnly)
        && ext.write("subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n") > 0;
    // Closing flushes the text to disk before openssl reads it through -extfile.
    ext.close();
    // The authority must exist first, because the server certificate is signed with ca.pem and
    // ca.key.
    ok_ = ok_
        && selfSigned(QStringLiteral("ca"), QStringLiteral("/CN=Clinic Test Authority"),
                      {QStringLiteral("basicConstraints=critical,CA:TRUE"),
                       QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")})
        && openssl(QStringList{QStringLiteral("req")} << ec.mid(0)
                   << QStringLiteral("-keyout") << path(QStringLiteral("server.key")) << QStringLiteral("-out")
                   << path(QStringLiteral("server.csr")) << QStringLiteral("-subj") << QStringLiteral("/CN=127.0.0.1"))
        && openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), path(QStringLiteral("server.csr")),
                    QStringLiteral("-CA"), caFile(), QStringLiteral("-CAkey"), path(QStringLiteral("ca.key")),
                    QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("3650"),
                    QStringLiteral("-extfile"), ext.fileName(), QStringLiteral("-out"), path(QStringLiteral("server.pem"))})
        && selfSigned(QStringLiteral("publisher"), QStringLiteral("/CN=Clinic Test Publisher"), {})
        && selfSigned(QStringLiteral("other"), QStringLiteral("/CN=Someone Else"), {});
}

bool TestPki::openssl(const QStringList& arguments) const
{
    return run(QStringLiteral("openssl"), arguments, &error_);
}

bool TestPki::sign(const QString& input, const QString& output, const QString& cert, const QString& key) const
{
    // The script takes input, cert, key, output, which is not the order of this method's
    // parameters.
    return run(QStringLiteral("sh"),
               {QStringLiteral(QM_SOURCE_DIR "/scripts/sign_installer.sh"), input, cert, key, output}, &error_);
}

HttpsServer::HttpsServer(const TestPki& pki)
{
    // If this fails, the server is not started, port_ stays 0 and ok() is false.
    if (!dir_.isValid() || !QDir(dir_.path()).mkpath(QStringLiteral("www")))
        return;
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral("python3"),
                   {QStringLiteral(QM_SOURCE_DIR "/tests/net/https_server.py"), dir_.path() + QStringLiteral("/www"),
                    pki.path(QStringLiteral("server.pem")), pki.path(QStringLiteral("server.key")),
                    dir_.path() + QStringLiteral("/requests.log")});
    // The server prints its two ports once it listens.
    while (process_.state() != QProcess::NotRunning && !process_.canReadLine())
        if (!process_.waitForReadyRead(30000))
            break;
    // If the process ended, or 30 s passed without a line, both ports stay 0.
    if (!process_.canReadLine())
        return;
    // A line such as "40123 40124" sets port_ to 40123 and http_port_ to 40124; port_ is set only
    // when the HTTP port parses as positive, so ok() needs both.
    const QList<QByteArray> ports = process_.readLine().trimmed().split(' ');
    if (ports.size() == 2) {
        http_port_ = ports[1].toInt();
        port_ = http_port_ > 0 ? ports[0].toInt() : 0;
    }
}

HttpsServer::~HttpsServer()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.closeWriteChannel();  // the server's signal to end
    // If the server has not ended 30 s after its input closes, it is killed.
    if (!process_.waitForFinished(30000)) {
        process_.kill();
        process_.waitForFinished(30000);
    }
}

QString HttpsServer::servedPath(const QString& relativePath) const
{
    return dir_.path() + QStringLiteral("/www/") + relativePath;
}

bool HttpsServer::put(const QString& relativePath, const QByteArray& bytes) const
{
    const QString file = servedPath(relativePath);
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        return false;
    QFile f(file);
    // Truncate keeps a shorter replacement from leaving the old file's tail; true only when every
    // byte was written.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

bool HttpsServer::remove(const QString& relativePath) const
{
    return QFile::remove(servedPath(relativePath));
}

QStringList HttpsServer::requests() const
{
    QFile log(dir_.path() + QStringLiteral("/requests.log"));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    // The log is read again on each call, one path per line; a missing log gives an empty list.
    return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

qint64 HttpsServer::bytesSent(const QString& path) const
{
    QFile log(dir_.path() + QStringLiteral("/requests.log.sent"));
    if (!log.open(QIODevice::ReadOnly))
        return -1;
    qint64 sent = -1;
    for (const QByteArray& line : log.readAll().split('\n')) {
        // Splitting at the last space lets a path hold spaces, and later lines override earlier
        // ones: "/_/endless 65536" gives 65536; no match gives -1.
        const qsizetype blank = line.lastIndexOf(' ');
        if (blank > 0 && QString::fromUtf8(line.left(blank)) == path)
            sent = line.mid(blank + 1).toLongLong();
    }
    return sent;
}

}  // namespace testing_support
