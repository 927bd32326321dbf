#pragma once
// The updater 升级: its routines and its one window, 窗口_升级提示, whose
// creation handler does the whole check.
#include <QByteArray>
#include <QDialog>
#include <QString>

class QCloseEvent;
class QKeyEvent;

namespace updater {

// Where the updater runs and which program it serves.  The program fills
// this from its own file; tests point it at a run directory of their own.
struct Environment {
    QString run_directory;  // folder of the updater's program file, no trailing separator
    QString main_program;   // file name of the main program, looked for among the processes
    // Seconds without progress after which a transfer fails.
    int stall_seconds = 30;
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

// The installer as the updater keeps it: the bytes are written to a new file
// readable, writable and executable by this user only (whatever lay at the
// path, a link included, is removed first), flushed to the disk, and only
// then given the installer's name.  False when it cannot be written, and
// when its folder belongs to another user or others may write in it.
bool write_installer(const QString& path, const QByteArray& bytes);

// True when the installer file at the path belongs to this user, nobody else
// may write it, and it carries the publisher's valid signature.
bool verify_installer(const QString& path, const QByteArray& publisherCertificatePem);

// The updater ends: exit code 0.
[[noreturn]] void end_updater();

}  // namespace updater

class UpdaterWindow : public QDialog {
public:
    // Builds the window and runs its creation handler, which either ends the
    // program or shows the window with the change log.
    explicit UpdaterWindow(QWidget* parent = nullptr);

    void on_updater_window_created();
    void update_now();      // click of 按钮_升级
    void ignore_version();  // click of 按钮_忽略升级
    void cancel_update();   // click of 按钮_取消

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};
