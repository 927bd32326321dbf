#include "updater.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPushButton>
#include <QTextEdit>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "build_settings.h"
#include "codesign/codesign.h"
#include "net/net.h"
#include "process/process.h"
#include "profile/profile.h"
#include "program_files.h"
#include "text/gbk.h"
#include "ui/controls.h"
#include "ui/services.h"
#include "update_description.h"
#include "utility.h"

namespace updater {

Environment& environment()
{
    static Environment env{process::ownProgramFolder(), program_files::kMainProgram, net::Options().stall_seconds};
    return env;
}

QString& kept_description_path()
{
    static QString path;
    return path;
}

int release_number(const QString& text)
{
    QString ascii = text;
    for (QChar& c : ascii) {
        if (c.unicode() >= 0xFF01 && c.unicode() <= 0xFF5E)
            c = QChar(c.unicode() - 0xFEE0);
        else if (c.unicode() == 0x3000)  // the full-width blank
            c = QLatin1Char(' ');
    }
    return update_description::leading_integer(ascii);
}

bool is_process_running(const QString& programFileName)
{
    for (const process::Entry& entry : process::snapshot()) {
        if (entry.fileName.compare(programFileName, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool write_installer(const QString& path, const QByteArray& bytes)
{
    const QByteArray name = QFile::encodeName(path);
    // In a folder that another user may write, the checked installer could
    // be swapped before it starts: nothing is written there.
    struct stat folder {};
    const QByteArray folderName = QFile::encodeName(QFileInfo(path).absolutePath());
    if (::stat(folderName.constData(), &folder) != 0 || !S_ISDIR(folder.st_mode)
        || (folder.st_uid != ::geteuid() && folder.st_uid != 0) || (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return false;
    if (::unlink(name.constData()) != 0 && errno != ENOENT)
        return false;
    // The bytes go to a new file beside it first, which takes the
    // installer's name only once it is whole and on the disk.
    const QByteArray partial = name + ".part";
    if (::unlink(partial.constData()) != 0 && errno != ENOENT)
        return false;
    // A new file that nobody else can have opened, planted or linked.
    const int fd = ::open(partial.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, 0700) == 0;  // whatever the umask
    for (qsizetype done = 0; ok && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        ok = n > 0;
        done += ok ? n : 0;
    }
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(partial.constData(), name.constData()) == 0;
    if (!ok) {
        ::unlink(partial.constData());
        return false;
    }
    const int folderFd = ::open(folderName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return true;
}

bool verify_installer(const QString& path, const QByteArray& publisherCertificatePem)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    QFile file;
    const bool ours = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()
        && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    if (!ours || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return codesign::verify_signed_file(file.readAll(), publisherCertificatePem);
}

void end_updater()
{
    ui::exit_program(0);
}

}  // namespace updater

namespace {

using ui::ControlKind;

const QString kTitle = QStringLiteral("升级提示");
const QString kLogBox = QStringLiteral("编辑框_升级日志");

QList<ui::ControlSpec> controlTable()
{
    const QString buttonFace = QStringLiteral("Consolas");
    return {
        {.name = kLogBox, .kind = ControlKind::RichEdit, .rect = {0, 8, 960, 472},
         .text = QStringLiteral("您有新版本可升级。"), .pixel_height = 28, .accessible_name = QStringLiteral("升级日志"),
         .face = QString()},
        {.name = QStringLiteral("按钮_升级"), .kind = ControlKind::Button, .rect = {32, 520, 256, 88},
         .text = QStringLiteral("立即升级"), .pixel_height = 51, .bold = true, .face = buttonFace},
        {.name = QStringLiteral("按钮_忽略升级"), .kind = ControlKind::Button, .rect = {364, 520, 256, 88},
         .text = QStringLiteral("忽略本版"), .pixel_height = 51, .bold = true, .face = buttonFace},
        {.name = QStringLiteral("按钮_取消"), .kind = ControlKind::Button, .rect = {696, 520, 256, 88},
         .text = QStringLiteral("取消"), .pixel_height = 51, .bold = true, .face = buttonFace},
    };
}

QString runPath(const QString& relative)
{
    return updater::environment().run_directory + QLatin1Char('/') + relative;
}

QString settingsFile()
{
    return runPath(QStringLiteral("资源数据/qm_setting.ini"));
}

QString installedText()
{
    return profile::read_ini_value(settingsFile(), QStringLiteral("升级相关"), QStringLiteral("升级版本"));
}

QString described(const QString& key)
{
    return update_description::read_value(updater::kept_description_path(), key);
}

// Bounds that no real release comes near: the description holds four short
// keys, a change log a few pages of text, an installer some tens of
// megabytes.  Anything larger comes from a broken or hostile server and
// counts as a failed download.
constexpr qint64 kDescriptionBound = 64 * 1024;
constexpr qint64 kChangeLogBound = 256 * 1024;
constexpr qint64 kInstallerBound = qint64(256) * 1024 * 1024;

net::Options netOptions(qint64 maxBytes)
{
    net::Options options;
    options.ca_file = build_settings::tls_ca_file();
    options.max_bytes = maxBytes;
    options.stall_seconds = updater::environment().stall_seconds;
    return options;
}

void inform(const QString& text, ui::Icon icon = ui::Icon::Information)
{
    ui::message_box(text, kTitle, icon);
}

void openMakerWebAddress()
{
    ui::services().shellOpen(build_settings::maker_web_address());
}

// The description comes from the network: only a web address is handed to
// the desktop to open, never a local file or another kind of link.
void openWebAddress(const QString& address)
{
    const QString url = net::with_scheme(address);
    const QString scheme = QUrl(url).scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        ui::services().shellOpen(url);
}

// An edit box shows CR LF (and a lone CR) as one line break.
QString asEditText(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

}  // namespace

UpdaterWindow::UpdaterWindow(QWidget* parent)
    : QDialog(parent)
{
    ui::set_up_window(this, QStringLiteral("窗口_升级提示"), kTitle, QSize(973, 667),
                      palette().color(QPalette::Button));
    ui::build_controls(this, controlTable());

    auto* log = ui::control<QTextEdit>(this, kLogBox);
    log->setReadOnly(true);
    // Read-only keeps the keyboard caret, so a screen reader can go through
    // the log line by line; Tab moves on to the buttons.
    log->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    log->setTabChangesFocus(true);
    log->setFocusPolicy(Qt::StrongFocus);
    log->setLineWrapMode(QTextEdit::WidgetWidth);
    log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto* now = ui::control<QPushButton>(this, QStringLiteral("按钮_升级"));
    auto* ignore = ui::control<QPushButton>(this, QStringLiteral("按钮_忽略升级"));
    auto* cancel = ui::control<QPushButton>(this, QStringLiteral("按钮_取消"));
    connect(now, &QPushButton::clicked, this, [this] { update_now(); });
    connect(ignore, &QPushButton::clicked, this, [this] { ignore_version(); });
    connect(cancel, &QPushButton::clicked, this, [this] { cancel_update(); });
    ui::bind_enter_key(now, [this] { update_now(); });
    ui::bind_enter_key(ignore, [this] { ignore_version(); });
    ui::bind_enter_key(cancel, [this] { cancel_update(); });

    ui::fix_size_and_centre(this);
    on_updater_window_created();
}

void UpdaterWindow::on_updater_window_created()
{
    QString& kept = updater::kept_description_path();
    kept = update_description::local_path();
    const updater::Environment& env = updater::environment();

    if (!updater::is_process_running(env.main_program)) {
        inform(QStringLiteral("你太调皮了，这个是需要在病例管理系统中调用的，请不要乱玩。"));
        updater::end_updater();
    }
    if (!utility::file_exists(runPath(program_files::kUpdater))) {
        inform(QStringLiteral("检查更新模块文件名被串改，无法启动升级。\r\n请前往青禾工坊下载最新版。"), ui::Icon::Error);
        openMakerWebAddress();
        updater::end_updater();
    }
    // Without a private folder there is no safe place for the copy: the
    // check goes on as after a failed download.
    if (!kept.isEmpty())
        net::download_url_to_file(build_settings::update_server() + QStringLiteral("/qm_vovovi/update.ini"), kept,
                                  netOptions(kDescriptionBound));

    // First run: the offered number becomes the installed one.
    if (installedText().isEmpty())
        profile::write_ini_value(settingsFile(), QStringLiteral("升级相关"), QStringLiteral("升级版本"),
                                 described(QStringLiteral("升级版本")));

    const int installed = updater::release_number(installedText());
    const int offered = updater::release_number(described(QStringLiteral("升级版本")));
    if (installed >= offered)
        updater::end_updater();

    show();
    ui::control<QTextEdit>(this, kLogBox)->setFocus();
    const QByteArray log = net::http_get(described(QStringLiteral("升级日志地址")), netOptions(kChangeLogBound)).value_or(QByteArray());
    ui::control<QTextEdit>(this, kLogBox)->setPlainText(asEditText(QStringLiteral("检查到新版本：\r\n") + gbk::decode(log)));
}

void UpdaterWindow::update_now()
{
    const QString address = described(QStringLiteral("升级地址"));
    if (address.isEmpty()) {
        inform(QStringLiteral("无法获取升级地址，请前往青禾工坊网站进行下载。"));
        openMakerWebAddress();
        updater::end_updater();
    }
    if (described(QStringLiteral("是否自动升级")) != QLatin1String("1")) {
        openWebAddress(address);
        updater::end_updater();
    }

    ui::services().playSound(runPath(QStringLiteral("资源数据/音效/正在升级.wav")));
    const QByteArray installer = net::http_get(address, netOptions(kInstallerBound)).value_or(QByteArray());
    const QString installerPath = runPath(program_files::kInstaller);
    if (!updater::write_installer(installerPath, installer)) {
        inform(QStringLiteral("下载升级文件失败，请访问青禾工坊手动下载。"));
        openMakerWebAddress();
        updater::end_updater();
    }
    if (!updater::verify_installer(installerPath, build_settings::publisher_certificate())
        || !ui::services().startProgram(installerPath)) {
        // A refused installer is not left in the run directory, executable,
        // for anyone to start by hand.
        QFile::remove(installerPath);
        inform(QStringLiteral("升级文件损坏，请前往青禾工坊下载完整程序。"));
        openMakerWebAddress();
        updater::end_updater();
    }
    updater::end_updater();
}

void UpdaterWindow::ignore_version()
{
    if (ui::message_box(QStringLiteral("您确定要忽略本版升级吗？"), kTitle, ui::Icon::Question, ui::Buttons::OkCancel)
        != ui::Answer::Ok)
        return;
    if (!profile::write_ini_value(settingsFile(), QStringLiteral("升级相关"), QStringLiteral("升级版本"),
                                  described(QStringLiteral("升级版本"))))
        return;
    inform(QStringLiteral("已忽略本版更新，如有需要可到青禾工坊下载最新版。\r\n网址：")
           + QUrl(build_settings::maker_web_address()).host());
    updater::end_updater();
}

void UpdaterWindow::cancel_update()
{
    updater::end_updater();
}

void UpdaterWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    cancel_update();
}

void UpdaterWindow::keyPressEvent(QKeyEvent* event)
{
    // Esc reaches the window only when the focused control did not take it.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        cancel_update();
        return;
    }
    QDialog::keyPressEvent(event);
}
