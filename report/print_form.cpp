#include "print_form.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QThreadPool>
#include <QWindow>

#include "library_application.h"
#include "report_lifetime.h"
#include "seams.h"
#include "whole_file.h"
#include "ui/app_setup.h"
#include "ui/controls.h"
#include "ui/presentation.h"
#include "ui/services.h"

namespace report {
namespace {

// The window is laid out in design units for a font whose average character
// is 10 x 21 pixels and scales itself to the font it runs with.  Its text is
// large for doctors who see poorly.
constexpr int kFontPixels = 28;
constexpr double kDesignCharWidth = 10;
constexpr double kDesignCharHeight = 21;
constexpr int kClientWidth = 570;
constexpr int kClientHeight = 209;

enum class Kind { Label, DropDown, Button };

struct ControlDesign {
    const char* name;
    Kind kind;
    const char* text;
    int left, top, width, height;
};

const ControlDesign kControls[] = {
    {"label1", Kind::Label, "打印机", 45, 44, 58, 21},
    {"printerComboBox", Kind::DropDown, "", 147, 41, 352, 29},
    {"printReportButton", Kind::Button, "打印(&P)", 45, 124, 79, 49},
    {"exportDocxButton", Kind::Button, "导出Docx(&D)", 149, 124, 110, 49},
    {"exportPdfButton", Kind::Button, "导出PDF(&F)", 285, 124, 107, 49},
    {"btnClose", Kind::Button, "关闭(&C)", 422, 124, 77, 49},
};

}  // namespace

QString file_name_part(const QString& patientName)
{
    QString part = patientName;
    bool leading = true;
    for (QChar& c : part) {
        const bool dot = c == QLatin1Char('.');
        if ((leading && dot) || c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20
            || c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
        leading = leading && dot;
    }
    return part;
}

// Counts one loop of the window's own while it waits; a close asked for
// meanwhile is done from the event loop once no such loop waits any more.
class PrintForm::OwnLoop {
public:
    explicit OwnLoop(PrintForm* form) : form_(form) { ++form_->ownLoops_; }
    ~OwnLoop()
    {
        if (--form_->ownLoops_ == 0 && form_->closeWanted_) {
            form_->closeWanted_ = false;
            QMetaObject::invokeMethod(form_, &QWidget::close, Qt::QueuedConnection);
        }
    }
    OwnLoop(const OwnLoop&) = delete;
    OwnLoop& operator=(const OwnLoop&) = delete;

private:
    PrintForm* form_;
};

ui::Answer PrintForm::ownBox(const QString& text, const QString& title, ui::Icon icon, ui::Buttons buttons)
{
    const OwnLoop loop(this);
    return ui::message_box(this, text, title, icon, buttons);
}

QString PrintForm::ownSaveDialog(const QString& proposed, const QString& filter)
{
    const OwnLoop loop(this);
    return ui::services().saveFileName(this, QString(), proposed, filter);
}

void DeleteTmpFile(const QString& path)
{
    if (!path.isEmpty())
        QFile::remove(path);
}

PrintForm::PrintForm(const ReportTexts& texts, const ReportFiles& files)
{
    defaultFileName = QString();
    InitializeComponent();
    fillPrinterList();
    docxTempPath = files.docxPath;
    pdfTempPath = files.pdfPath;
    defaultFileName = file_name_part(texts.patientName) + QLatin1Char('_')
                      + ui::services().now().toString(QStringLiteral("yyyy-MM-dd-HH-mm-ss"));
}

void PrintForm::InitializeComponent()
{
    ui::mark_own_window(this);
    setObjectName(QStringLiteral("PrintForm"));
    setWindowTitle(QStringLiteral("打印病例"));
    setAttribute(Qt::WA_DeleteOnClose);
    // A report left open must not keep the host running once the host's
    // own last window has closed.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFont(ui::font(QStringLiteral("微软雅黑"), kFontPixels));

    // The average character as the toolkit measures it: the mean advance of
    // the Latin letters, and the line height.
    const QFontMetricsF metrics(font());
    const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    const double sx = metrics.horizontalAdvance(letters) / letters.size() / kDesignCharWidth;
    const double sy = metrics.height() / kDesignCharHeight;
    const auto scaled = [sx, sy](int left, int top, int width, int height) {
        return QRect(qRound(left * sx), qRound(top * sy), qRound(width * sx), qRound(height * sy));
    };

    for (const ControlDesign& design : kControls) {
        QWidget* control = nullptr;
        const QString text = QString::fromUtf8(design.text);
        switch (design.kind) {
        case Kind::Label:
            control = label1 = new QLabel(text, this);
            break;
        case Kind::DropDown:
            // Read by its caption, with the printer as its value.
            ui::install_accessibility();
            control = printerComboBox = new QComboBox(this);
            printerComboBox->setEditable(false);
            printerComboBox->setAccessibleName(QStringLiteral("打印机"));
            break;
        case Kind::Button: {
            auto* button = new QPushButton(text, this);
            // Enter on the focused button presses it.
            button->setAutoDefault(true);
            control = button;
            break;
        }
        }
        control->setObjectName(QString::fromLatin1(design.name));
        control->setGeometry(scaled(design.left, design.top, design.width, design.height));
    }
    printReportButton = findChild<QPushButton*>(QStringLiteral("printReportButton"));
    exportDocxButton = findChild<QPushButton*>(QStringLiteral("exportDocxButton"));
    exportPdfButton = findChild<QPushButton*>(QStringLiteral("exportPdfButton"));
    btnClose = findChild<QPushButton*>(QStringLiteral("btnClose"));
    label1->adjustSize();  // the label takes the size of its text
    label1->setBuddy(printerComboBox);

    setTabOrder(printerComboBox, printReportButton);
    setTabOrder(printReportButton, exportDocxButton);
    setTabOrder(exportDocxButton, exportPdfButton);
    setTabOrder(exportPdfButton, btnClose);

    connect(printReportButton, &QPushButton::clicked, this, &PrintForm::printReportButton_Click);
    connect(exportDocxButton, &QPushButton::clicked, this, &PrintForm::exportDocxButton_Click);
    connect(exportPdfButton, &QPushButton::clicked, this, &PrintForm::exportPdfButton_Click);
    connect(btnClose, &QPushButton::clicked, this, &PrintForm::btnClose_Click);

    resize(scaled(0, 0, kClientWidth, kClientHeight).size());
}

void PrintForm::fillPrinterList()
{
    // The list is asked for on the pool: a print service that hangs must
    // not hold up this thread, which may be the host's.  It comes back to
    // this window's thread.
    printerComboBox->setPlaceholderText(QStringLiteral("正在读取打印机列表…"));
    const QPointer<PrintForm> self(this);
    QThreadPool::globalInstance()->start([self] {
        const InstalledPrinters printers = seams::installed_printers();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, printers] {
                if (self)
                    self->printerListArrived(printers);
            },
            Qt::QueuedConnection);
    });
}

