#pragma once
// The services a window needs of the desktop that a test cannot answer by
// looking at widgets: message boxes, file dialogs, sound, opening a document
// or address with its default handler, starting a program, the exit command,
// the clock and the random number.  Production code asks services(); tests
// install a recording fake (tests/support/fake_services.h) that answers from
// a script.
#include <QDateTime>
#include <QString>

class QWidget;

namespace ui {

enum class Icon { None, Information, Warning, Error, Question };
enum class Buttons { Ok, OkCancel, YesNo };
enum class Answer { Ok, Cancel, Yes, No };

class Services {
public:
    virtual ~Services() = default;

    // Application-modal and raised, with no owner window.  An empty title
    // becomes "信息：".  The buttons read 确定, 取消, 是, 否.
    virtual Answer messageBox(const QString& text, const QString& title, Icon icon, Buttons buttons) = 0;

    // A box that belongs to one window: modal to that window only, so that
    // the program's other windows stay usable meanwhile; with no owner it
    // blocks no window.  The call still returns only once the box is
    // answered, and closing the box never ends the program.  For windows
    // that live beside their host's (a library's windows).
    virtual Answer ownedMessageBox(QWidget* owner, const QString& text, const QString& title, Icon icon,
                                   Buttons buttons)
    {
        (void)owner;
        return messageBox(text, title, icon, buttons);
    }

    // Plays a WAV file once without waiting; a sound that cannot be played
    // is ignored.
    virtual void playSound(const QString& file) = 0;

    // Opens a folder, a document or a web address with its default handler.
    virtual bool shellOpen(const QString& target) = 0;

    // Starts the program file as a new process with no arguments, in the
    // current working directory, and does not wait for it.
    virtual bool startProgram(const QString& programFile) = 0;

    // The exit command: the process ends at once with the code; routines
    // registered with atexit run, no window handler does.
    [[noreturn]] virtual void exitProgram(int code) = 0;

    virtual QDateTime now() = 0;
    virtual quint64 tickCount() = 0;  // milliseconds since the system started
    virtual void seedRandom(quint32 seed) = 0;
    virtual int randomBetween(int low, int high) = 0;  // both ends included

    // File dialogs; an empty result means the user cancelled.
    virtual QString openFileName(QWidget* parent, const QString& title, const QString& folder, const QString& filter) = 0;
    virtual QString saveFileName(QWidget* parent, const QString& title, const QString& folder, const QString& filter) = 0;
    virtual QString existingFolder(QWidget* parent, const QString& title, const QString& folder) = 0;
};

Services& services();

// Installs other services (a test's fake); nullptr restores the desktop's.
void setServices(Services* replacement);

// The desktop's own services, for a fake that passes some calls through.
Services& desktopServices();

// The exit command through the installed services; never returns.
[[noreturn]] void exit_program(int code);

// Shorthand for the common message box calls.
Answer message_box(const QString& text, const QString& title = {}, Icon icon = Icon::None,
                   Buttons buttons = Buttons::Ok);
// The same, as a box of the owner's window (see ownedMessageBox).
Answer message_box(QWidget* owner, const QString& text, const QString& title = {}, Icon icon = Icon::None,
                   Buttons buttons = Buttons::Ok);

}  // namespace ui
