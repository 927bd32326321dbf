#pragma once
// The updater 升级: its routines and its one window, 窗口_升级提示, whose
// creation handler does the whole check.
#include <QByteArray>
#include <QDialog>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class QCloseEvent;
class QKeyEvent;
class QProgressBar;

namespace net {
struct Transfer;
}

namespace updater {

// Where the updater runs and which program it serves.  The program fills
// this from its own file; tests point it at a run directory of their own.
struct Environment {
    QString run_directory;  // folder of the updater's program file, no trailing separator
    QString main_program;   // file name of the main program, looked for among the processes
    // Seconds without progress after which a transfer fails.
    int stall_seconds = 30;
    // The longest each transfer may take as a whole, in seconds; a transfer
    // that runs over has failed.  The installer's allows a large file over a
    // slow line; a server that trickles slower than that is given up on.
    int description_seconds = 60;
    int change_log_seconds = 120;
    int installer_seconds = 30 * 60;
};
Environment& environment();

// Path of the local update description, made once by the creation handler
// and kept until the process ends.
QString& kept_description_path();

// A release number as an integer: full-width characters read as their ASCII
// forms, then the leading decimal number counts (blanks skipped, one sign);
// no leading number gives 0.
int release_number(const QString& text);

// True when a running process's program file has the name, without regard
// to case.
bool is_process_running(const QString& programFileName);

// The installer as the updater keeps it, written as it arrives: to a new
// file beside its place, readable, writable and executable by this user only
// (whatever lay at the path, a link included, is removed first), which takes
// the installer's name only once it is whole and on the disk.
// begin_installer gives the open new file, or -1 when it cannot be written
// there, or when the folder belongs to another user or others may write in
// it.  finish_installer flushes it and gives it the installer's name;
// discard_installer removes it.  Both close the file; after a false answer,
// or a discard, nothing is left.
int begin_installer(const QString& path);
bool finish_installer(const QString& path, int fd);
void discard_installer(const QString& path, int fd);

// True when the installer file at the path belongs to this user, nobody else
// may write it, and it carries the publisher's valid signature.
bool verify_installer(const QString& path, const QByteArray& publisherCertificatePem);

// The updater ends: exit code 0.
[[noreturn]] void end_updater();

}  // namespace updater

class UpdaterWindow : public QDialog {
public:
    // Builds the window and runs its creation handler, which either ends the
    // program or shows the window and starts fetching the change log.
    explicit UpdaterWindow(QWidget* parent = nullptr);
    ~UpdaterWindow() override;

    // True while the change log is still being fetched.
    bool change_log_pending() const { return logPending_; }

    void on_updater_window_created();
    void update_now();      // click of 按钮_升级
    void ignore_version();  // click of 按钮_忽略升级
    void cancel_update();   // click of 按钮_取消

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void fetchChangeLog(const QString& address);
    void showChangeLog(const QByteArray& log);
    // Runs the transfer on a thread of its own while the window goes on
    // answering (keys, the screen reader, the progress shown); true when it
    // succeeded.  A cancel meanwhile (取消, Esc, closing the window) stops
    // it and is then carried out by the caller, see cancelRequested_.
    bool runTransfer(const std::function<bool(net::Transfer&)>& work);
    void watchProgress(net::Transfer& transfer);
    void showTransfer(net::Transfer* transfer);
    void takeProgress();
    void stopChangeLog();
    [[noreturn]] void end();

    QProgressBar* progress_ = nullptr;
    std::unique_ptr<net::Transfer> logTransfer_;
    std::thread logFetch_;
    bool logPending_ = false;
    net::Transfer* foreground_ = nullptr;  // the installer's transfer while it runs
    bool cancelRequested_ = false;
    // Progress reported by a transfer's thread, taken up by the window's.
    std::atomic<qint64> received_{0};
    std::atomic<qint64> total_{-1};
    std::atomic<bool> progressPosted_{false};
    // The transfer whose progress the window shows.
    std::atomic<net::Transfer*> shown_{nullptr};
};
