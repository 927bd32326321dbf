#pragma once
// Values the system is built with.  The two addresses and the updater's two
// certificate files can be replaced at run time by the environment variable
// of the same name, so that a clinic (or a test) can point them elsewhere
// without a rebuild.  The database password
// cannot: a password from the environment would make the program refuse its
// own data, or create a missing database under another password than the
// rest.  None of them is ever shown or logged.
#include <QByteArray>
#include <QString>

namespace build_settings {

QString database_password();   // the QM_DB_PASSWORD build setting only
QString maker_web_address();   // QM_MAKER_URL
QString update_server();       // QM_UPDATE_SERVER
// The certificate (PEM) whose key signs installers: the file that
// QM_PUBLISHER_CERT names, else the one built in; empty when there is none.
QByteArray publisher_certificate();
QString tls_ca_file();         // QM_CA_FILE: trusted authorities for HTTPS; empty: the system's

}  // namespace build_settings
