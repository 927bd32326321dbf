#pragma once
// A recording stand-in for the desktop services.  Message boxes are recorded
// and answered from a script (Ok, or Yes for a Yes/No box, when the script is
// empty); the exit command throws ProgramExit so that a test sees that the
// program would end and that nothing after it ran.  Inside an event loop it
// never throws: it ends the test with a message instead (see exitReportFile).
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <QQueue>
#include <QStringList>

#include <functional>
#include <stdexcept>

#include "ui/services.h"

namespace testing_support {

struct ProgramExit : std::runtime_error {
    explicit ProgramExit(int c) : std::runtime_error("exit command"), code(c) {}
    int code;
};

struct MessageRecord {
    QString text;
    QString title;
    ui::Icon icon;
    ui::Buttons buttons;
    bool owned = false;              // shown as a box of one window (or of none)
    QPointer<QWidget> owner;         // that window
};

class FakeServices final : public ui::Services {
public:
    FakeServices();   // installs itself
    ~FakeServices() override;  // restores the desktop's services

    // Scripted answers, used in order.
    void answerNext(ui::Answer answer) { answers.enqueue(answer); }
    // Scripted file-dialog results, used in order (empty: cancelled).
    void chooseNextFile(const QString& path) { fileAnswers.enqueue(path); }

    ui::Answer messageBox(const QString& text, const QString& title, ui::Icon icon, ui::Buttons buttons) override;
    ui::Answer ownedMessageBox(QWidget* owner, const QString& text, const QString& title, ui::Icon icon,
                               ui::Buttons buttons) override;
    void playSound(const QString& file) override { sounds.append(file); }
    bool shellOpen(const QString& target) override { opened.append(target); return true; }
    bool startProgram(const QString& programFile) override
    {
        started.append(programFile);
        return programsStart;
    }
    [[noreturn]] void exitProgram(int code) override;
    QDateTime now() override { return clock; }
    quint64 tickCount() override { return ticks; }
    void seedRandom(quint32 seed) override { seeds.append(seed); }
    int randomBetween(int low, int high) override;
    QString openFileName(QWidget*, const QString& title, const QString&, const QString&) override;
    QString saveFileName(QWidget*, const QString& title, const QString&, const QString&) override;
    QString existingFolder(QWidget*, const QString& title, const QString&) override;

    QList<MessageRecord> messages;
    QStringList sounds, opened, started, dialogTitles;
    QStringList dialogFolders, dialogFilters;  // folder (or proposed name) and filter of each file dialog
    QList<quint32> seeds;
    QList<int> exits;
    // When set, the exit command writes what the program did (one line per
    // message box, then the sounds) into this file and ends the process for
    // real: for fatal paths inside a window's event loop, which an exception
    // must not unwind.  The test then runs the case in a child process.
    QString exitReportFile;
    QQueue<ui::Answer> answers;
    QQueue<QString> fileAnswers;
    QQueue<int> randomAnswers;  // returned in order, else the low end
    QDateTime clock = QDateTime(QDate(2026, 3, 5), QTime(9, 7, 0));
    quint64 ticks = 1000;
    bool programsStart = true;  // what startProgram reports
    // When set, the save dialog is this one (after it has been recorded),
    // e.g. the desktop's own for a test that needs its real wait.
    std::function<QString(QWidget* parent, const QString& title, const QString& folder, const QString& filter)>
        saveDialog;
    // Runs while a message box is "shown", e.g. to look at the windows then.
    std::function<void(const MessageRecord&)> onMessage;

private:
    ui::Answer answer(const MessageRecord& record);
};

}  // namespace testing_support
