#include "fake_services.h"

#include <QFile>
#include <QTextStream>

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
    const MessageRecord record{text, title.isEmpty() ? QStringLiteral("信息：") : title, icon, buttons};
    messages.append(record);
    if (onMessage)
        onMessage(record);
    if (!answers.isEmpty())
        return answers.dequeue();
    return buttons == ui::Buttons::YesNo ? ui::Answer::Yes : ui::Answer::Ok;
}

void FakeServices::exitProgram(int code)
{
    exits.append(code);
    if (!exitReportFile.isEmpty()) {
        QFile report(exitReportFile);
        if (report.open(QIODevice::WriteOnly)) {
            QTextStream out(&report);
            for (const MessageRecord& m : messages)
                out << "message\t" << m.title << '\t' << QString(m.text).replace(QLatin1Char('\n'), QLatin1String("\\n"))
                    << '\n';
            for (const QString& sound : sounds)
                out << "sound\t" << sound << '\n';
            out << "exit\t" << code << '\n';
        }
        report.close();
        ::_exit(code);
    }
    throw ProgramExit(code);
}

int FakeServices::randomBetween(int low, int high)
{
    if (randomAnswers.isEmpty())
        return low;
    return qBound(low, randomAnswers.dequeue(), high);
}

QString FakeServices::openFileName(QWidget*, const QString& title, const QString& folder, const QString& filter)
{
    dialogTitles.append(title);
    dialogFolders.append(folder);
    dialogFilters.append(filter);
    return fileAnswers.isEmpty() ? QString() : fileAnswers.dequeue();
}

QString FakeServices::saveFileName(QWidget*, const QString& title, const QString& folder, const QString& filter)
{
    dialogTitles.append(title);
    dialogFolders.append(folder);
    dialogFilters.append(filter);
    return fileAnswers.isEmpty() ? QString() : fileAnswers.dequeue();
}

QString FakeServices::existingFolder(QWidget*, const QString& title, const QString& folder)
{
    dialogTitles.append(title);
    dialogFolders.append(folder);
    dialogFilters.append(QString());
    return fileAnswers.isEmpty() ? QString() : fileAnswers.dequeue();
}

}  // namespace testing_support
