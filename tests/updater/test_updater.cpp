// The updater 升级 against an HTTPS server on 127.0.0.1 whose certificate a
// test authority signed.  Each case gets a run directory of its own; the
// program counted as the main program is this test program itself (running)
// or a name no process has (not running), so that other tests running the
// real main program at the same time change nothing here.
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "fake_services.h"
#include "process/process.h"
#include "profile/profile.h"
#include "text/gbk.h"
#include "tls_fixture.h"
#include "ui/controls.h"
#include "update_description.h"
#include "updater.h"

using testing_support::FakeServices;
using testing_support::HttpsServer;
using testing_support::ProgramExit;
using testing_support::TestPki;

namespace {

// Short form for UTF-8 literals, used for every Chinese key, path and message below.
QString s(const char* utf8) { return QString::fromUtf8(utf8); }

// Gives an empty array when the file cannot be opened, so a missing file compares equal to an
// empty one.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True only when the file was opened, truncated and every byte written.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The address the updater opens when it sends the user to download by hand; it reaches the updater
// through QM_MAKER_URL and is compared against the fake's opened list.
const char* const kMakerUrl = "https://shop.maker.test/download/index.html";
// The description's path relative to the server origin; request lists record it with a leading
// "/".
const char* const kUpdateIni = "qm_vovovi/update.ini";
// The test installer leaves a marker file beside itself.
const QByteArray kInstaller = "#!/bin/sh\necho installed > \"$(dirname \"$0\")/marker\"\nexit 0\n";
// The updater's bounds on the description and the change log.
const qsizetype kDescriptionBound = 64 * 1024;
// Both log-at-bound.txt and log-over-bound.txt are sized from this bound.
const qsizetype kChangeLogBound = 256 * 1024;
// Makes big-signed far larger than kInstaller, so a trickling transfer cannot finish within a
// test; its signed size is kept in bigInstallerSize_.
const qsizetype kBigInstallerPadding = 600 * 1024;
// A server that trickles: fast enough for the stall rule (1 KiB a second),
// far too slow to finish the larger files within a test.
const int kTrickleRate = 2000;

// GBK text of exactly the given number of bytes: a heading, then Chinese
// text, then ASCII padding.
QByteArray gbkTextOfSize(const QString& heading, qsizetype bytes)
{
    // The heading comes first, then two-byte GBK characters while another still fits, then spaces
    // for the rest. For an empty heading and 5 bytes: two characters give 4 bytes, and one space
    // makes 5.
    QByteArray text = gbk::encode(heading);
    while (text.size() + 2 <= bytes)
        text += gbk::encode(QString::fromUtf8("修"));
    // While the heading fits within the bound, the loop stops with at most one byte left, so this
    // adds zero or one space.
    text += QByteArray(bytes - text.size(), ' ');
    return text;
}

}  // namespace

