#pragma once
// The small window a start shows while it makes the record databases ready
// for use (a file kept by an earlier version gains the indexes this one
// searches by), so that the doctor sees and hears that the program is at
// work and does not start it again.  Its text and share done are read by a
// screen reader; the main window follows once the work is done.
#include <QWidget>

class QLabel;
class QProgressBar;

class PreparingNotice final : public QWidget {
public:
    PreparingNotice();

    // The share of the work done, in per cent.
    void set_percent(int percent);
    int percent() const;

protected:
    // The work cannot be cut short from here: the window stays until the
    // databases are ready.
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* text_ = nullptr;
    QProgressBar* bar_ = nullptr;
};

// What the notice says, and its window's title.
extern const char* const kPreparingNoticeText;
extern const char* const kPreparingNoticeTitle;
