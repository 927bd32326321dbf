#include "services.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QDesktopServices>
#include <QLineEdit>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QSoundEffect>
#include <QStyle>
#include <QUrl>

#include <cstdlib>
#include <memory>
#include <utility>
#include <random>
#include <time.h>

#include "app_setup.h"
#include "one_line.h"
#include "presentation.h"
#include "screen_reader.h"

namespace ui {
namespace {

// The kind of each entry a file dialog lists, in Chinese as the rest of the
// program: the toolkit names a folder "Folder" and a file by an English
// description, and a translation of its own would change every dialog of a
// host that loads a library.  Asked from the dialog's own reading thread.
class ChineseFileTypes final : public QFileIconProvider {
public:
    QString type(const QFileInfo& info) const override
    {
        if (info.isDir())
            return info.isRoot() ? QStringLiteral("驱动器") : QStringLiteral("文件夹");
        if (info.isFile()) {
            const QString suffix = info.suffix();
            return suffix.isEmpty() ? QStringLiteral("文件") : suffix.toUpper() + QStringLiteral(" 文件");
        }
        if (info.isSymLink())
            return QStringLiteral("快捷方式");
        return QStringLiteral("未知");
    }
};

// The toolkit's own file dialog, the same on every desktop, made for a
// screen reader: its two drop-downs are named (the toolkit reads them by
// their item alone), the row a file list stands on is heard when the list
// gets the focus, the file-name box is read whole and takes a pasted name
// without its line breaks, and the kinds of the entries are Chinese.
QString askForFile(QWidget* parent, const QString& title, const QString& folder, const QString& filter,
                   QFileDialog::FileMode mode, QFileDialog::AcceptMode accept)
{
    ChineseFileTypes types;  // outlives the dialog and its reading thread
    QFileDialog dialog(parent, title, folder, filter);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setIconProvider(&types);
    dialog.setFileMode(mode);
    dialog.setAcceptMode(accept);
    if (mode == QFileDialog::Directory)
        dialog.setOption(QFileDialog::ShowDirsOnly);
    if (auto* folders = dialog.findChild<QComboBox*>(QStringLiteral("lookInCombo")))
        folders->setAccessibleName(QStringLiteral("查找范围"));
    if (auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
        types->setAccessibleName(QStringLiteral("文件类型"));
    if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        report_editable_state(name);
        keep_on_one_line(name);
    }
    for (const char* viewName : {"listView", "treeView", "sidebar"}) {
        if (auto* view = dialog.findChild<QAbstractItemView*>(QLatin1String(viewName)))
            tell_current_item_after_focus(view);
    }
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles().value(0);
}

QMessageBox::Icon toQt(Icon icon)
{
    switch (icon) {
    case Icon::Information: return QMessageBox::Information;
    case Icon::Warning: return QMessageBox::Warning;
    case Icon::Error: return QMessageBox::Critical;
    case Icon::Question: return QMessageBox::Question;
    case Icon::None: break;
    }
    return QMessageBox::NoIcon;
}

// A Yes/No question has no way out but its two buttons: Esc and the close
// box do nothing, so a stray key never answers it.
class MessageBox final : public QMessageBox {
public:
    using QMessageBox::QMessageBox;
    bool mustAnswer = false;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (mustAnswer && event->key() == Qt::Key_Escape) {
            event->accept();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent* event) override
    {
        if (mustAnswer && clickedButton() == nullptr) {
            event->ignore();
            return;
        }
        QMessageBox::closeEvent(event);
    }
};

class DesktopServices final : public Services {
public:
    Answer messageBox(const QString& text, const QString& title, Icon icon, Buttons buttons) override
    {
        return show(nullptr, Qt::ApplicationModal, text, title, icon, buttons);
    }

    Answer ownedMessageBox(QWidget* owner, const QString& text, const QString& title, Icon icon,
                           Buttons buttons) override
    {
        return show(owner ? owner->window() : nullptr, owner ? Qt::WindowModal : Qt::NonModal, text, title, icon,
                    buttons);
    }

    void playSound(const QString& file) override
    {
        if (!qApp || !QFileInfo(file).isFile())
            return;
        auto* effect = new QSoundEffect(qApp);
        QObject::connect(effect, &QSoundEffect::playingChanged, effect, [effect] {
            if (!effect->isPlaying())
                effect->deleteLater();
        });
        QObject::connect(effect, &QSoundEffect::statusChanged, effect, [effect] {
            if (effect->status() == QSoundEffect::Error)
                effect->deleteLater();
        });
        effect->setSource(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()));
        effect->play();
    }

    bool shellOpen(const QString& target) override
    {
        const QUrl url = target.contains(QStringLiteral("://"))
            ? QUrl(target)
            : QUrl::fromLocalFile(QFileInfo(target).absoluteFilePath());
        return QDesktopServices::openUrl(url);
    }