// init gives each case a fresh run directory, fake services and restored time limits; window_
// holds the window a case opened, and cleanup drops it.
class TestUpdater : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The test authority must be ready before the server that presents its certificate is
        // built from it.
        QVERIFY2(pki_.ok(), qPrintable(pki_.error()));
        server_ = std::make_unique<HttpsServer>(pki_);
        QVERIFY(server_->ok());
        QVERIFY(temp_.isValid());
        // The updater's private temporary folder and the description it keeps land inside temp_;
        // descriptionIsKeptPrivately checks this.
        qputenv("TMPDIR", QFile::encodeName(temp_.path()));
        // The updater takes its server, trusted authority, publisher certificate and download page
        // from these variables; cases that change one set it back before their checks.
        qputenv("QM_UPDATE_SERVER", server_->origin().toUtf8());
        qputenv("QM_CA_FILE", QFile::encodeName(pki_.caFile()));
        qputenv("QM_PUBLISHER_CERT", QFile::encodeName(pki_.publisherCert()));
        qputenv("QM_MAKER_URL", kMakerUrl);

        // The installers the server offers.
        const QString plain = pki_.path(QStringLiteral("installer"));
        QVERIFY(writeFile(plain, kInstaller));
        // The same installer is signed once by the publisher and once by another key; only the
        // publisher's copy is expected to pass the check.
        QVERIFY2(pki_.sign(plain, pki_.path(QStringLiteral("signed")), pki_.publisherCert(), pki_.publisherKey()),
                 qPrintable(pki_.error()));
        QVERIFY2(pki_.sign(plain, pki_.path(QStringLiteral("other")), pki_.otherCert(), pki_.otherKey()),
                 qPrintable(pki_.error()));
        const QByteArray signedInstaller = readFile(pki_.path(QStringLiteral("signed")));
        QByteArray tampered = signedInstaller;
        tampered.replace("installed", "INSTALLED");
        // Confirms the replacement really changed the signed bytes, so the tampered case is never
        // a plain copy of the signed one.
        QVERIFY(tampered != signedInstaller);
        QVERIFY(server_->put(QStringLiteral("files/signed"), signedInstaller));
        QVERIFY(server_->put(QStringLiteral("files/unsigned"), kInstaller));
        QVERIFY(server_->put(QStringLiteral("files/tampered"), tampered));
        QVERIFY(server_->put(QStringLiteral("files/other"), readFile(pki_.path(QStringLiteral("other")))));
        // A zero-byte installer for the "empty" case.
        QVERIFY(server_->put(QStringLiteral("files/empty"), QByteArray()));
        // A signed installer large enough to take minutes from a server
        // that trickles.
        const QString big = pki_.path(QStringLiteral("big"));
        // The padding follows "# " on its own line, so the script does what kInstaller does.
        QVERIFY(writeFile(big, kInstaller + "# " + QByteArray(kBigInstallerPadding, 'x') + "\n"));
        QVERIFY2(pki_.sign(big, pki_.path(QStringLiteral("big-signed")), pki_.publisherCert(), pki_.publisherKey()),
                 qPrintable(pki_.error()));
        // The signed size is the bound checkInstallerAbandoned holds the bytes sent against.
        bigInstallerSize_ = QFileInfo(pki_.path(QStringLiteral("big-signed"))).size();
        QVERIFY(server_->put(QStringLiteral("files/big-signed"), readFile(pki_.path(QStringLiteral("big-signed")))));
        // GBK, as the maker writes it.
        QVERIFY(server_->put(QStringLiteral("log.txt"), gbk::encode(s("修复了打印问题\r\n新增体温单"))));
        // One file exactly at the log bound and one a single byte over it.
        QVERIFY(server_->put(QStringLiteral("log-at-bound.txt"), gbkTextOfSize(QString(), kChangeLogBound)));
        QVERIFY(server_->put(QStringLiteral("log-over-bound.txt"), gbkTextOfSize(QString(), kChangeLogBound + 1)));
        // A description one byte over the bound that would offer release 9.
        const QString bigDescription = s("big/") + s(kUpdateIni);
        QVERIFY(server_->put(bigDescription,
                             gbkTextOfSize(s("[升级信息]\r\n升级版本=9\r\n;"), kDescriptionBound + 1)));
        // The oversized file is itself a valid description offering 9, so a refusal of it comes
        // from its size alone.
        QCOMPARE(update_description::read_value(server_->servedPath(bigDescription), s("升级版本")), s("9"));
        // Snapshot of the default environment, from which init restores the time limits that cases
        // shorten.
        defaultEnvironment_ = updater::environment();
    }

    void init()
    {
        // Each case gets its own run directory with the resource folder; the updater file written
        // next is removed in updaterFileMissing to make the updater refuse to start.
        run_ = std::make_unique<QTemporaryDir>();
        QVERIFY(run_->isValid());
        QVERIFY(QDir(run_->path()).mkpath(s("资源数据")));
        QVERIFY(writeFile(runPath(s("升级")), "updater"));
        updater::environment().run_directory = run_->path();
        // This test program is running, so by default the main program counts as running.
        updater::environment().main_program = process::ownProgramFileName();
        // Time limits shortened by a previous case are put back to their defaults.
        updater::environment().stall_seconds = defaultEnvironment_.stall_seconds;
        updater::environment().change_log_seconds = defaultEnvironment_.change_log_seconds;
        updater::environment().installer_seconds = defaultEnvironment_.installer_seconds;
        // Restores the server address in case a previous case stopped between changing it and
        // setting it back.
        qputenv("QM_UPDATE_SERVER", server_->origin().toUtf8());
        // Removes any description an earlier case kept, so each case starts without one.
        QFile::remove(update_description::local_path());
        // Passes whether the served description was removed or was never there.
        QVERIFY(server_->remove(QString::fromLatin1(kUpdateIni)) || !QFileInfo::exists(server_->servedPath(QString::fromLatin1(kUpdateIni))));
        // The fake records messages, exits, opened addresses, sounds and started programs for this
        // case alone.
        fake_ = std::make_unique<FakeServices>();
    }

    void cleanup()
    {
        // Released in the reverse of the order they were made: window, fake services, run
        // directory.
        window_.reset();
        fake_.reset();
        run_.reset();
    }

    // --- release numbers -----------------------------------------------------

    void releaseNumbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("number");
        // Text without a number reads as 0.
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("digits") << s("20240305") << 20240305;
        // Full-width digits count like ASCII digits, alone or mixed with them (1２3 reads as 123).
        QTest::newRow("full-width digit") << s("５") << 5;
        QTest::newRow("full-width digits") << s("１２") << 12;
        // A full-width blank and a full-width minus are skipped and taken as the sign.
        QTest::newRow("full-width sign and blank") << s("　－５") << -5;
        QTest::newRow("mixed widths") << s("1２3") << 123;
        // Reading stops at the first non-digit; a text that does not begin with a number (after
        // blanks and sign) gives 0.
        QTest::newRow("leading number") << s("12abc") << 12;
        QTest::newRow("no number") << s("v12") << 0;
        QTest::newRow("blanks and sign") << s("  +7") << 7;
        // A value past the int range is held at 2147483647.
        QTest::newRow("too large") << s("99999999999") << 2147483647;
    }

    void releaseNumbers()
    {
        QFETCH(QString, text);
        QFETCH(int, number);
        QCOMPARE(updater::release_number(text), number);
    }

    // --- the check ------------------------------------------------------------

    void mainProgramNotRunning()
    {
        // Release 9 is offered over installed 1, but the main program gets a name that no process
        // has.
        publish(s("9"));
        setInstalled(s("1"));
        // The process id keeps the name unique to this run.
        updater::environment().main_program = s("qm-no-such-program-%1").arg(QCoreApplication::applicationPid());
        const int requestsBefore = server_->requests().size();
        QVERIFY(!openWindow());
        // One exit, with code 0.
        QCOMPARE(fake_->exits, QList<int>{0});
        QCOMPARE(fake_->messages.size(), 1);
        QCOMPARE(fake_->messages[0].text, s("你太调皮了，这个是需要在病例管理系统中调用的，请不要乱玩。"));
        QCOMPARE(fake_->messages[0].title, s("升级提示"));
        QCOMPARE(fake_->messages[0].icon, ui::Icon::Information);
        // No download at all.
        QCOMPARE(server_->requests().size(), requestsBefore);
        QVERIFY(!QFileInfo::exists(update_description::local_path()));
        QVERIFY(fake_->opened.isEmpty());
    }

    void mainProgramFoundWithoutRegardToCase()
    {
        publish(s("9"));
        setInstalled(s("9"));
        // The upper-cased name of this running program must still be found: matching ignores case.
        updater::environment().main_program = process::ownProgramFileName().toUpper();
        QVERIFY(updater::is_process_running(updater::environment().main_program));
        // Installed equals offered, so the updater ends without a window or a message.
        QVERIFY(!openWindow());
        QVERIFY(fake_->messages.isEmpty());
    }

    void updaterFileMissing()
    {
        publish(s("9"));
        setInstalled(s("1"));
        // With the updater file gone, the updater shows an error, opens the download page and
        // exits before any request.
        QVERIFY(QFile::remove(runPath(s("升级"))));
        const int requestsBefore = server_->requests().size();
        QVERIFY(!openWindow());
        QCOMPARE(fake_->messages.size(), 1);
        QCOMPARE(fake_->messages[0].text, s("检查更新模块文件名被串改，无法启动升级。\r\n请前往青禾工坊下载最新版。"));
        QCOMPARE(fake_->messages[0].title, s("升级提示"));
        QCOMPARE(fake_->messages[0].icon, ui::Icon::Error);
        QCOMPARE(fake_->opened, QStringList{s(kMakerUrl)});
        QCOMPARE(fake_->exits, QList<int>{0});
        QCOMPARE(server_->requests().size(), requestsBefore);
    }

    void compare_data()
    {
        QTest::addColumn<QString>("installed");
        QTest::addColumn<QString>("offered");
        QTest::addColumn<bool>("offers");
        // Equal and older offers show no window; only an offer above the installed number does.
        QTest::newRow("5 and 5") << s("5") << s("5") << false;
        QTest::newRow("6 and 5") << s("6") << s("5") << false;
        QTest::newRow("4 and 5") << s("4") << s("5") << true;
        // A full-width 5 reads as 5 and so equals the installed 5.
        QTest::newRow("5 and full-width 5") << s("5") << s("５") << false;
        QTest::newRow("4 and full-width 5") << s("4") << s("５") << true;
        // "new" reads as 0, below the installed 4.
        QTest::newRow("offered not a number") << s("4") << s("new") << false;
    }

    void compare()
    {
        QFETCH(QString, installed);
        QFETCH(QString, offered);
        QFETCH(bool, offers);
        // Automatic download on, with the signed installer's address.
        publish(offered, s("1"), server_->origin() + s("/files/signed"));
        setInstalled(installed);
        const int requestsBefore = server_->requests().size();
        const bool shown = openWindow();
        QCOMPARE(shown, offers);
        QVERIFY(fake_->messages.isEmpty());
        // Checking never changes the installed number, whether or not anything is offered.
        QCOMPARE(installedNumber(), installed);
        // The kept copy of the description is byte for byte what the server holds.
        QCOMPARE(readFile(update_description::local_path()), readFile(server_->servedPath(s(kUpdateIni))));
        if (!offers) {
            QCOMPARE(fake_->exits, QList<int>{0});
            // With no offer, the description is the only request: the change log is not fetched.
            QCOMPARE(server_->requests().mid(requestsBefore), QStringList{s("/") + s(kUpdateIni)});
            return;
        }
        QVERIFY(fake_->exits.isEmpty());
        QVERIFY(window_->isVisible());
        // The heading, then the CRLF log with its lines joined by "\n".
        QCOMPARE(logBox()->toPlainText(), s("检查到新版本：\n修复了打印问题\n新增体温单"));
        // Showing the window downloads no installer.
        QVERIFY(!QFileInfo::exists(runPath(s("up"))));
    }

    void firstRunWritesTheOfferedNumber_data()
    {
        QTest::addColumn<bool>("keyPresent");
        QTest::newRow("key missing") << false;
        QTest::newRow("key empty") << true;
    }

    void firstRunWritesTheOfferedNumber()
    {
        QFETCH(bool, keyPresent);
        // Offers 12; the installed key is either missing or present but empty.
        publish(s("12"));
        if (keyPresent)
            setInstalled(QString());
        // Either way the offered number is written as installed and the updater ends without a
        // window.
        QVERIFY(!openWindow());
        QCOMPARE(installedNumber(), s("12"));
        QVERIFY(fake_->messages.isEmpty());
        QCOMPARE(fake_->exits, QList<int>{0});
    }

    void offlineEndsSilently()
    {
        setInstalled(s("4"));
        // An old copy that offers a newer release is not read again.
        QVERIFY(profile::write_ini_value(update_description::local_path(), s("升级信息"), s("升级版本"), s("9")));
        qputenv("QM_UPDATE_SERVER", "https://127.0.0.1:1");
        const bool shown = openWindow();
        // Restored before the checks, so a failing check cannot leave the dead address in place.
        qputenv("QM_UPDATE_SERVER", server_->origin().toUtf8());
        QVERIFY(!shown);
        QVERIFY(fake_->messages.isEmpty());
        QCOMPARE(fake_->exits, QList<int>{0});
        // The stale copy is gone after the run.
        QVERIFY(!QFileInfo::exists(update_description::local_path()));
        QCOMPARE(installedNumber(), s("4"));
    }

    void untrustedServerEndsSilently()
    {
        publish(s("9"));
        setInstalled(s("4"));
        // Trusting another certificate instead of the test authority makes the server's
        // certificate fail verification.
        qputenv("QM_CA_FILE", QFile::encodeName(pki_.otherCert()));
        const bool shown = openWindow();
        qputenv("QM_CA_FILE", QFile::encodeName(pki_.caFile()));
        QVERIFY(!shown);
        QVERIFY(fake_->messages.isEmpty());
        QVERIFY(!QFileInfo::exists(update_description::local_path()));
    }

    // The description from a server that redirects to plain HTTP, sends
    // more than any description holds, or stalls, counts as not downloaded:
    // a silent end, and nothing of it left in the temporary folder.  The
    // stall bound is shortened so that the case waits a second or two.
    void descriptionFromAnUntrustworthyAnswer_data()
    {
        // The prefix lies between the origin and the description's path, so for "/big" the updater
        // asks for the oversized description.
        QTest::addColumn<QString>("server");  // the update server's address after the origin
        QTest::addColumn<bool>("offers");
        // A redirect that stays on HTTPS is followed and the offer shows; the other rows refuse.
        QTest::newRow("redirected to https") << s("/_/redirect/https") << true;
        QTest::newRow("redirected to plain http") << s("/_/redirect/http") << false;
        QTest::newRow("over the bound") << s("/big") << false;
        QTest::newRow("over the bound, no length") << s("/_/nolength/big") << false;
        QTest::newRow("stalled") << s("/_/stall") << false;
    }

    void descriptionFromAnUntrustworthyAnswer()
    {
        QFETCH(QString, server);
        QFETCH(bool, offers);
        publish(s("9"));
        setInstalled(s("4"));
        // The stall bound is cut to one second, so the stalled row ends quickly.
        updater::environment().stall_seconds = 1;
        qputenv("QM_UPDATE_SERVER", (server_->origin() + server).toUtf8());
        QCOMPARE(openWindow(), offers);
        QVERIFY(fake_->messages.isEmpty());
        // No row changes the installed number.
        QCOMPARE(installedNumber(), s("4"));
        const QDir privateFolder(update_description::private_temporary_folder());
        // Hidden entries are listed too, so no leftover escapes the check.
        const QStringList left = privateFolder.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        if (offers) {
            // When the offer shows, the kept description is the only entry.
            QCOMPARE(left, QStringList{s("qm_update.ini")});
            return;
        }
        QCOMPARE(fake_->exits, QList<int>{0});
        QCOMPARE(left, QStringList());
    }

    // A change log that cannot be fetched, or comes from an answer that
    // cannot be trusted, shows as the heading alone; one of exactly the
    // bound is shown whole.
    void changeLogAnswers_data()
    {
        QTest::addColumn<QString>("path");
        // -1 means the full short log is expected; 0 means the heading alone.
        QTest::addColumn<int>("shownBytes");  // GBK bytes of the log shown after the heading
        QTest::newRow("missing") << s("/no-log.txt") << 0;
        QTest::newRow("redirected to https") << s("/_/redirect/https/log.txt") << -1;
        QTest::newRow("redirected to plain http") << s("/_/redirect/http/log.txt") << 0;
        QTest::newRow("at the bound") << s("/log-at-bound.txt") << int(kChangeLogBound);
        QTest::newRow("over the bound") << s("/log-over-bound.txt") << 0;
        QTest::newRow("over the bound, no length") << s("/_/nolength/log-over-bound.txt") << 0;
        QTest::newRow("stalled") << s("/_/stall/log.txt") << 0;
    }

    void changeLogAnswers()
    {
        QFETCH(QString, path);
        QFETCH(int, shownBytes);
        // The change log comes from the row's path instead of the default log.txt.
        publish(s("9"), s("1"), server_->origin() + s("/files/signed"), server_->origin() + path);
        setInstalled(s("4"));
        updater::environment().stall_seconds = 1;
        QVERIFY(openWindow());
        QVERIFY(fake_->messages.isEmpty());
        const QString heading = s("检查到新版本：\n");
        const QString shown = logBox()->toPlainText();
        QVERIFY(shown.startsWith(heading));
        if (shownBytes < 0)
            QCOMPARE(shown, heading + s("修复了打印问题\n新增体温单"));
        else
            QCOMPARE(gbk::encode(shown.mid(heading.size())).size(), qsizetype(shownBytes));
    }

    // --- update now -----------------------------------------------------------

    void updateNowStartsTheSignedInstaller()
    {
        publish(s("9"), s("1"), server_->origin() + s("/files/signed"));
        setInstalled(s("4"));
        QVERIFY(openWindow());
        // update_now ends through the fake's exit, which throws ProgramExit; the exit code is
        // still recorded.
        QVERIFY_THROWS_EXCEPTION(ProgramExit, window_->update_now());
        QCOMPARE(fake_->exits, QList<int>{0});
        QVERIFY(fake_->messages.isEmpty());
        // One sound, played from the resource folder of the run directory.
        QCOMPARE(fake_->sounds, QStringList{runPath(s("资源数据/音效/正在升级.wav"))});
        const QString installer = runPath(s("up"));
        // The installer is saved as "up" in the run directory, and that file is what is started.
        QCOMPARE(fake_->started, QStringList{installer});
        QVERIFY(fake_->opened.isEmpty());
        // Owner-only, and exactly what the server sent.
        QCOMPARE(QFileInfo(installer).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(readFile(installer), readFile(server_->servedPath(s("files/signed"))));
        // What the updater would start runs and leaves its marker.
        QCOMPARE(QProcess::execute(fake_->started[0], {}), 0);
        QCOMPARE(readFile(runPath(s("marker"))), QByteArray("installed\n"));
        // update_now leaves the installed number as it was.
        QCOMPARE(installedNumber(), s("4"));
    }

    void updateNowReplacesWhateverLayThere()
    {
        publish(s("9"), s("1"), server_->origin() + s("/files/signed"));
        setInstalled(s("4"));
        // Someone's link in the installer's place: removed, its target kept.
        const QString victim = runPath(s("victim"));
        QVERIFY(writeFile(victim, "keep"));
        QVERIFY(QFile::link(victim, runPath(s("up"))));
        QVERIFY(openWindow());
        QVERIFY_THROWS_EXCEPTION(ProgramExit, window_->update_now());
        QCOMPARE(readFile(victim), QByteArray("keep"));
        // The link is replaced by a regular file, and that file is what is started.
        QVERIFY(!QFileInfo(runPath(s("up"))).isSymLink());
        QCOMPARE(fake_->started, QStringList{runPath(s("up"))});
    }

    // Each is refused, and nothing of it stays in the run directory.  The
    // signed installer behind a redirect to plain HTTP or a stall would
    // pass its check: only the transfer's own bounds refuse it.
    void updateNowRefusesBadInstallers_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("startable");
        // startable false makes the fake refuse to start programs; only the last row gets past the
        // checks to an attempted start.
        QTest::newRow("unsigned") << s("files/unsigned") << true;
        QTest::newRow("tampered") << s("files/tampered") << true;
        QTest::newRow("signed by someone else") << s("files/other") << true;
        QTest::newRow("empty") << s("files/empty") << true;
        QTest::newRow("failed download") << s("files/none") << true;
        // Redirect and stall rows serve the genuine signed installer, so only the transfer bounds
        // can refuse them.
        QTest::newRow("signed, redirected to plain http") << s("_/redirect/http/files/signed") << true;
        QTest::newRow("signed, stalled") << s("_/stall/files/signed") << true;
        QTest::newRow("signed, cannot be started") << s("files/signed") << false;
    }

    void updateNowRefusesBadInstallers()
    {
        QFETCH(QString, file);
        QFETCH(bool, startable);
        // The row's path is joined to the origin with "/".
        publish(s("9"), s("1"), server_->origin() + QLatin1Char('/') + file);
        setInstalled(s("4"));
        updater::environment().stall_seconds = 1;
        fake_->programsStart = startable;
        QVERIFY(openWindow());
        QVERIFY_THROWS_EXCEPTION(ProgramExit, window_->update_now());
        // In the last row the start was attempted and refused; in every other row no start was
        // attempted.
        QCOMPARE(fake_->started, startable ? QStringList() : QStringList{runPath(s("up"))});
        // Whatever was downloaded or refused, no "up" stays behind.
        QVERIFY(!QFileInfo::exists(runPath(s("up"))));
        QCOMPARE(fake_->messages.size(), 1);
        QCOMPARE(fake_->messages[0].text, s("升级文件损坏，请前往青禾工坊下载完整程序。"));
        QCOMPARE(fake_->messages[0].title, s("升级提示"));
        QCOMPARE(fake_->messages[0].icon, ui::Icon::Information);
        QCOMPARE(fake_->opened, QStringList{s(kMakerUrl)});
        QCOMPARE(fake_->exits, QList<int>{0});
        // No marker: the installer never ran.
        QVERIFY(!QFileInfo::exists(runPath(s("marker"))));
    }

    // An installer announced far over the bound is refused before its body
    // is fetched: the server sends next to nothing of the 300 MB it offers.
    void hugeInstallerIsNotFetched()
    {
        // A path on which the server announces 300000000 bytes.
        const QString path = s("/_/announce/300000000");
        publish(s("9"), s("1"), server_->origin() + path);
        setInstalled(s("4"));
        QVERIFY(openWindow());
        QVERIFY_THROWS_EXCEPTION(ProgramExit, window_->update_now());
        QCOMPARE(fake_->messages.size(), 1);
        QCOMPARE(fake_->messages[0].text, s("升级文件损坏，请前往青禾工坊下载完整程序。"));
        QVERIFY(fake_->started.isEmpty());
        QVERIFY(!QFileInfo::exists(runPath(s("up"))));
        // Waits up to a minute for the server to report a count of bytes sent on this path.
        QTRY_VERIFY_WITH_TIMEOUT(server_->bytesSent(path) >= 0, 60000);
        // The count must stay far below what was announced.
        QVERIFY2(server_->bytesSent(path) < 64 * 1024 * 1024, qPrintable(QString::number(server_->bytesSent(path))));
    }

    void updateNowWithoutPublisherCertificateRefuses()
    {
        publish(s("9"), s("1"), server_->origin() + s("/files/signed"));
        setInstalled(s("4"));
        QVERIFY(openWindow());
        // The publisher certificate goes missing only after the window opened, so the failure
        // comes at the installer check.
        qputenv("QM_PUBLISHER_CERT", QFile::encodeName(pki_.path(s("missing.pem"))));
        QVERIFY_THROWS_EXCEPTION(ProgramExit, window_->update_now());
        qputenv("QM_PUBLISHER_CERT", QFile::encodeName(pki_.publisherCert()));
        QVERIFY(fake_->started.isEmpty());
        QCOMPARE(fake_->messages.size(), 1);
        QCOMPARE(fake_->messages[0].text, s("升级文件损坏，请前往青禾工坊下载完整程序。"));
    }

    void installerThatCannotBeWritten()
    {
        publish(s("9"), s("1"), server_->origin() + s("/files/signed"));
        setInstalled(s("4"));
        // A folder in the installer's place cannot be replaced by a file.
        QVERIFY(QDir(run_->path()).mkpath(s("up/inside")));
        QVERIFY(openWindow());
        QVERIFY_THROWS_EXCEPTION(ProgramExit, window_->update_now());
        QCOMPARE(fake_->messages.size(), 1);
        // A write failure shows the download-failed message, not the damaged-file one.
        QCOMPARE(fake_->messages[0].text, s("下载升级文件失败，请访问青禾工坊手动下载。"));
        QCOMPARE(fake_->messages[0].icon, ui::Icon::Information);
        QCOMPARE(fake_->opened, QStringList{s(kMakerUrl)});
        QVERIFY(fake_->started.isEmpty());
    }

    // A run directory that other users may write in is no place for an
    // installer that is checked and then started.
    void runDirectoryOthersMayWriteIn()
    {
        publish(s("9"), s("1"), server_->origin() + s("/files/signed"));
        setInstalled(s("4"));
        QVERIFY(openWindow());
        // The run directory becomes writable by everyone after the window opened; it is set back
        // to 0700 before the checks.
        QCOMPARE(::chmod(QFile::encodeName(run_->path()).constData(), 0777), 0);
        QVERIFY_THROWS_EXCEPTION(ProgramExit, window_->update_now());
        QCOMPARE(::chmod(QFile::encodeName(run_->path()).constData(), 0700), 0);
        QCOMPARE(fake_->messages.size(), 1);
        QCOMPARE(fake_->messages[0].text, s("下载升级文件失败，请访问青禾工坊手动下载。"));
        QVERIFY(fake_->started.isEmpty());
        QVERIFY(!QFileInfo::exists(runPath(s("up"))));
    }

    void updateNowOpensTheAddress_data()
    {
        // Every row ends with the address opened and nothing downloaded; a trailing blank or a
        // full-width 1 is not taken as 1 here, unlike in release numbers.
        QTest::addColumn<QString>("automatic");  // null: the key is missing
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("opened");     // empty: nothing opened
        const QString page = s("https://shop.maker.test/release/9.html");
        QTest::newRow("0") << s("0") << page << page;
        QTest::newRow("empty") << QStringLiteral("") << page << page;
        QTest::newRow("missing") << QString() << page << page;
        QTest::newRow("1 with text after") << s("1 ") << page << page;
        QTest::newRow("full-width 1") << s("１") << page << page;
        QTest::newRow("bare host") << s("0") << s("www.maker.test/r9") << s("http://www.maker.test/r9");
        // The description names web pages only: a local file is never opened.
        QTest::newRow("local file") << s("0") << s("file:///bin/sh") << QString();
    }

    void updateNowOpensTheAddress()
    {
        QFETCH(QString, automatic);
        QFETCH(QString, address);
        QFETCH(QString, opened);
        publish(s("9"), automatic, address);
        setInstalled(s("4"));
        QVERIFY(openWindow());
        // Opening the address makes no request to the update server.
        const int requestsBefore = server_->requests().size();
        QVERIFY_THROWS_EXCEPTION(ProgramExit, window_->update_now());
        QCOMPARE(fake_->opened, opened.isEmpty() ? QStringList() : QStringList{opened});
        QVERIFY(fake_->messages.isEmpty());
        QVERIFY(fake_->sounds.isEmpty());
        QVERIFY(fake_->started.isEmpty());
        QCOMPARE(server_->requests().size(), requestsBefore);
        QVERIFY(!QFileInfo::exists(runPath(s("up"))));
    }

    void updateNowWithoutAddress()
    {
        // A null address leaves the key out of the description while automatic download is on.
        publish(s("9"), s("1"), QString());
        setInstalled(s("4"));
        QVERIFY(openWindow());
        QVERIFY_THROWS_EXCEPTION(ProgramExit, window_->update_now());
        QCOMPARE(fake_->messages.size(), 1);
        QCOMPARE(fake_->messages[0].text, s("无法获取升级地址，请前往青禾工坊网站进行下载。"));
        QCOMPARE(fake_->messages[0].icon, ui::Icon::Information);
        QCOMPARE(fake_->opened, QStringList{s(kMakerUrl)});
        QVERIFY(fake_->started.isEmpty());
    }

    // --- ignore and cancel ------------------------------------------------------

    void ignoreWritesTheNumberAndALaterRunIsSilent()
    {
        publish(s("9"), s("1"), server_->origin() + s("/files/signed"));
        setInstalled(s("4"));
        QVERIFY(openWindow());
        // The fake answers the next message box with Ok.
        fake_->answerNext(ui::Answer::Ok);
        QVERIFY_THROWS_EXCEPTION(ProgramExit, window_->ignore_version());
        // The OkCancel question first, then the notice that this release is ignored.
        QCOMPARE(fake_->messages.size(), 2);
        QCOMPARE(fake_->messages[0].text, s("您确定要忽略本版升级吗？"));
        QCOMPARE(fake_->messages[0].title, s("升级提示"));
        QCOMPARE(fake_->messages[0].icon, ui::Icon::Question);
        QCOMPARE(fake_->messages[0].buttons, ui::Buttons::OkCancel);
        // The notice names the host of the download page.
        QCOMPARE(fake_->messages[1].text, s("已忽略本版更新，如有需要可到青禾工坊下载最新版。\r\n网址：shop.maker.test"));
        QCOMPARE(fake_->messages[1].title, s("升级提示"));
        QCOMPARE(fake_->messages[1].icon, ui::Icon::Information);
        // Ignoring writes the offered number as installed.
        QCOMPARE(installedNumber(), s("9"));
        QCOMPARE(fake_->exits, QList<int>{0});

        // A second run over the same run directory: with 9 now installed, it ends silently without
        // a window.
        window_.reset();
        fake_.reset();  // before the next one installs itself
        fake_ = std::make_unique<FakeServices>();
        QVERIFY(!openWindow());
        QVERIFY(fake_->messages.isEmpty());
        QCOMPARE(fake_->exits, QList<int>{0});
    }

    void ignoreCancelledKeepsTheWindow()
    {
        publish(s("9"));
        setInstalled(s("4"));
        QVERIFY(openWindow());
        fake_->answerNext(ui::Answer::Cancel);
        // Answered Cancel, ignore_version returns without ending the program.
        window_->ignore_version();
        QCOMPARE(fake_->messages.size(), 1);
        QVERIFY(fake_->exits.isEmpty());
        QVERIFY(window_->isVisible());
        QCOMPARE(installedNumber(), s("4"));
    }

    // A settings file that cannot be written (a folder in its place): the
    // first-run write fails silently, the installed number reads as 0, and
    // ignoring shows nothing after the question and keeps the window.
    void ignoreWhoseWriteFailsKeepsTheWindow()
    {
        publish(s("9"));
        // A folder where the settings file belongs.
        QVERIFY(QDir().mkpath(settingsPath()));
        QVERIFY(openWindow());
        QVERIFY(fake_->messages.isEmpty());
        fake_->answerNext(ui::Answer::Ok);
        window_->ignore_version();
        // Only the question: the failed write shows no notice.
        QCOMPARE(fake_->messages.size(), 1);
        QCOMPARE(fake_->messages[0].text, s("您确定要忽略本版升级吗？"));
        QVERIFY(fake_->exits.isEmpty());
        QVERIFY(window_->isVisible());
        // The folder is untouched.
        QVERIFY(QFileInfo(settingsPath()).isDir());
    }

    void cancelEnds()
    {
        publish(s("9"));
        setInstalled(s("4"));
        QVERIFY(openWindow());
        // Cancel ends with code 0 and writes nothing.
        QVERIFY_THROWS_EXCEPTION(ProgramExit, window_->cancel_update());
        QCOMPARE(fake_->exits, QList<int>{0});
        QVERIFY(fake_->messages.isEmpty());
        QCOMPARE(installedNumber(), s("4"));
    }

    // --- keys -------------------------------------------------------------------

    // Enter on a button does what its click does; with Shift or Ctrl it does
    // nothing.  Ignore is answered with Cancel so that the window stays.
    void enterOnTheButtons_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("acts");
        // Every button gets each of the four Enter variants.
        for (const char* button : {"按钮_升级", "按钮_忽略升级", "按钮_取消"}) {
            QTest::addRow("%s Enter", button) << s(button) << int(Qt::NoModifier) << true;
            QTest::addRow("%s keypad Enter", button) << s(button) << int(Qt::KeypadModifier) << true;
            QTest::addRow("%s Shift+Enter", button) << s(button) << int(Qt::ShiftModifier) << false;
            QTest::addRow("%s Ctrl+Enter", button) << s(button) << int(Qt::ControlModifier) << false;
        }
    }

    void enterOnTheButtons()
    {
        QFETCH(QString, button);
        QFETCH(int, modifiers);
        QFETCH(bool, acts);
        // Automatic download off, so the update button opens the address instead of downloading.
        publish(s("9"), s("0"), s("https://shop.maker.test/r9"));
        setInstalled(s("4"));
        QVERIFY(openWindow());
        // Cancel keeps the window after the ignore question.
        fake_->answerNext(ui::Answer::Cancel);
        auto* target = ui::control<QPushButton>(window_.get(), button);
        // Keypad Enter sends Key_Enter with KeypadModifier; the other rows send Key_Return.
        const Qt::Key key = modifiers == int(Qt::KeypadModifier) ? Qt::Key_Enter : Qt::Key_Return;
        bool ended = false;
        // An ending action throws ProgramExit out of the key click; catching it tells whether the
        // key ended the updater.
        try {
            QTest::keyClick(target, key, Qt::KeyboardModifiers(modifiers));
        } catch (const ProgramExit&) {
            ended = true;
        }
        if (!acts) {
            QVERIFY(!ended);
            QVERIFY(fake_->messages.isEmpty());
            QVERIFY(fake_->opened.isEmpty());
            return;
        }
        if (button == s("按钮_升级")) {
            QVERIFY(ended);
            QCOMPARE(fake_->opened, QStringList{s("https://shop.maker.test/r9")});
        } else if (button == s("按钮_忽略升级")) {
            QVERIFY(!ended);
            QCOMPARE(fake_->messages.size(), 1);
            QCOMPARE(fake_->messages[0].text, s("您确定要忽略本版升级吗？"));
        } else {
            QVERIFY(ended);
            QVERIFY(fake_->messages.isEmpty());
        }
    }

    void escapeEndsWithoutWriting_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::newRow("log") << s("编辑框_升级日志");
        QTest::newRow("update now") << s("按钮_升级");
        QTest::newRow("ignore") << s("按钮_忽略升级");
        QTest::newRow("cancel") << s("按钮_取消");
    }

    void escapeEndsWithoutWriting()
    {
        QFETCH(QString, focus);
        publish(s("9"), s("1"), server_->origin() + s("/files/signed"));
        setInstalled(s("4"));
        QVERIFY(openWindow());
        QWidget* control = window_->findChild<QWidget*>(focus);
        QVERIFY(control);
        // The settings file's bytes before Escape, compared afterwards to prove nothing was
        // written.
        const QByteArray settingsBefore = readFile(settingsPath());
        // Escape ends the updater whichever control has the focus.
        QVERIFY_THROWS_EXCEPTION(ProgramExit, QTest::keyClick(control, Qt::Key_Escape));
        QCOMPARE(fake_->exits, QList<int>{0});
        QVERIFY(fake_->messages.isEmpty());
        QVERIFY(fake_->started.isEmpty());
        QCOMPARE(readFile(settingsPath()), settingsBefore);
        QVERIFY(!QFileInfo::exists(runPath(s("up"))));
    }

    // The main path by keys alone: Tab from the log to 立即升级, Enter.
    void mainPathByKeys()
    {
        publish(s("9"), s("1"), server_->origin() + s("/files/signed"));
        setInstalled(s("4"));
        QVERIFY(openWindow());
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        // The log box holds the focus when the window first becomes active.
        QCOMPARE(QApplication::focusWidget(), logBox());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), s("按钮_升级"));
        QVERIFY_THROWS_EXCEPTION(ProgramExit, QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return));
        QCOMPARE(fake_->started, QStringList{runPath(s("up"))});
        QVERIFY(fake_->messages.isEmpty());
    }

    // --- slow servers -----------------------------------------------------------

    // A change log that trickles in does not hold the window: it answers, shows
    // how far the log has come, and Esc ends the updater there and then.
    void tricklingChangeLogLeavesTheWindowAnswering()
    {
        const QString path = s("/_/trickle/%1/log-at-bound.txt").arg(kTrickleRate);
        publish(s("9"), s("1"), server_->origin() + s("/files/signed"), server_->origin() + path);
        setInstalled(s("4"));
        // Unlike openWindow, this returns without waiting for the change log, so the window is
        // checked while the log is still arriving.
        QVERIFY(openWindowFetching());
        QVERIFY(window_->isVisible());
        QVERIFY(window_->change_log_pending());
        // While the log is pending, the box shows a short placeholder instead of the heading.
        QCOMPARE(logBox()->toPlainText(), s("您有新版本可升级。"));
        QVERIFY(progressBar()->isVisible());
        // Waits up to a minute for the progress bar to reach 1.
        QTRY_VERIFY_WITH_TIMEOUT(progressBar()->value() >= 1, 60000);
        checkProgressIsReadable(1);
        checkWindowAnswers();
        QVERIFY(window_->change_log_pending());
        // Escape while the log is still pending ends the updater at once.
        QVERIFY_THROWS_EXCEPTION(ProgramExit, QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape));
        QCOMPARE(fake_->exits, QList<int>{0});
        QVERIFY(fake_->messages.isEmpty());
        QCOMPARE(installedNumber(), s("4"));
        // The updater left the server at once, long before the log's end.
        QTRY_VERIFY_WITH_TIMEOUT(server_->bytesSent(path) >= 0, 60000);
        // The server had sent less than the log when the updater went.
        QVERIFY(server_->bytesSent(path) < kChangeLogBound);
    }

    // The installer arrives while the window answers; each way of cancelling
    // ends the updater, leaves nothing in the run directory and drops the
    // connection.
    void tricklingInstallerCanBeCancelled_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Esc") << s("Esc");
        QTest::newRow("取消") << s("取消");
        QTest::newRow("window closed") << s("close");
    }

    void tricklingInstallerCanBeCancelled()
    {
        QFETCH(QString, how);
        const QString path = s("/_/trickle/%1/files/big-signed").arg(kTrickleRate);
        publish(s("9"), s("1"), server_->origin() + path);
        setInstalled(s("4"));
        QVERIFY(openWindow());
        bool acted = false;
        // What the doctor does once the download is under way, from inside
        // the wait of 立即升级.
        connect(progressBar(), &QProgressBar::valueChanged, window_.get(), [&](int value) {
            if (acted || value < 1)
                return;
            acted = true;
            checkProgressIsReadable(1);
            checkWindowAnswers();
            // While downloading, the installer is written to "up.part", not "up".
            QVERIFY(QFileInfo::exists(runPath(s("up.part"))));
            if (how == s("Esc"))
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            else if (how == s("取消"))
                ui::control<QPushButton>(window_.get(), s("按钮_取消"))->click();
            else
                window_->close();
        });
        // Each way of cancelling ends the updater from inside update_now.
        QVERIFY_THROWS_EXCEPTION(ProgramExit, window_->update_now());
        QVERIFY(acted);
        QCOMPARE(fake_->exits, QList<int>{0});
        QVERIFY(fake_->messages.isEmpty());
        checkInstallerAbandoned(path);
    }

    // A server slow enough to pass the stall rule for ever is given up on at
    // the installer's time limit: a failed download, and nothing left.
    void tricklingInstallerRunsIntoTheTimeLimit()
    {
        const QString path = s("/_/trickle/%1/files/big-signed").arg(kTrickleRate);
        publish(s("9"), s("1"), server_->origin() + path);
        setInstalled(s("4"));
        // The installer's time limit is cut to two seconds; the stall rule alone would never stop
        // this server.
        updater::environment().installer_seconds = 2;
        QVERIFY(openWindow());
        QVERIFY_THROWS_EXCEPTION(ProgramExit, window_->update_now());
        QCOMPARE(fake_->messages.size(), 1);
        QCOMPARE(fake_->messages[0].text, s("升级文件损坏，请前往青禾工坊下载完整程序。"));
        checkInstallerAbandoned(path);
    }

    // The same installer from a server that keeps up is taken whole.
    void largeInstallerArrivesWhole()
    {
        // The same big installer served without the trickle prefix.
        publish(s("9"), s("1"), server_->origin() + s("/files/big-signed"));
        setInstalled(s("4"));
        QVERIFY(openWindow());
        QVERIFY_THROWS_EXCEPTION(ProgramExit, window_->update_now());
        QVERIFY(fake_->messages.isEmpty());
        QCOMPARE(fake_->started, QStringList{runPath(s("up"))});
        QCOMPARE(readFile(runPath(s("up"))), readFile(server_->servedPath(s("files/big-signed"))));
        // A finished download leaves no partial file behind.
        QVERIFY(!QFileInfo::exists(runPath(s("up.part"))));
    }

    // A change log that runs over its time limit shows as the heading alone.
    void tricklingChangeLogRunsIntoTheTimeLimit()
    {
        publish(s("9"), s("1"), server_->origin() + s("/files/signed"),
                server_->origin() + s("/_/trickle/%1/log-at-bound.txt").arg(kTrickleRate));
        setInstalled(s("4"));
        // The log's time limit is cut to two seconds; once it runs out, the box shows the heading
        // alone and the progress bar is hidden.
        updater::environment().change_log_seconds = 2;
        QVERIFY(openWindow());
        QCOMPARE(logBox()->toPlainText(), s("检查到新版本：\n"));
        QVERIFY(!progressBar()->isVisible());
    }

    // --- the window as built ----------------------------------------------------

    void windowAsDesigned()
    {
        publish(s("9"));
        setInstalled(s("4"));
        QVERIFY(openWindow());
        QCOMPARE(window_->objectName(), s("窗口_升级提示"));
        QCOMPARE(window_->windowTitle(), s("升级提示"));
        // The window's size is what client_size_for_frame gives for a 973 by 667 frame.
        QCOMPARE(window_->size(), ui::client_size_for_frame(QSize(973, 667)));
        // Equal minimum and maximum sizes: the window cannot be resized.
        QCOMPARE(window_->minimumSize(), window_->maximumSize());
        const Qt::WindowFlags flags = window_->windowFlags();
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        // The window background takes the application palette's button colour.
        QCOMPARE(window_->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Button));

        QTextEdit* log = logBox();
        QCOMPARE(log->geometry(), QRect(0, 8, 960, 472));
        QCOMPARE(log->font().pixelSize(), 28);
        QVERIFY(!log->font().bold());
        QVERIFY(log->isReadOnly());
        QCOMPARE(log->lineWrapMode(), QTextEdit::WidgetWidth);
        QCOMPARE(log->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

        // Each button's object name, text and geometry in the window.
        const struct {
            const char* name;
            const char* text;
            QRect rect;
        } buttons[] = {{"按钮_升级", "立即升级", {32, 520, 256, 88}},
                       {"按钮_忽略升级", "忽略本版", {364, 520, 256, 88}},
                       {"按钮_取消", "取消", {696, 520, 256, 88}}};
        for (const auto& b : buttons) {
            auto* button = ui::control<QPushButton>(window_.get(), s(b.name));
            QCOMPARE(button->text(), s(b.text));
            QCOMPARE(button->geometry(), b.rect);
            QCOMPARE(button->font().pixelSize(), 51);
            QVERIFY(button->font().bold());
            QCOMPARE(button->font().family(), s("Consolas"));
        }
    }

    void accessibleToAScreenReader()
    {
        publish(s("9"));
        setInstalled(s("4"));
        QVERIFY(openWindow());
        QAccessibleInterface* log = QAccessible::queryAccessibleInterface(logBox());
        QVERIFY(log);
        QCOMPARE(log->text(QAccessible::Name), s("升级日志"));
        QCOMPARE(log->role(), QAccessible::EditableText);
        QVERIFY(log->state().readOnly);
        QVERIFY(log->state().focusable);
        QVERIFY(log->state().multiLine);
        // Line by line, as a reader goes through it.
        QAccessibleTextInterface* text = log->textInterface();
        QVERIFY(text);
        // The heading and the two lines of log.txt, in order.
        const QStringList lines = {s("检查到新版本："), s("修复了打印问题"), s("新增体温单")};
        int offset = 0;
        for (const QString& line : lines) {
            int start = -1, end = -1;
            // Each line starts where the last one ended plus one for its line break: the
            // 7-character heading leaves the next line at offset 8.
            QCOMPARE(text->textAtOffset(offset, QAccessible::LineBoundary, &start, &end).trimmed(), line);
            QCOMPARE(start, offset);
            offset += int(line.size()) + 1;
        }

        for (const char* name : {"按钮_升级", "按钮_忽略升级", "按钮_取消"}) {
            auto* button = ui::control<QPushButton>(window_.get(), s(name));
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(button);
            QVERIFY(a);
            QCOMPARE(a->role(), QAccessible::Button);
            QCOMPARE(a->text(QAccessible::Name), button->text());
            QVERIFY(a->state().focusable);
        }
    }

    // Tab visits the four controls in turn and comes round again.
    void tabIsNeverTrapped()
    {
        publish(s("9"));
        setInstalled(s("4"));
        QVERIFY(openWindow());
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        // The order ends back at the log box, so Tab must wrap around; Backtab then walks the same
        // order back from the cancel button.
        const QStringList order = {s("编辑框_升级日志"), s("按钮_升级"), s("按钮_忽略升级"), s("按钮_取消"),
                                   s("编辑框_升级日志")};
        QCOMPARE(QApplication::focusWidget()->objectName(), order[0]);
        for (int i = 1; i < order.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget()->objectName(), order[i]);
        }
        for (int i = order.size() - 2; i >= 0; --i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            QCOMPARE(QApplication::focusWidget()->objectName(), order[i]);
        }
        QVERIFY(fake_->messages.isEmpty());
    }

    // --- where the description and the installer are kept -----------------------

    void descriptionIsKeptPrivately()
    {
        publish(s("9"));
        setInstalled(s("9"));
        QVERIFY(!openWindow());
        // The kept copy is the description's local path, inside the TMPDIR set in initTestCase.
        const QString kept = updater::kept_description_path();
        QCOMPARE(kept, update_description::local_path());
        QVERIFY(kept.startsWith(temp_.path() + QLatin1Char('/')));
        QCOMPARE(QFileInfo(kept).fileName(), s("qm_update.ini"));
        struct stat folder {}, file {};
        QCOMPARE(::lstat(QFile::encodeName(QFileInfo(kept).absolutePath()).constData(), &folder), 0);
        // The folder is owner-only, and the file has no group or other bits.
        QCOMPARE(int(folder.st_mode & 0777), 0700);
        QCOMPARE(::lstat(QFile::encodeName(kept).constData(), &file), 0);
        QCOMPARE(int(file.st_mode & 077), 0);
    }

    void descriptionOthersCouldChangeIsNotRead_data()
    {
        QTest::addColumn<int>("fileMode");
        QTest::addColumn<bool>("read");
        // A description group or others may write is not read; an owner-only one is.
        QTest::newRow("owner only") << 0600 << true;
        QTest::newRow("group may write") << 0620 << false;
        QTest::newRow("anyone may write") << 0602 << false;
    }

    void descriptionOthersCouldChangeIsNotRead()
    {
        QFETCH(int, fileMode);
        QFETCH(bool, read);
        const QString path = update_description::local_path();
        QVERIFY(!path.isEmpty());
        QVERIFY(profile::write_ini_value(path, s("升级信息"), s("升级版本"), s("7")));
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(fileMode)), 0);
        QCOMPARE(update_description::read_value(path, s("升级版本")), read ? s("7") : QString());
    }

    void linkAsDescriptionIsNotRead()
    {
        const QString path = update_description::local_path();
        const QString elsewhere = run_->path() + s("/planted.ini");
        QVERIFY(profile::write_ini_value(elsewhere, s("升级信息"), s("升级版本"), s("7")));
        // A link at the description's place pointing to a planted file must read as nothing; the
        // link is removed so later cases start without it.
        QVERIFY(QFile::link(elsewhere, path));
        QCOMPARE(update_description::read_value(path, s("升级版本")), QString());
        QVERIFY(QFile::remove(path));
    }

    void openPrivateFolderIsClosedAgain()
    {
        const QString folder = update_description::private_temporary_folder();
        QVERIFY(!folder.isEmpty());
        // The folder is opened to everyone; asking for it again must return the same path and
        // close it back to 0700.
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
        QCOMPARE(update_description::private_temporary_folder(), folder);
        struct stat st {};
        QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0700);
    }

    void privateFolderTakenByALinkGivesNoPath()
    {
        QTemporaryDir other;
        const QByteArray oldTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(other.path()));
        QTemporaryDir target;
        // The private folder's place under this TMPDIR is taken by a link to another folder.
        const QString place = other.path() + s("/qm-%1").arg(::geteuid());
        QVERIFY(QFile::link(target.path(), place));
        const QString folder = update_description::private_temporary_folder();
        // TMPDIR is set back before the check, so a failure cannot leave it pointing here.
        qputenv("TMPDIR", oldTemp);
        // No path is given when the folder's place is a link.
        QCOMPARE(folder, QString());
    }