void PrintForm::printerListArrived(const InstalledPrinters& printers)
{
    printerListReady_ = true;
    printerListError_ = printers.error;
    // Without a placeholder the list shows its first item as chosen.
    printerComboBox->setPlaceholderText(printers.error);
    printerComboBox->addItems(printers.names);
    if (printerComboBox->count() == 0)
        return;
    const int index = printerComboBox->findText(printers.defaultName, Qt::MatchExactly);
    printerComboBox->setCurrentIndex(index >= 0 && !printers.defaultName.isEmpty() ? index : 0);
}

void PrintForm::printReportButton_Click()
{
    if (heldByOwnLoop())
        return;
    if (!printerListReady_) {
        ownBox(QStringLiteral("正在读取打印机列表，请稍候再打印"), QStringLiteral("提示"), ui::Icon::Information);
        return;
    }
    if (printerComboBox->currentIndex() < 0) {
        // The list could not be read: the reason, as the print service gave it.
        ownBox(printerListError_.isEmpty() ? QStringLiteral("没有打印机")
                                           : QStringLiteral("没有打印机：") + printerListError_,
               QStringLiteral("错误"), ui::Icon::Information);
        return;
    }
    const QString printerName = printerComboBox->currentText();

    setEnabled(false);
    setWindowTitle(QStringLiteral("正在打印病例..."));
    printing_ = true;
    stop_ = PrintStop();

    // PrintOnWorker: the worker touches only its two texts and the stop;
    // the outcome comes back to this window's thread.
    const QPointer<PrintForm> self(this);
    const QString pdfPath = pdfTempPath;
    const PrintStop stop = stop_;
    QThreadPool::globalInstance()->start([self, pdfPath, printerName, stop] {
        const PrintResult result = seams::print(pdfPath, printerName, stop);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, result] {
                if (self)
                    self->printFinished(result);
            },
            Qt::QueuedConnection);
    });
}

void PrintForm::printFinished(const PrintResult& result)
{
    // Closed meanwhile: the doctor stopped waiting, nothing more to say.
    if (!printing_)
        return;
    printing_ = false;
    if (result.ok) {
        close();
        return;
    }
    // A job that may still come out, or that its queue holds until it is
    // released there, is no failure: printing again could give a second
    // copy.
    if (result.held)
        ownBox(QStringLiteral("已送到打印队列：") + result.message, QStringLiteral("提示"), ui::Icon::Information);
    else if (result.unknown)
        ownBox(QStringLiteral("打印结果未知：") + result.message, QStringLiteral("提示"), ui::Icon::Warning);
    else
        ownBox(QStringLiteral("打印失败：") + result.message, QStringLiteral("错误"), ui::Icon::Error);
    setEnabled(true);
    setWindowTitle(QStringLiteral("打印"));
}

void PrintForm::exportDocxButton_Click()
{
    exportCopy(QStringLiteral("Word 文档 (*.docx)"), QStringLiteral("docx"), docxTempPath);
}

