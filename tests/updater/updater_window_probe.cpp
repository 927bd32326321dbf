// Shows the updater's window offering a release, against a local test
// server, with the desktop's own services: for listening to the window with a
// screen reader (/work/shared/tools/screen-reader-transcript).  Not a test.
// With --slow, the server trickles the change log and the installer, so that
// the download's progress can be heard.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "process/process.h"
#include "profile/profile.h"
#include "text/gbk.h"
#include "tls_fixture.h"
#include "ui/app_setup.h"
#include "updater.h"

int main(int argc, char** argv)
{
    // A private network namespace starts with its loopback down.
    QProcess::execute(QStringLiteral("ip"), {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"),
                                             QStringLiteral("up")});
    ui::use_real_screen_dpi();
    QApplication app(argc, argv);
    ui::setup_application(app);

    testing_support::TestPki pki;
    testing_support::HttpsServer server(pki);
    QTemporaryDir run, temp;
    if (!pki.ok() || !server.ok() || !run.isValid() || !temp.isValid())
        return 1;
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    qputenv("QM_UPDATE_SERVER", server.origin().toUtf8());
    qputenv("QM_CA_FILE", QFile::encodeName(pki.caFile()));
    const QString ini = server.servedPath(QStringLiteral("qm_vovovi/update.ini"));
    QDir().mkpath(QFileInfo(ini).absolutePath());
    const QString section = QStringLiteral("升级信息");
    profile::write_ini_value(ini, section, QStringLiteral("升级版本"), QStringLiteral("9"));
    const bool slow = app.arguments().contains(QStringLiteral("--slow"));
    const QString trickle = slow ? QStringLiteral("/_/trickle/4000") : QString();
    profile::write_ini_value(ini, section, QStringLiteral("升级日志地址"), server.origin() + trickle + QStringLiteral("/log.txt"));
    profile::write_ini_value(ini, section, QStringLiteral("升级地址"),
                             slow ? server.origin() + trickle + QStringLiteral("/installer") : QStringLiteral("https://shop.maker.test/r9"));
    if (slow)
        profile::write_ini_value(ini, section, QStringLiteral("是否自动升级"), QStringLiteral("1"));
    QByteArray log = gbk::encode(QStringLiteral("修复了打印问题\r\n新增体温单"));
    if (slow)
        log += QByteArray("\r\n") + QByteArray(20000, '.');
    server.put(QStringLiteral("log.txt"), log);
    server.put(QStringLiteral("installer"), QByteArray(400000, 'x'));

    QDir(run.path()).mkpath(QStringLiteral("资源数据"));
    QFile updaterFile(run.path() + QStringLiteral("/升级"));
    updaterFile.open(QIODevice::WriteOnly);
    updaterFile.close();
    profile::write_ini_value(run.path() + QStringLiteral("/资源数据/qm_setting.ini"), QStringLiteral("升级相关"),
                             QStringLiteral("升级版本"), QStringLiteral("4"));
    updater::environment().run_directory = run.path();
    updater::environment().main_program = process::ownProgramFileName();

    UpdaterWindow window;
    return app.exec();
}