private:
    QString runPath(const QString& relative) const { return run_->path() + QLatin1Char('/') + relative; }
    QString settingsPath() const { return runPath(s("资源数据/qm_setting.ini")); }

    // Writes the installed release number where the updater reads it.
    void setInstalled(const QString& number)
    {
        QVERIFY(profile::write_ini_value(settingsPath(), s("升级相关"), s("升级版本"), number));
    }

    QString installedNumber() const
    {
        return profile::read_ini_value(settingsPath(), s("升级相关"), s("升级版本"));
    }

    // The description on the server; a null text leaves its key out.
    void publish(const QString& offered, const QString& automatic = s("0"),
                 const QString& address = s("https://shop.maker.test/r"), const QString& logAddress = QString())
    {
        // The served description is rewritten from nothing on each call.
        const QString file = server_->servedPath(QString::fromLatin1(kUpdateIni));
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        QFile::remove(file);
        // A null log address means the default log.txt; any other value, even empty, is used as
        // given.
        const QString log = logAddress.isNull() ? server_->origin() + s("/log.txt") : logAddress;
        const QList<std::pair<const char*, QString>> keys = {
            {"升级版本", offered}, {"升级日志地址", log}, {"升级地址", address}, {"是否自动升级", automatic}};
        for (const auto& [key, value] : keys) {
            // An empty but non-null value is still written, as an empty key.
            if (!value.isNull())
                QVERIFY(profile::write_ini_value(file, s("升级信息"), s(key), value));
        }
    }

    // Creates the window and waits until its change log has arrived (or
    // failed to); false when the program ended instead.
    bool openWindow()
    {
        if (!openWindowFetching())
            return false;
        // Waits up to two minutes for the change log to finish; false if it is still pending then.
        return QTest::qWaitFor([this] { return !window_->change_log_pending(); }, 120000);
    }

    // Creates the window, which is then fetching its change log.
    bool openWindowFetching()
    {
        // The window's constructor ends the program through ProgramExit when the check shows no
        // offer.
        try {
            window_ = std::make_unique<UpdaterWindow>();
        } catch (const ProgramExit&) {
            return false;
        }
        return true;
    }

    // Controls are found by object name inside the window.
    QTextEdit* logBox() const { return ui::control<QTextEdit>(window_.get(), s("编辑框_升级日志")); }
    QProgressBar* progressBar() const { return ui::control<QProgressBar>(window_.get(), s("进度条_下载")); }

    // The download's progress as a screen reader has it: the bar's name and
    // its value.
    void checkProgressIsReadable(double least)
    {
        QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(progressBar());
        QVERIFY(bar);
        QCOMPARE(bar->role(), QAccessible::ProgressBar);
        QCOMPARE(bar->text(QAccessible::Name), s("下载进度"));
        QVERIFY(!bar->state().invisible);
        QVERIFY(bar->valueInterface());
        // The bar's value must have reached at least least.
        QVERIFY(bar->valueInterface()->currentValue().toDouble() >= least);
        // A percentage, not a busy indicator, which a screen reader does not
        // read out as the download goes on.
        QCOMPARE(bar->valueInterface()->minimumValue().toDouble(), 0.0);
        QCOMPARE(bar->valueInterface()->maximumValue().toDouble(), 100.0);
    }

    // Nothing of an installer given up on is left or started, and the
    // updater left its server long before the end.
    void checkInstallerAbandoned(const QString& path)
    {
        // Nothing started, and neither the installer nor its partial file remains.
        QVERIFY(fake_->started.isEmpty());
        QVERIFY(!QFileInfo::exists(runPath(s("up"))));
        QVERIFY(!QFileInfo::exists(runPath(s("up.part"))));
        // Waits for the server's count of bytes sent on the path, which must stay below the whole
        // installer.
        QTRY_VERIFY_WITH_TIMEOUT(server_->bytesSent(path) >= 0, 60000);
        QVERIFY(server_->bytesSent(path) < bigInstallerSize_);
    }

    // The window still answers the keyboard: Tab moves the focus on.
    void checkWindowAnswers()
    {
        // The window is activated first, so a focus widget exists to take the Tab key.
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        QWidget* before = QApplication::focusWidget();
        QVERIFY(before);
        QTest::keyClick(before, Qt::Key_Tab);
        // The focus moved, so the window is handling the keyboard during the wait.
        QVERIFY(QApplication::focusWidget() != before);
    }

    // pki_ comes before server_, which is built from it in initTestCase.
    TestPki pki_;
    std::unique_ptr<HttpsServer> server_;
    // Holds the TMPDIR set in initTestCase for the whole test run.
    QTemporaryDir temp_;
    std::unique_ptr<QTemporaryDir> run_;
    std::unique_ptr<FakeServices> fake_;
    std::unique_ptr<UpdaterWindow> window_;
    // The environment as it was before any case changed it; init restores the time limits from it.
    updater::Environment defaultEnvironment_;
    // The big signed installer's size, set in initTestCase.
    qint64 bigInstallerSize_ = 0;
};

QTEST_MAIN(TestUpdater)
#include "test_updater.moc"
