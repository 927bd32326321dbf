#include "updater.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QEventLoop>
#include <QKeyEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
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

namespace {

// In a folder that another user may write, the checked installer could be
// swapped before it starts: nothing is written there.
bool safeFolderFor(const QString& path)
{
    struct stat folder {};
    const QByteArray folderName = QFile::encodeName(QFileInfo(path).absolutePath());
    return ::stat(folderName.constData(), &folder) == 0 && S_ISDIR(folder.st_mode)
        && (folder.st_uid == ::geteuid() || folder.st_uid == 0) && (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

QByteArray partialName(const QString& path)
{
    return QFile::encodeName(path) + ".part";
}

}  // namespace

int begin_installer(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    if (!safeFolderFor(path))
        return -1;
    if (::unlink(name.constData()) != 0 && errno != ENOENT)
        return -1;
    const QByteArray partial = partialName(path);
    if (::unlink(partial.constData()) != 0 && errno != ENOENT)
        return -1;
    // A new file that nobody else can have opened, planted or linked.
    const int fd = ::open(partial.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd < 0)
        return -1;
    if (::fchmod(fd, 0700) != 0) {  // whatever the umask
        discard_installer(path, fd);
        return -1;
    }
    return fd;
}

bool finish_installer(const QString& path, int fd)
{
    const QByteArray partial = partialName(path);
    bool ok = ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(partial.constData(), QFile::encodeName(path).constData()) == 0;
    if (!ok) {
        ::unlink(partial.constData());
        return false;
    }
    const int folderFd = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                                O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return true;
}

void discard_installer(const QString& path, int fd)
{
    ::close(fd);
    ::unlink(partialName(path).constData());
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

net::Options netOptions(qint64 maxBytes, int totalSeconds)
{
    net::Options options;
    options.ca_file = build_settings::tls_ca_file();
    options.max_bytes = maxBytes;
    options.stall_seconds = updater::environment().stall_seconds;
    options.total_seconds = totalSeconds;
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

    // A download goes on while the window answers; this bar, between the log
    // and the buttons, shows and tells a screen reader how far it has come.
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("进度条_下载"));
    progress_->setGeometry(32, 486, 920, 28);
    progress_->setFont(ui::control_font(QString(), 20, false));
    progress_->setAccessibleName(QStringLiteral("下载进度"));
    progress_->setFocusPolicy(Qt::NoFocus);
    progress_->hide();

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

UpdaterWindow::~UpdaterWindow()
{
    stopChangeLog();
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
    // check goes on as after a failed download.  Nothing is shown yet, so
    // this transfer may hold the thread; its time is bounded all the same.
    if (!kept.isEmpty())
        net::download_url_to_file(build_settings::update_server() + QStringLiteral("/qm_vovovi/update.ini"), kept,
                                  netOptions(kDescriptionBound, env.description_seconds));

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
    // The window waits for the doctor while the log arrives: a slow server
    // must not keep it from answering, nor from being closed.
    fetchChangeLog(described(QStringLiteral("升级日志地址")));
}

void UpdaterWindow::fetchChangeLog(const QString& address)
{
    logTransfer_ = std::make_unique<net::Transfer>();
    watchProgress(*logTransfer_);
    showTransfer(logTransfer_.get());
    logPending_ = true;
    const net::Options options = netOptions(kChangeLogBound, updater::environment().change_log_seconds);
    logFetch_ = std::thread([this, address, options, transfer = logTransfer_.get()] {
        const QByteArray log = net::http_get(address, options, transfer).value_or(QByteArray());
        QMetaObject::invokeMethod(this, [this, log] { showChangeLog(log); }, Qt::QueuedConnection);
    });
}

void UpdaterWindow::showChangeLog(const QByteArray& log)
{
    logPending_ = false;
    if (shown_.load() == logTransfer_.get())
        showTransfer(nullptr);
    ui::control<QTextEdit>(this, kLogBox)->setPlainText(asEditText(QStringLiteral("检查到新版本：\r\n") + gbk::decode(log)));
}

void UpdaterWindow::stopChangeLog()
{
    if (!logFetch_.joinable())
        return;
    logTransfer_->cancelled = true;
    logFetch_.join();
}

void UpdaterWindow::watchProgress(net::Transfer& transfer)
{
    // Reported on the transfer's thread; the window takes up the newest
    // figures when it gets to them, so a fast transfer does not flood it.
    transfer.progress = [this, t = &transfer](qint64 received, qint64 total) {
        if (shown_.load() != t)
            return;
        received_ = received;
        total_ = total;
        if (!progressPosted_.exchange(true))
            QMetaObject::invokeMethod(this, [this] { takeProgress(); }, Qt::QueuedConnection);
    };
}

void UpdaterWindow::showTransfer(net::Transfer* transfer)
{
    shown_ = transfer;
    received_ = 0;
    total_ = -1;
    if (!transfer) {
        progress_->hide();
        return;
    }
    progress_->setRange(0, 100);
    progress_->setValue(0);
    progress_->show();
}

void UpdaterWindow::takeProgress()
{
    progressPosted_ = false;
    if (!shown_.load())
        return;
    const qint64 total = total_.load();
    const qint64 received = received_.load();
    if (total > 0) {
        progress_->setRange(0, 100);
        progress_->setValue(int(std::clamp<qint64>(received * 100 / total, 0, 100)));
    } else if (received > 0) {
        // Without an announced length only that bytes arrive can be shown.
        progress_->setRange(0, 0);
    }
}

bool UpdaterWindow::runTransfer(const std::function<bool(net::Transfer&)>& work)
{
    net::Transfer transfer;
    watchProgress(transfer);
    net::Transfer* const before = shown_.load();
    showTransfer(&transfer);
    foreground_ = &transfer;
    bool ok = false;
    QEventLoop loop;
    std::thread worker([&] {
        ok = work(transfer);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    foreground_ = nullptr;
    showTransfer(before == logTransfer_.get() && logPending_ ? before : nullptr);
    return ok && !cancelRequested_;
}

void UpdaterWindow::end()
{
    stopChangeLog();
    updater::end_updater();
}

void UpdaterWindow::update_now()
{
    if (foreground_)  // a second press while the installer arrives
        return;
    const QString address = described(QStringLiteral("升级地址"));
    if (address.isEmpty()) {
        inform(QStringLiteral("无法获取升级地址，请前往青禾工坊网站进行下载。"));
        openMakerWebAddress();
        end();
    }
    if (described(QStringLiteral("是否自动升级")) != QLatin1String("1")) {
        openWebAddress(address);
        end();
    }

    ui::services().playSound(runPath(QStringLiteral("资源数据/音效/正在升级.wav")));
    const QString installerPath = runPath(program_files::kInstaller);
    const int fd = updater::begin_installer(installerPath);
    if (fd < 0) {
        inform(QStringLiteral("下载升级文件失败，请访问青禾工坊手动下载。"));
        openMakerWebAddress();
        end();
    }
    // The installer goes to its file as it arrives, never whole into memory.
    net::FileTransfer fetched = net::FileTransfer::Failed;
    const net::Options options = netOptions(kInstallerBound, updater::environment().installer_seconds);
    runTransfer([&](net::Transfer& transfer) {
        fetched = net::http_get_to_file(address, options, fd, &transfer);
        return fetched == net::FileTransfer::Done;
    });
    if (cancelRequested_) {
        updater::discard_installer(installerPath, fd);
        end();
    }
    if (fetched == net::FileTransfer::WriteFailed) {
        updater::discard_installer(installerPath, fd);
        inform(QStringLiteral("下载升级文件失败，请访问青禾工坊手动下载。"));
        openMakerWebAddress();
        end();
    }
    // A failed transfer leaves no installer, which fails the check below
    // as an empty one would.
    if (fetched != net::FileTransfer::Done)
        updater::discard_installer(installerPath, fd);
    else if (!updater::finish_installer(installerPath, fd)) {
        inform(QStringLiteral("下载升级文件失败，请访问青禾工坊手动下载。"));
        openMakerWebAddress();
        end();
    }
    if (fetched != net::FileTransfer::Done
        || !updater::verify_installer(installerPath, build_settings::publisher_certificate())
        || !ui::services().startProgram(installerPath)) {
        // A refused installer is not left in the run directory, executable,
        // for anyone to start by hand.
        QFile::remove(installerPath);
        inform(QStringLiteral("升级文件损坏，请前往青禾工坊下载完整程序。"));
        openMakerWebAddress();
        end();
    }
    end();
}

void UpdaterWindow::ignore_version()
{
    if (foreground_)
        return;
    if (ui::message_box(QStringLiteral("您确定要忽略本版升级吗？"), kTitle, ui::Icon::Question, ui::Buttons::OkCancel)
        != ui::Answer::Ok)
        return;
    if (!profile::write_ini_value(settingsFile(), QStringLiteral("升级相关"), QStringLiteral("升级版本"),
                                  described(QStringLiteral("升级版本"))))
        return;
    inform(QStringLiteral("已忽略本版更新，如有需要可到青禾工坊下载最新版。\r\n网址：")
           + QUrl(build_settings::maker_web_address()).host());
    end();
}

void UpdaterWindow::cancel_update()
{
    // While the installer arrives, the wait in update_now ends and the
    // updater ends from there, the partial file removed.
    if (foreground_) {
        cancelRequested_ = true;
        foreground_->cancelled = true;
        return;
    }
    end();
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
