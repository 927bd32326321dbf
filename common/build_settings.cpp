/*
 * Supplies the values the system is built with, each from a macro of build_settings_values.h. The
 * addresses, the CA file and the publisher certificate give way to a non-empty environment
 * variable of their name; the database password never does.
 */
#include "build_settings.h"

#include <QByteArray>
#include <QFile>

#include "build_settings_values.h"

namespace build_settings {
namespace {

// An empty variable counts as unset and gives the built-in value.
QString fromEnvironment(const char* name, const char* builtIn)
{
    const QByteArray value = qgetenv(name);
    return value.isEmpty() ? QString::fromUtf8(builtIn) : QString::fromUtf8(value);
}

}  // namespace

QString database_password() { return QString::fromUtf8(QM_DB_PASSWORD_VALUE); }
QString maker_web_address() { return fromEnvironment("QM_MAKER_URL", QM_MAKER_URL_VALUE); }
QString update_server() { return fromEnvironment("QM_UPDATE_SERVER", QM_UPDATE_SERVER_VALUE); }
QString tls_ca_file() { return fromEnvironment("QM_CA_FILE", QM_CA_FILE_VALUE); }

QByteArray publisher_certificate()
{
    const QString file = qEnvironmentVariable("QM_PUBLISHER_CERT");
    if (file.isEmpty())
        return QByteArray(QM_PUBLISHER_CERT_PEM);
    QFile pem(file);
    // A named file that cannot be read yields empty bytes, not the built-in certificate.
    return pem.open(QIODevice::ReadOnly) ? pem.readAll() : QByteArray();
}

}  // namespace build_settings