void PrintForm::exportPdfButton_Click()
{
    exportCopy(QStringLiteral("PDF 文档 (*.pdf)"), QStringLiteral("pdf"), pdfTempPath);
}

void PrintForm::exportCopy(const QString& filter, const QString& extension, const QString& source)
{
    if (heldByOwnLoop())
        return;
    // No folder of its own: the dialog starts where the platform starts one,
    // in the user's documents, not in the program's folder.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString proposed = documents.isEmpty() ? defaultFileName : documents + QLatin1Char('/') + defaultFileName;
    QString target = ownSaveDialog(proposed, filter);
    if (target.isEmpty())
        return;
    // The format's extension is added unless the name ends with it already:
    // a name with a dot ("J.Smith_...") or another extension would
    // otherwise hide what the file is.  Replacing a file is confirmed first.
    if (!target.endsWith(QLatin1Char('.') + extension, Qt::CaseInsensitive)) {
        target += QLatin1Char('.') + extension;
        if (QFileInfo::exists(target)
            && ownBox(QStringLiteral("%1 已存在。\n要替换它吗？").arg(QFileInfo(target).fileName()),
                      QStringLiteral("确认另存为"), ui::Icon::Warning, ui::Buttons::YesNo)
                   != ui::Answer::Yes)
            return;
    }
    QString error;
    if (!copy_whole_file(source, target, &error)) {
        ownBox(QStringLiteral("导出失败：") + error, QStringLiteral("错误"), ui::Icon::Error);
        return;
    }
    ownBox(QStringLiteral("保存成功"), QStringLiteral("提示"), ui::Icon::Information);
}

void PrintForm::btnClose_Click()
{
    if (heldByOwnLoop())
        return;
    close();
}

// The window lives beside the host's windows, as on a thread of its own:
// a modal window of the host holds up the host, not this window.  While one
// is up, this window is made a transient child of it, which a modal window
// does not block, and it is on its own again once that window goes.
void PrintForm::stepOutOfHostModality()
{
    QWindow* own = windowHandle();
    QWindow* modal = QGuiApplication::modalWindow();
    if (!own || !modal || modal == own)
        return;
    // A dialog of this window's own rightly holds it up.
    for (QWindow* w = modal; w; w = w->parent(QWindow::IncludeTransients))
        if (w == own)
            return;
    connect(modal, &QWindow::visibleChanged, this, &PrintForm::hostModalShown, Qt::UniqueConnection);
    own->setTransientParent(modal);
}

void PrintForm::hostModalShown(bool visible)
{
    auto* modal = qobject_cast<QWindow*>(sender());
    if (visible || !modal)
        return;
    disconnect(modal, &QWindow::visibleChanged, this, &PrintForm::hostModalShown);
    // Held up again if another modal window of the host is still up: then
    // the window steps out of that one's way.
    if (QWindow* own = windowHandle(); own && own->transientParent() == modal)
        own->setTransientParent(nullptr);
}

bool PrintForm::event(QEvent* event)
{
    if (event->type() == QEvent::WindowBlocked)
        stepOutOfHostModality();
    // While it prints the window takes no input but Esc, which stops
    // waiting as closing the window does.  (A disabled window would drop
    // the key.)
    if (printing_ && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        event->accept();
        close();
        return true;
    }
    return QWidget::event(event);
}

void PrintForm::closeEvent(QCloseEvent* event)
{
    // Destroyed now, the window would take its waiting box or dialog with
    // it from under that loop.
    if (heldByOwnLoop()) {
        closeWanted_ = true;
        event->ignore();
        return;
    }
    // The doctor may always stop waiting for a print: its job is taken
    // back, and nothing comes of it any more.
    if (printing_) {
        stop_.request();
        printing_ = false;
    }
    DeleteTmpFile(docxTempPath);
    DeleteTmpFile(pdfTempPath);
    event->accept();
}

PrintForm* show_print_window(const ReportTexts& texts, const ReportFiles& files)
{
    // Built while the host was quitting: nobody is there to see it.
    if (lifetime::abandoned()) {
        DeleteTmpFile(files.docxPath);
        DeleteTmpFile(files.pdfPath);
        return nullptr;
    }
    if (!files.built()) {
        // A box of no window: it blocks none of the host's.
        ui::message_box(nullptr, QStringLiteral("创建打印错误"), QStringLiteral("错误"), ui::Icon::Information);
        return nullptr;
    }
    auto* form = new PrintForm(texts, files);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = form->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        form->move(frame.topLeft());
    }
    form->show();
    if (library_application::is_own(qobject_cast<QApplication*>(QCoreApplication::instance()))) {
        library_application::renew_exit_hook();
        // Drawing the window the first time makes more of the toolkit's
        // process-wide parts; the hook goes before them too.
        library_application::renew_exit_hook_after_first_paint(form);
    }
    return form;
}

}  // namespace report
