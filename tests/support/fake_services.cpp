/*
 * Records every call the program makes to the desktop services and answers each one from queues
 * and fields that a test fills beforehand. The constructor installs the object through
 * ui::setServices and the destructor passes null, so the services reach it only while it is alive.
 * Both kinds of message box pass through answer(), which logs the box, runs onMessage and takes
 * the next scripted answer or a default. The three file dialogs add one entry to each of three
 * parallel lists per call and take their result from fileAnswers. exitProgram either writes a
 * report and ends the process, or throws ProgramExit.
 */
#include "fake_services.h"

#include <QFile>
#include <QTextStream>
#include <QThread>

#include <unistd.h>

namespace testing_support {

FakeServices::FakeServices()
{
    ui::setServices(this);
}

FakeServices::~FakeServices()
{
    ui::setServices(nullptr);
}

ui::Answer FakeServices::messageBox(const QString& text, const QString& title, ui::Icon icon, ui::Buttons buttons)
{
    // An empty title is recorded as a fixed default title, so a test compares against that text
    // and never against an empty string.
    return answer(MessageRecord{text, title.isEmpty() ? QStringLiteral("信息：") : title, icon, buttons});
}

ui::Answer FakeServices::ownedMessageBox(QWidget* owner, const QString& text, const QString& title, ui::Icon icon,
                                         ui::Buttons buttons)
{
    // The owner is held in a QPointer, which becomes null if that window is destroyed before the
    // test reads the record.
    return answer(MessageRecord{text, title.isEmpty() ? QStringLiteral("信息：") : title, icon, buttons, true, owner});
}

ui::Answer FakeServices::answer(const MessageRecord& record)
{
    // The record is stored before onMessage runs, so the callback already finds it in messages.
    messages.append(record);
    if (onMessage)
        onMessage(record);
    // Scripted answers are used in order. After answerNext(No), the first box returns No and a
    // second Yes/No box falls back to Yes.
    if (!answers.isEmpty())
        return answers.dequeue();
    return record.buttons == ui::Buttons::YesNo ? ui::Answer::Yes : ui::Answer::Ok;
}

void FakeServices::exitProgram(int code)
{
    exits.append(code);
    if (!exitReportFile.isEmpty()) {
        QFile report(exitReportFile);
        if (report.open(QIODevice::WriteOnly)) {
            QTextStream out(&report);
            // Newlines in a text are written as a backslash and n, so each message stays on one
            // tab-separated line.
            for (const MessageRecord& m : messages)
                out << "message\t" << m.title << '\t' << QString(m.text).replace(QLatin1Char('\n'), QLatin1String("\\n"))
                    << '\n';
            for (const QString& sound : sounds)
                out << "sound\t" << sound << '\n';
            out << "exit\t" << code << '\n';
        }
        // The stream was flushed when it went out of scope, and the file is closed before _exit,
        // which ends the process without running destructors.
        report.close();
        ::_exit(code);
    }
    // An exception must not unwind through an event loop (a modal window's,
    // a message box's): Qt cannot pass it on, and the test would end at
    // random.  Such a case belongs in a child process with exitReportFile.
    if (QThread::currentThread()->loopLevel() > 0)
        qFatal("the exit command came from inside an event loop: run this case in a child process "
               "with FakeServices::exitReportFile set");
    // Throwing stops the caller's later statements; the code is already in exits for the test to
    // check.
    throw ProgramExit(code);
}

int FakeServices::randomBetween(int low, int high)
{
    if (randomAnswers.isEmpty())
        return low;
    // Queued values are clamped to the range: randomBetween(3, 9) with 12 queued returns 9.
    return qBound(low, randomAnswers.dequeue(), high);
}

QString FakeServices::openFileName(QWidget*, const QString& title, const QString& folder, const QString& filter)
{
    // The title, folder and filter lists grow together, so one index names one dialog.
    dialogTitles.append(title);
    dialogFolders.append(folder);
    dialogFilters.append(filter);
    return fileAnswers.isEmpty() ? QString() : fileAnswers.dequeue();
}

QString FakeServices::saveFileName(QWidget* parent, const QString& title, const QString& folder, const QString& filter)
{
    dialogTitles.append(title);
    dialogFolders.append(folder);
    dialogFilters.append(filter);
    // A set saveDialog replaces the queue for save dialogs only, and leaves fileAnswers untouched.
    if (saveDialog)
        return saveDialog(parent, title, folder, filter);
    return fileAnswers.isEmpty() ? QString() : fileAnswers.dequeue();
}

QString FakeServices::existingFolder(QWidget*, const QString& title, const QString& folder)
{
    dialogTitles.append(title);
    dialogFolders.append(folder);
    // The folder dialog has no filter; an empty entry keeps the three lists the same length.
    dialogFilters.append(QString());
    return fileAnswers.isEmpty() ? QString() : fileAnswers.dequeue();
}

}  // namespace testing_support