    bool startProgram(const QString& programFile) override
    {
        // A bare file name means the working directory, not the search path.
        const QString path = QDir::current().absoluteFilePath(programFile);
        return QProcess::startDetached(path, {}, QString());
    }

    [[noreturn]] void exitProgram(int code) override
    {
        std::exit(code);
    }

    QDateTime now() override { return QDateTime::currentDateTime(); }

    quint64 tickCount() override
    {
        // Counted from the system's start, not from this process's: the
        // random seed of start-up is taken from it and must differ between
        // starts.  CLOCK_BOOTTIME goes on counting while the machine sleeps.
        timespec now{};
        if (::clock_gettime(CLOCK_BOOTTIME, &now) != 0)
            return 0;
        return quint64(now.tv_sec) * 1000u + quint64(now.tv_nsec) / 1000000u;
    }

    void seedRandom(quint32 seed) override { engine_.seed(seed); }

    int randomBetween(int low, int high) override
    {
        return std::uniform_int_distribution<int>(low, high)(engine_);
    }

    QString openFileName(QWidget* parent, const QString& title, const QString& folder, const QString& filter) override
    {
        return askForFile(parent, title, folder, filter, QFileDialog::ExistingFile, QFileDialog::AcceptOpen);
    }

    QString saveFileName(QWidget* parent, const QString& title, const QString& folder, const QString& filter) override
    {
        return askForFile(parent, title, folder, filter, QFileDialog::AnyFile, QFileDialog::AcceptSave);
    }

    QString existingFolder(QWidget* parent, const QString& title, const QString& folder) override
    {
        return askForFile(parent, title, folder, QString(), QFileDialog::Directory, QFileDialog::AcceptOpen);
    }

private:
    static Answer show(QWidget* owner, Qt::WindowModality modality, const QString& text, const QString& title,
                       Icon icon, Buttons buttons)
    {
        // A library's box has the programs' look of its own; made before
        // the box, the style outlives it.
        std::unique_ptr<QStyle> style;
        MessageBox box(toQt(icon), title.isEmpty() ? QStringLiteral("信息：") : title, text, QMessageBox::NoButton,
                       owner);
        box.mustAnswer = buttons == Buttons::YesNo;
        switch (buttons) {
        case Buttons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
        case Buttons::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
        case Buttons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
        }
        // Written out rather than left to an installed translation, which a
        // library's host need not have.
        const std::pair<QMessageBox::StandardButton, QString> texts[] = {
            {QMessageBox::Ok, QStringLiteral("确定")},
            {QMessageBox::Cancel, QStringLiteral("取消")},
            {QMessageBox::Yes, QStringLiteral("是")},
            {QMessageBox::No, QStringLiteral("否")}};
        for (const auto& [which, caption] : texts)
            if (QAbstractButton* button = box.button(which))
                button->setText(caption);
        if (presents_own_windows_only()) {
            style = make_program_style();
            use_program_look(&box, style.get());
        }
        QFont font = box.font();
        font.setPixelSize(28);  // as large as the windows' own text
        box.setFont(font);
        int result = 0;
        if (modality == Qt::ApplicationModal) {
            box.setWindowModality(Qt::ApplicationModal);
            box.show();
            box.raise();
            box.activateWindow();
            result = box.exec();
        } else {
            // A box of a window that lives beside its host's: answering it
            // is no reason for the host to quit.
            box.setAttribute(Qt::WA_QuitOnClose, false);
            box.setWindowModality(modality);
            QEventLoop wait;
            QObject::connect(&box, &QDialog::finished, &wait, &QEventLoop::quit);
            box.show();
            box.raise();
            box.activateWindow();
            wait.exec();
            result = box.result();
        }
        switch (result) {
        case QMessageBox::Cancel: return Answer::Cancel;
        case QMessageBox::Yes: return Answer::Yes;
        case QMessageBox::No: return Answer::No;
        default: break;
        }
        // Closing an OK/Cancel box by Esc or its close box counts as Cancel.
        if (box.clickedButton() == nullptr && buttons == Buttons::OkCancel)
            return Answer::Cancel;
        return Answer::Ok;
    }

    std::mt19937 engine_{std::random_device{}()};
};

Services* g_current = nullptr;

}  // namespace

Services& desktopServices()
{
    static DesktopServices desktop;
    return desktop;
}

Services& services()
{
    return g_current ? *g_current : desktopServices();
}

void setServices(Services* replacement)
{
    g_current = replacement;
}

void exit_program(int code)
{
    services().exitProgram(code);
    std::abort();  // an exit command that returned would run on into broken state
}

Answer message_box(const QString& text, const QString& title, Icon icon, Buttons buttons)
{
    return services().messageBox(text, title, icon, buttons);
}

Answer message_box(QWidget* owner, const QString& text, const QString& title, Icon icon, Buttons buttons)
{
    return services().ownedMessageBox(owner, text, title, icon, buttons);
}

}  // namespace ui
