// The print window: its controls, the printer list, printing with its busy
// state, success and failure, the two exports, and its temporary files.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSemaphore>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>
#include <QThread>
#include <QTemporaryDir>
#include <QAccessible>
#include <QStandardPaths>
#include <QtTest>
#include <QDirIterator>
#include <QScopeGuard>
#include <QAccessibleActionInterface>
#include <QFileDialog>

#include <atomic>
#include <memory>

#include "fake_services.h"
#include "ui/services.h"
#include "print_form.h"
#include "report_printer.h"
#include "report_test_support.h"
#include "seams.h"

using namespace report;
using testing_support::FakeServices;

namespace {

// An unreadable file and an empty one both give an empty array, so tests that compare two files
// also check that one of them is not empty.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only when the file opened and every byte was written.
bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}


// A click as the user makes it: through the window system, where a window
// that a modal window blocks drops it.
void clickAsUser(QWidget* widget)
{
    // A mouse event sent to the QWindow goes through the window system's path, so a modal window
    // that blocks the target drops it; a click sent to the widget itself would bypass that
    // blocking.
    QWindow* window = widget->window()->windowHandle();
    // The widget's centre is mapped into its top-level window's coordinates, which is where the
    // QWindow expects the position.
    QTest::mouseClick(window, Qt::LeftButton, {}, widget->mapTo(widget->window(), widget->rect().center()));
}

// The first visible box among the top-level widgets; the callers expect only one box to be on
// screen at a time.
QMessageBox* visibleBox()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            return box;
    return nullptr;
}

// Runs `look` once a message box shows, from inside the box's own wait.
void whenBoxShows(const std::function<void(QMessageBox*)>& look)
{
    // The timer is parented to the application object so that it outlives the caller's stack
    // frame, and it fires inside the nested event loop that a box's exec runs.
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, [poll, look] {
        QMessageBox* box = visibleBox();
        if (!box)
            return;
        // Stopped before look runs, because look may spin the event loop itself, and a second
        // timeout would otherwise call look again for the same box.
        poll->stop();
        poll->deleteLater();
        look(box);
    });
    poll->start(10);
}

// Runs `act` once a dialog or box of the window shows, from inside its own
// wait.
void whenItsDialogShows(const QPointer<PrintForm>& form, const std::function<void(QDialog*)>& act)
{
    // A QMessageBox is a QDialog too, so a box that the window owns matches as well as a dialog;
    // dialogs of other parents are skipped.
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, [poll, form, act] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(widget);
            // The form is a QPointer: once the window has been deleted, nothing matches and the
            // timer goes on polling.
            if (!dialog || !dialog->isVisible() || !form || dialog->parentWidget() != form)
                continue;
            poll->stop();
            poll->deleteLater();
            act(dialog);
            return;
        }
    });
    poll->start(10);
}

// The desktop's own save dialog, with its own wait, in place of the fake's.
QString desktopSaveDialog(QWidget* parent, const QString& title, const QString& folder, const QString& filter)
{
    // Goes through the real desktop services, so the dialog runs its own modal loop with the
    // window as parent, which lets the polls above find it.
    return ui::desktopServices().saveFileName(parent, title, folder, filter);
}

// A window of the host with a button that counts its clicks.
struct HostWindow {
    // The window is shown by the constructor, so the host exists as a real top-level window for
    // the whole test.
    QWidget window;
    QPushButton* button = new QPushButton(QStringLiteral("host"), &window);
    int clicks = 0;
    HostWindow()
    {
        window.setWindowTitle(QStringLiteral("host"));
        button->setGeometry(10, 10, 120, 40);
        // The lambda captures this, so the count lives in the HostWindow itself and can be read
        // after clicks routed through the window system.
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        window.resize(300, 100);
        window.show();
    }
};

}  // namespace

// Each test builds the report from the sample texts, opens the print window and watches it through
// two seams. The printer source returns printers_, and the print function logs each call and
// returns what printOutcome_ gives. Messages and save dialogs go through FakeServices, which a
// test can reset so that the desktop's own boxes show instead.
class TestPrintForm : public QObject {
    Q_OBJECT

private:
    QTemporaryDir temp_;
    // TMPDIR as it was before the suite, put back at its end.
    QByteArray savedTmpDir_;
    // Recreated for each test; reset to null by tests that need the desktop's real boxes and
    // dialogs.
    std::unique_ptr<FakeServices> fake_;
    // The names, the default and, as a third field, the service's reason when no list could be
    // read; the printer source seam returns it as it is at the moment the list is read.
    seams::PrinterList printers_;
    QStringList printCalls_;  // "pdf|printer" of every print, in order
    // Called from the print seam on the print's thread, so a test can make a print succeed, fail,
    // or block on semaphores.
    std::function<PrintResult()> printOutcome_;
    PrintStop lastStop_;  // the stop handed to the last print

    // Returns null when the report could not be built or the printer list did not arrive within
    // ten seconds. If the window vanished while waiting, the null pointer it now holds is what is
    // returned.
    QPointer<PrintForm> openForm(const ReportTexts& texts = report_test::sample_texts())
    {
        const ReportFiles files = ReportPrinter::CreateWordDocument(texts);
        if (!files.built())
            return nullptr;
        const QPointer<PrintForm> form = show_print_window(texts, files);
        // The printer list arrives after the window, from the pool.
        if (!QTest::qWaitFor([&] { return !form || form->printerListReady(); }, 10000))
            return nullptr;
        return form;
    }

    QString exportFolder() const { return temp_.filePath(QStringLiteral("saved")); }

private slots:
    // Pointing TMPDIR at the suite's own folder makes QDir::tempPath, and with it the library's
    // temporary reports, land where the tests can find and check them.
    void initTestCase()
    {
        QVERIFY(temp_.isValid());
        savedTmpDir_ = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(temp_.path()));
        // Exported copies are written here so that each test can list exactly what an export
        // created.
        QVERIFY(QDir().mkpath(exportFolder()));
    }

    void cleanupTestCase()
    {
        qputenv("TMPDIR", savedTmpDir_);
    }

    // A fresh fake, three printers with the middle one as default, and successful prints, unless a
    // test changes them.
    void init()
    {
        fake_ = std::make_unique<FakeServices>();
        printers_ = {{QStringLiteral("Office"), QStringLiteral("Ward-2"), QStringLiteral("Front desk")},
                     QStringLiteral("Ward-2")};
        printCalls_.clear();
        printOutcome_ = [] { return PrintResult{true, {}}; };
        seams::set_printer_source([this] { return printers_; });
        // Records "pdf|printer" and keeps the stop before asking printOutcome_, so a test can
        // check which file went to which printer and later see whether the window asked the print
        // to stop.
        seams::set_print_function([this](const QString& pdf, const QString& printer, const PrintStop& stop) {
            printCalls_.append(pdf + QLatin1Char('|') + printer);
            lastStop_ = stop;
            return printOutcome_();
        });
    }

    // Windows are closed first, and their deferred deletes delivered, before the seams and the
    // fake are dropped, so no window outlives the fake it reports through.
    void cleanup()
    {
        for (PrintForm* form : report_test::open_forms())
            form->close();
        // Closing hides a window at once, but its deletion can come later, hence the retrying
        // check followed by the explicit delivery of deferred deletes.
        QTRY_VERIFY(report_test::open_forms().isEmpty());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        seams::set_printer_source({});
        seams::set_print_function({});
        fake_.reset();
        // Only files are removed; the folder itself stays for the next test.
        for (const QString& name : QDir(exportFolder()).entryList(QDir::Files))
            QFile::remove(QDir(exportFolder()).filePath(name));
    }

    void windowAsDesigned()
    {
        const QPointer<PrintForm> form = openForm();
        QVERIFY(form);
        QVERIFY(form->isVisible());
        QCOMPARE(form->objectName(), QStringLiteral("PrintForm"));
        QCOMPARE(form->windowTitle(), QStringLiteral("打印病例"));
        QVERIFY(!form->parentWidget());
        QCOMPARE(form->windowModality(), Qt::NonModal);
        QVERIFY(form->windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(form->windowFlags() & Qt::WindowMaximizeButtonHint);
        QCOMPARE(form->label1->text(), QStringLiteral("打印机"));
        QVERIFY(!form->printerComboBox->isEditable());
        QCOMPARE(form->printerComboBox->accessibleName(), QStringLiteral("打印机"));
        // The accessible interface is what a screen reader sees, so its name and value must match
        // the visible label and the current choice.
        QAccessibleInterface* printer = QAccessible::queryAccessibleInterface(form->printerComboBox);
        QCOMPARE(printer->role(), QAccessible::ComboBox);
        QCOMPARE(printer->text(QAccessible::Name), QStringLiteral("打印机"));
        QCOMPARE(printer->text(QAccessible::Value), form->printerComboBox->currentText());

        struct Button {
            QPushButton* button;
            const char* name;
            QString text;
            Qt::Key key;
        };
        // Each caption marks its access key with '&', and the table pairs it with the key that Alt
        // must reach.
        const QList<Button> buttons = {
            {form->printReportButton, "printReportButton", QStringLiteral("打印(&P)"), Qt::Key_P},
            {form->exportDocxButton, "exportDocxButton", QStringLiteral("导出Docx(&D)"), Qt::Key_D},
            {form->exportPdfButton, "exportPdfButton", QStringLiteral("导出PDF(&F)"), Qt::Key_F},
            {form->btnClose, "btnClose", QStringLiteral("关闭(&C)"), Qt::Key_C},
        };
        const QRect client = form->rect();
        for (const Button& b : buttons) {
            QCOMPARE(b.button->objectName(), QString::fromLatin1(b.name));
            QCOMPARE(b.button->text(), b.text);
            // QKeySequence::mnemonic returns Alt plus the letter after the '&', which is the
            // shortcut Qt installs for the button.
            QCOMPARE(QKeySequence::mnemonic(b.button->text()), QKeySequence(Qt::ALT | b.key));
            QVERIFY2(client.contains(b.button->geometry()), b.name);
            // The whole caption is readable inside the button.
            QVERIFY2(b.button->fontMetrics().horizontalAdvance(b.button->text().remove(u'&')) < b.button->width(), b.name);
        }
        QVERIFY(client.contains(form->printerComboBox->geometry()));
        QVERIFY(client.contains(form->label1->geometry()));
        // The buttons stand side by side in a row, left to right.
        for (qsizetype i = 1; i < buttons.size(); ++i) {
            QCOMPARE(buttons[i].button->y(), buttons[0].button->y());
            // right() is the last pixel column inside a rectangle, so a strictly smaller value
            // means the buttons do not share any column.
            QVERIFY(buttons[i - 1].button->geometry().right() < buttons[i].button->x());
        }
        // Large text: well above the desktop's default.
        QVERIFY(form->font().pixelSize() >= 24);
        QVERIFY(form->printerComboBox->font().pixelSize() >= 24);

        // Tab order: the list, then the four buttons.
        QList<QWidget*> chain;
        // Walks the focus chain from the printer list, skipping widgets that take no Tab focus,
        // and collects the first five that do.
        QWidget* w = form->printerComboBox;
        for (int i = 0; i < 5; ++i, w = w->nextInFocusChain()) {
            while (!(w->focusPolicy() & Qt::TabFocus))
                w = w->nextInFocusChain();
            chain.append(w);
        }
        QCOMPARE(chain, (QList<QWidget*>{form->printerComboBox, form->printReportButton, form->exportDocxButton,
                                         form->exportPdfButton, form->btnClose}));
    }

    void printerList_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("defaultName");
        QTest::addColumn<int>("selected");
        // "C" is the third name, so its index is 2; a default that is missing or empty falls back
        // to the first printer, and an empty list leaves the combo box at -1.
        QTest::newRow("default listed") << QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}
                                        << QStringLiteral("C") << 2;
        QTest::newRow("default not listed") << QStringList{QStringLiteral("A"), QStringLiteral("B")}
                                            << QStringLiteral("Z") << 0;
        QTest::newRow("no default") << QStringList{QStringLiteral("A"), QStringLiteral("B")} << QString() << 0;
        QTest::newRow("no printer") << QStringList{} << QString() << -1;
    }

    void printerList()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, defaultName);
        QFETCH(int, selected);
        printers_ = {names, defaultName};
        const QPointer<PrintForm> form = openForm();
        QVERIFY(form);
        QStringList listed;
        for (int i = 0; i < form->printerComboBox->count(); ++i)
            listed.append(form->printerComboBox->itemText(i));
        // The names must appear in the order the source gave them, not sorted.
        QCOMPARE(listed, names);  // in the system's order
        QCOMPARE(form->printerComboBox->currentIndex(), selected);
    }

    void suggestedFileName()
    {
        // A fixed clock makes the proposed file name predictable.
        fake_->clock = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9));
        const QPointer<PrintForm> form = openForm();
        QVERIFY(form);
        // The expected name is the patient name, an underscore and the clock's fields joined by
        // hyphens with two digits each for month, day, hour, minute and second, so 14:07:09
        // becomes 14-07-09.
        QCOMPARE(form->defaultFileName, QStringLiteral("张三_2024-03-05-14-07-09"));
    }

    void printWithoutPrinterSaysSo()
    {
        // An empty PrinterList has no names, no default and no reason.
        printers_ = {};
        const QPointer<PrintForm> form = openForm();
        QVERIFY(form);
        QTest::mouseClick(form->printReportButton, Qt::LeftButton);
        // Checked straight after the click, with no waiting: the missing printer is reported in
        // the click's own handler, before any print is started.
        QCOMPARE(fake_->messages.size(), 1);
        QCOMPARE(fake_->messages[0].text, QStringLiteral("没有打印机"));
        QCOMPARE(fake_->messages[0].title, QStringLiteral("错误"));
        QCOMPARE(fake_->messages[0].icon, ui::Icon::Information);
        QVERIFY(printCalls_.isEmpty());
        QVERIFY(form->isEnabled());
        QCOMPARE(form->windowTitle(), QStringLiteral("打印病例"));
    }

    void printIsBusyThenClosesOnSuccess()
    {
        // started tells the test that the print has begun on the pool; proceed keeps that print
        // waiting until the test has looked at the busy window.
        QSemaphore started, proceed;
        printOutcome_ = [&] {
            started.release();
            proceed.acquire();
            return PrintResult{true, {}};
        };
        const QPointer<PrintForm> form = openForm();
        QVERIFY(form);
        // Index 2 is the third printer in the list set up by init.
        form->printerComboBox->setCurrentIndex(2);
        const QString docx = form->docxTempPath, pdf = form->pdfTempPath;
        QTest::mouseClick(form->printReportButton, Qt::LeftButton);
        QVERIFY(started.tryAcquire(1, 10000));

        // While the pool prints: disabled and the busy title.
        QVERIFY(!form->isEnabled());
        QCOMPARE(form->windowTitle(), QStringLiteral("正在打印病例..."));
        QVERIFY(QFile::exists(pdf));
        // The PDF that is printed is the window's own temporary PDF, sent to the printer chosen in
        // the list.
        QCOMPARE(printCalls_, QStringList{pdf + QStringLiteral("|Front desk")});
        QVERIFY(!lastStop_.requested());

        // Letting the print succeed makes the window close and delete itself, which the QPointer
        // shows by becoming null, together with both temporary files.
        proceed.release();
        QTRY_VERIFY(!form);
        QVERIFY(fake_->messages.isEmpty());
        QVERIFY(!QFile::exists(docx));
        QVERIFY(!QFile::exists(pdf));
    }

    // The doctor can always stop waiting for a print: closing the window
    // (its close box, Alt+F4) or Esc stops the print, which takes its job
    // back, and the window closes with its files; the print's late outcome
    // says nothing more.
    void closingWhilePrintingStopsThePrint_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("window closed") << false;
        QTest::newRow("Esc") << true;
    }

    void closingWhilePrintingStopsThePrint()
    {
        QFETCH(bool, escape);
        QSemaphore started, ended;
        std::atomic<bool> stopSeen{false};
        // The print spins until lastStop_ reports a stop, so the window can end only by asking the
        // print to stop.
        printOutcome_ = [&] {
            started.release();
            // A printer that never answers: only the stop ends the wait.
            while (!lastStop_.requested())
                QThread::yieldCurrentThread();
            stopSeen = true;
            ended.release();
            return PrintResult{false, QStringLiteral("打印作业已取消")};
        };
        const QPointer<PrintForm> form = openForm();
        QVERIFY(form);
        const QString docx = form->docxTempPath, pdf = form->pdfTempPath;
        QTest::mouseClick(form->printReportButton, Qt::LeftButton);
        QVERIFY(started.tryAcquire(1, 10000));
        QVERIFY(!form->isEnabled());

        // Esc and an ordinary close must take the same path.
        if (escape)
            QTest::keyClick(form, Qt::Key_Escape);
        else
            form->close();
        // The window is expected to be gone before the print has returned its cancellation, and
        // the print must then end within ten seconds.
        QTRY_VERIFY(!form);
        QVERIFY(ended.tryAcquire(1, 10000));
        QVERIFY(stopSeen);
        QVERIFY(!QFile::exists(docx));
        QVERIFY(!QFile::exists(pdf));
        // The print's own outcome arrives after the window has gone.
        QCoreApplication::processEvents();
        QVERIFY2(fake_->messages.isEmpty(), qPrintable(fake_->messages.value(0).text));
    }

    // Every box of the library belongs to its print window (or, with no
    // window, to none), so that it holds up no other window.
    void boxesBelongToTheirPrintWindow_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<QString>("message");
        QTest::newRow("no printer") << QStringLiteral("no printer") << QStringLiteral("没有打印机");
        QTest::newRow("print failed") << QStringLiteral("print failed") << QStringLiteral("打印失败：打印机缺纸");
        QTest::newRow("saved") << QStringLiteral("saved") << QStringLiteral("保存成功");
        QTest::newRow("build failed") << QStringLiteral("build failed") << QStringLiteral("创建打印错误");
    }

    void boxesBelongToTheirPrintWindow()
    {
        QFETCH(QString, trigger);
        QFETCH(QString, message);
        QPointer<PrintForm> form;
        if (trigger == QLatin1String("build failed")) {
            // An empty ReportFiles stands for a build that failed, so no window opens and the box
            // has no window to belong to.
            QVERIFY(!show_print_window(report_test::sample_texts(), ReportFiles{}));
        } else {
            if (trigger == QLatin1String("no printer"))
                printers_ = {};
            // "print failed" uses this outcome; with "no printer" the click is refused before any
            // print starts.
            printOutcome_ = [] { return PrintResult{false, QStringLiteral("打印机缺纸")}; };
            form = openForm();
            QVERIFY(form);
            if (trigger == QLatin1String("saved")) {
                // The fake dialog returns this path, so the PDF export succeeds and reports that
                // it saved.
                fake_->chooseNextFile(QDir(exportFolder()).filePath(QStringLiteral("copy.pdf")));
                QTest::mouseClick(form->exportPdfButton, Qt::LeftButton);
            } else {
                QTest::mouseClick(form->printReportButton, Qt::LeftButton);
            }
        }
        QTRY_COMPARE(fake_->messages.size(), 1);
        QCOMPARE(fake_->messages[0].text, message);
        QVERIFY(fake_->messages[0].owned);
        // For "build failed" no window exists, so the box must be marked as owned with a null
        // owner, that is, a box of no window.
        QCOMPARE(fake_->messages[0].owner.data(), static_cast<QWidget*>(form.data()));
    }

    // The host's modal windows hold up the host, not an open print window:
    // it lives beside them, as if on a thread of its own.
    void printWindowStaysUsableWhileTheHostIsModal_data()
    {
        QTest::addColumn<bool>("messageBox");
        QTest::newRow("application-modal dialog") << false;
        QTest::newRow("the program's message box") << true;
    }

    void printWindowStaysUsableWhileTheHostIsModal()
    {
        QFETCH(bool, messageBox);
        // Without the fake, ui::message_box and the library show real boxes, whose modality is
        // what this test is about.
        fake_.reset();  // the desktop's own boxes
        const QPointer<PrintForm> form = openForm();
        QVERIFY(form);
        HostWindow host;
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));

        bool hostBlocked = false;
        // Both clicks go through the window system: the one on the host must be dropped by the
        // modal window, and the one on the print window's close button must get through.
        const auto tryBoth = [&] {
            clickAsUser(host.button);
            hostBlocked = host.clicks == 0;  // the modal window works
            clickAsUser(form->btnClose);
        };
        if (messageBox) {
            // The check runs inside the box's own event loop, and accepting the box afterwards
            // lets ui::message_box return.
            whenBoxShows([&](QMessageBox* box) {
                tryBoth();
                box->accept();
            });
            ui::message_box(QStringLiteral("主程序的提示"), QStringLiteral("提示"), ui::Icon::Information);
        } else {
            // Shown rather than executed, so the test goes on while the dialog blocks the
            // application's other windows.
            QDialog dialog(&host.window);
            dialog.setWindowModality(Qt::ApplicationModal);
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            tryBoth();
        }
        QVERIFY(hostBlocked);
        // The close click is delivered, but the window's deletion happens later through the event
        // loop, hence the retrying check.
        QTRY_VERIFY(!form);  // the print window took the click and closed
    }

    // A box of a print window waits for the doctor's answer in that window
    // only: the host's windows go on taking input, the print window does
    // not.  A box of no window holds up nothing.
    void printWindowsBoxHoldsUpOnlyItsWindow_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<QString>("message");
        QTest::newRow("no printer") << QStringLiteral("no printer") << QStringLiteral("没有打印机");
        QTest::newRow("print failed") << QStringLiteral("print failed") << QStringLiteral("打印失败：打印机缺纸");
        QTest::newRow("build failed") << QStringLiteral("build failed") << QStringLiteral("创建打印错误");
    }

    void printWindowsBoxHoldsUpOnlyItsWindow()
    {
        QFETCH(QString, trigger);
        QFETCH(QString, message);
        fake_.reset();  // the desktop's own boxes
        printOutcome_ = [] { return PrintResult{false, QStringLiteral("打印机缺纸")}; };
        if (trigger == QLatin1String("no printer"))
            printers_ = {};
        HostWindow host;
        QVERIFY(QTest::qWaitForWindowExposed(&host.window));
        QPointer<PrintForm> form;
        if (trigger != QLatin1String("build failed")) {
            form = openForm();
            QVERIFY(form);
        }

        QString text;
        bool ownedByForm = false, formTookClick = true;
        whenBoxShows([&](QMessageBox* box) {
            text = box->text();
            // The box must be a child of the print window and modal only to that window.
            ownedByForm = form && box->parentWidget() == form.data() && box->windowModality() == Qt::WindowModal;
            clickAsUser(host.button);
            if (form) {
                clickAsUser(form->btnClose);
                // Starts as true so that a callback that never ran, or a click that did close the
                // window, fails the check below.
                formTookClick = !form || !form->isVisible();
            }
            // Pressing OK ends the box's wait, which lets the click, or show_print_window, return.
            box->button(QMessageBox::Ok)->click();
        });
        // The missing printer is reported within this click; the print failure arrives later from
        // the pool, which the retrying check below waits for.
        if (form)
            QTest::mouseClick(form->printReportButton, Qt::LeftButton);
        else
            QVERIFY(!show_print_window(report_test::sample_texts(), ReportFiles{}));
        QTRY_COMPARE(text, message);
        // The host took exactly one click while the box was showing.
        QCOMPARE(host.clicks, 1);
        if (form) {
            QVERIFY(ownedByForm);
            QVERIFY(!formTookClick);
            // After the box is answered the window is enabled again.
            QTRY_VERIFY(form->isEnabled());
        }
    }

    void failedPrintReportsAndAllowsAnotherTry()
    {
        printOutcome_ = [] { return PrintResult{false, QStringLiteral("打印机缺纸")}; };
        const QPointer<PrintForm> form = openForm();
        QVERIFY(form);
        QTest::mouseClick(form->printReportButton, Qt::LeftButton);
        QTRY_COMPARE(fake_->messages.size(), 1);
        // The service's reason follows a fixed prefix.
        QCOMPARE(fake_->messages[0].text, QStringLiteral("打印失败：打印机缺纸"));
        QCOMPARE(fake_->messages[0].title, QStringLiteral("错误"));
        QCOMPARE(fake_->messages[0].icon, ui::Icon::Error);
        QVERIFY(form);
        QVERIFY(form->isEnabled());
        // After a print attempt the title is "打印", not the title the window opened with.
        QCOMPARE(form->windowTitle(), QStringLiteral("打印"));
        // The temporary PDF is kept so that the print can be tried again.
        QVERIFY(QFile::exists(form->pdfTempPath));

        // The buttons work again.
        QTest::mouseClick(form->printReportButton, Qt::LeftButton);
        QTRY_COMPARE(fake_->messages.size(), 2);
        // Both attempts reached the print function: the first failure left the print button
        // enabled.
        QCOMPARE(printCalls_.size(), 2);
        QCOMPARE(form->windowTitle(), QStringLiteral("打印"));
    }

    // A job that may still come out of the printer (its print service stopped
    // answering) or that its queue holds until it is released at the printer
    // is no failure: the doctor is told so, and not to print again before
    // looking, and may still try.
    void printOfUnknownOutcomeIsNoFailure_data()
    {
        QTest::addColumn<bool>("held");
        QTest::addColumn<QString>("why");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("icon");
        const QString silent = QStringLiteral("打印服务没有回应。打印作业7可能仍在打印机“诊室打印机”的队列中，稍后会打印出来；"
                                              "请先查看打印机，再决定是否重新打印。");
        QTest::newRow("service silent") << false << silent << QStringLiteral("打印结果未知：") + silent
                                        << int(ui::Icon::Warning);
        const QString held = QStringLiteral("打印作业7在打印机“诊室打印机”的队列中等待放行，放行后才会打印出来；"
                                            "请到打印机上放行，不要重新打印。");
        QTest::newRow("held in its queue") << true << held << QStringLiteral("已送到打印队列：") + held
                                           << int(ui::Icon::Information);
    }

    void printOfUnknownOutcomeIsNoFailure()
    {
        QFETCH(bool, held);
        QFETCH(QString, why);
        QFETCH(QString, text);
        QFETCH(int, icon);
        // Captured by value because the lambda runs on the print's thread after this function has
        // returned.
        printOutcome_ = [why, held] {
            PrintResult result{false, why};
            // A held job is reported as held only; any other result here is marked unknown.
            result.unknown = !held;
            result.held = held;
            return result;
        };
        const QPointer<PrintForm> form = openForm();
        QVERIFY(form);
        QTest::mouseClick(form->printReportButton, Qt::LeftButton);
        QTRY_COMPARE(fake_->messages.size(), 1);
        QCOMPARE(fake_->messages[0].text, text);
        QCOMPARE(fake_->messages[0].title, QStringLiteral("提示"));
        QCOMPARE(int(fake_->messages[0].icon), icon);
        QVERIFY(form);
        QVERIFY(form->isEnabled());
        QCOMPARE(form->windowTitle(), QStringLiteral("打印"));
        QVERIFY(QFile::exists(form->pdfTempPath));
    }

    // The print service's common reasons reach the doctor in Chinese, its
    // own words after them; other words as they are.
    void serviceReasonsAreSaidInChinese_data()
    {
        QTest::addColumn<QString>("said");
        QTest::addColumn<QString>("message");
        // The expected message is the Chinese phrase followed by the service's words in full-width
        // parentheses; rows with no phrase expect the words unchanged, an empty reason included.
        const auto row = [](const char* name, const char* said, const char* chinese) {
            const QString words = QString::fromUtf8(said);
            QTest::newRow(name) << words
                                << (chinese ? QString::fromUtf8(chinese) + QStringLiteral("（%1）").arg(words) : words);
        };
        row("printer unavailable", "The printer may not exist or is unavailable at this time.", "打印机不存在或暂时无法使用");
        row("no such printer", "The printer or class does not exist.", "打印机不存在或暂时无法使用");
        row("printer not found", "client-error-not-found", "打印机不存在或暂时无法使用");
        row("printer stopped", "Printer stopped.", "打印机已停止");
        row("printer paused", "paused", "打印机已停止");
        row("job held", "job-hold-until-specified", "打印作业被挂起");
        row("printer holds new jobs", "hold-new-jobs", "打印作业被挂起");
        row("out of paper", "media-empty-error", "打印机缺纸");
        row("out of paper in words", "Out of paper.", "打印机缺纸");
        row("paper needed", "media-needed-warning, paused", "打印机缺纸");
        row("printer offline", "offline-report", "打印机离线或没有响应");
        row("printer not responding", "The printer is not responding.", "打印机离线或没有响应");
        row("printer not connected", "Printer not connected; will retry in 30 seconds.", "打印机离线或没有响应");
        row("waiting for the printer", "Waiting for printer to become available.", "打印机离线或没有响应");
        row("not accepting jobs", "The printer or class is not accepting jobs.", "打印机不接受打印作业");
        row("other words", "Filter failed", nullptr);
        row("a word that only contains another", "toner-low-report: below threshold", nullptr);
        row("already in Chinese", "打印机“诊室打印机”已暂停", nullptr);
        row("nothing said", "", nullptr);
    }

    void serviceReasonsAreSaidInChinese()
    {
        QFETCH(QString, said);
        QFETCH(QString, message);
        // ServiceReason is called without a window, so the translation is checked on its own.
        QCOMPARE(ReportPrinter::ServiceReason(said), message);
    }

    // The printer list is read on the pool: a print service that is slow to
    // answer never holds up the window's thread.  Until the list is there a
    // print asks the doctor to wait; then the default printer is chosen.
    void printerListArrivesAfterTheWindow()
    {
        // Shared with the pool, which may outlive a failed check.
        const auto asked = std::make_shared<QSemaphore>(), answer = std::make_shared<QSemaphore>();
        // Whatever happens in the test, the pool's printer source is released on the way out, so
        // it does not sit in its ten-second wait.
        const auto answerAtLast = qScopeGuard([answer] { answer->release(); });
        // The source signals that it has been asked, then holds the list back until the test
        // releases answer.
        seams::set_printer_source([this, asked, answer] {
            asked->release();
            // Bounded: a list read on the window's thread must fail the
            // test, not hang it.
            answer->tryAcquire(1, 10000);
            return printers_;
        });
        // Called directly rather than through openForm, which would wait for the list this test
        // holds back.
        const QPointer<PrintForm> form = show_print_window(report_test::sample_texts(),
                                                           ReportPrinter::CreateWordDocument(report_test::sample_texts()));
        QVERIFY(form);
        QVERIFY(asked->tryAcquire(1, 10000));
        // The window answers meanwhile.
        QVERIFY(form->isVisible());
        // While the list is held back the combo box is empty and the window still answers.
        QCOMPARE(form->printerComboBox->count(), 0);
        QVERIFY(!form->printerListReady());
        QTest::mouseClick(form->printReportButton, Qt::LeftButton);
        // A print before the list arrives is refused at once with a request to wait, and nothing
        // is sent to the print function.
        QCOMPARE(fake_->messages.size(), 1);
        QCOMPARE(fake_->messages[0].text, QStringLiteral("正在读取打印机列表，请稍候再打印"));
        QCOMPARE(fake_->messages[0].title, QStringLiteral("提示"));
        QVERIFY(printCalls_.isEmpty());

        answer->release();
        QTRY_VERIFY(form->printerListReady());
        QCOMPARE(form->printerComboBox->count(), 3);
        // Once the list arrives, the default from init, the second of three printers, is selected.
        QCOMPARE(form->printerComboBox->currentText(), QStringLiteral("Ward-2"));
        QAccessibleInterface* printer = QAccessible::queryAccessibleInterface(form->printerComboBox);
        QCOMPARE(printer->text(QAccessible::Name), QStringLiteral("打印机"));
        QCOMPARE(printer->text(QAccessible::Value), QStringLiteral("Ward-2"));
        QTest::mouseClick(form->printReportButton, Qt::LeftButton);
        QTRY_VERIFY(!form);
        QCOMPARE(printCalls_.size(), 1);
        QVERIFY(printCalls_[0].endsWith(QStringLiteral("|Ward-2")));
    }

    // A list the print service did not give: a print names the reason.
    void unreadablePrinterListNamesTheReason()
    {
        // No names and no default, with the service's reason in the third field; the reason is
        // appended to the no-printer message after a full-width colon.
        printers_ = {{}, {}, QStringLiteral("打印服务没有回应")};
        const QPointer<PrintForm> form = openForm();
        QVERIFY(form);
        QCOMPARE(form->printerComboBox->count(), 0);
        QTest::mouseClick(form->printReportButton, Qt::LeftButton);
        QCOMPARE(fake_->messages.size(), 1);
        QCOMPARE(fake_->messages[0].text, QStringLiteral("没有打印机：打印服务没有回应"));
        QCOMPARE(fake_->messages[0].title, QStringLiteral("错误"));
        QVERIFY(printCalls_.isEmpty());
        QVERIFY(form->isEnabled());
    }

    void realPrintFailures_data()
    {
        QTest::addColumn<bool>("pdfRemoved");
        QTest::addColumn<QString>("reason");
        QTest::newRow("printer does not exist") << false << QStringLiteral("qm-no-such-printer");
        QTest::newRow("PDF cannot be loaded") << true << QStringLiteral("PDF");
    }

    void realPrintFailures()
    {
        QFETCH(bool, pdfRemoved);
        QFETCH(QString, reason);
        // With the print seam cleared the window uses the real print path, so the failures come
        // from real printing rather than from printOutcome_.
        seams::set_print_function({});
        // A printer name that is not expected to exist on the test machine.
        printers_ = {{QStringLiteral("qm-no-such-printer")}, QString()};
        const QPointer<PrintForm> form = openForm();
        QVERIFY(form);
        if (pdfRemoved)
            QVERIFY(QFile::remove(form->pdfTempPath));
        QTest::mouseClick(form->printReportButton, Qt::LeftButton);
        // Real printing may take a while to fail, so this waits up to 30 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(fake_->messages.size(), 1, 30000);
        const auto& message = fake_->messages[0];
        QVERIFY2(message.text.startsWith(QStringLiteral("打印失败：")), qPrintable(message.text));
        // The message must name the cause: the printer's name, or the PDF that could not be
        // loaded.
        QVERIFY2(message.text.contains(reason), qPrintable(message.text));
        QCOMPARE(message.icon, ui::Icon::Error);
        QCOMPARE(form->windowTitle(), QStringLiteral("打印"));
        QVERIFY(form->isEnabled());
    }

    void exportCopiesTheReport_data()
    {
        QTest::addColumn<bool>("docx");
        QTest::addColumn<QString>("filter");
        QTest::newRow("docx") << true << QStringLiteral("Word 文档 (*.docx)");
        QTest::newRow("pdf") << false << QStringLiteral("PDF 文档 (*.pdf)");
    }

    void exportCopiesTheReport()
    {
        QFETCH(bool, docx);
        QFETCH(QString, filter);
        const QPointer<PrintForm> form = openForm();
        QVERIFY(form);
        const QString source = docx ? form->docxTempPath : form->pdfTempPath;
        const QString target = QDir(exportFolder()).filePath(docx ? QStringLiteral("张三病例.docx") : QStringLiteral("张三病例.pdf"));
        fake_->chooseNextFile(target);
        QTest::mouseClick(docx ? form->exportDocxButton : form->exportPdfButton, Qt::LeftButton);

        // The dialog is given an empty title and exactly one filter, for the format being
        // exported.
        QCOMPARE(fake_->dialogTitles, QStringList{QString()});  // no title of its own
        QCOMPARE(fake_->dialogFilters, QStringList{filter});
        // The dialog starts in the user's documents, not the program's folder.
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QVERIFY(!documents.isEmpty());
        // The folder argument is the documents folder with the proposed file name after it, so the
        // dialog opens there with that name filled in.
        QCOMPARE(fake_->dialogFolders, QStringList{documents + QLatin1Char('/') + form->defaultFileName});
        // The export is a byte-for-byte copy of the temporary file, and the non-empty check guards
        // against two empty files comparing equal.
        QCOMPARE(contents(target), contents(source));
        QVERIFY(!contents(target).isEmpty());
        QCOMPARE(fake_->messages.size(), 1);
        QCOMPARE(fake_->messages[0].text, QStringLiteral("保存成功"));
        QCOMPARE(fake_->messages[0].title, QStringLiteral("提示"));
        QCOMPARE(fake_->messages[0].icon, ui::Icon::Information);
        // An export leaves the window open, unlike a successful print.
        QVERIFY(form->isVisible());

        // Closing deletes the temporary files only, never the saved copy.
        const QString docxTemp = form->docxTempPath, pdfTemp = form->pdfTempPath;
        QTest::mouseClick(form->btnClose, Qt::LeftButton);
        QTRY_VERIFY(!form);
        QVERIFY(!QFile::exists(docxTemp));
        QVERIFY(!QFile::exists(pdfTemp));
        QVERIFY(QFile::exists(target));
    }

    void exportCancelledDoesNothing()
    {
        const QPointer<PrintForm> form = openForm();
        QVERIFY(form);
        // With no file chosen the fake dialog returns an empty path, which the window treats as a
        // cancel.
        QTest::mouseClick(form->exportPdfButton, Qt::LeftButton);  // the fake dialog is cancelled
        QCOMPARE(fake_->dialogTitles.size(), 1);
        QVERIFY(fake_->messages.isEmpty());
        QCOMPARE(QDir(exportFolder()).entryList(QDir::Files), QStringList());
    }

    void exportAddsTheExtensionAndAsksBeforeReplacing()
    {
        const QPointer<PrintForm> form = openForm();
        QVERIFY(form);
        const QString bare = QDir(exportFolder()).filePath(QStringLiteral("张三"));
        fake_->chooseNextFile(bare);
        // The chosen name has no extension, so the copy is saved with ".docx" added and nothing is
        // written under the bare name.
        QTest::mouseClick(form->exportDocxButton, Qt::LeftButton);
        QCOMPARE(contents(bare + QStringLiteral(".docx")), contents(form->docxTempPath));
        QVERIFY(!QFile::exists(bare));

        // The completed name exists now: replacing it is asked first.
        QVERIFY(writeFile(bare + QStringLiteral(".docx"), "older copy"));
        fake_->messages.clear();
        fake_->chooseNextFile(bare);
        // Answering No leaves the older copy untouched and shows no further message.
        fake_->answerNext(ui::Answer::No);
        QTest::mouseClick(form->exportDocxButton, Qt::LeftButton);
        QCOMPARE(fake_->messages.size(), 1);
        QCOMPARE(fake_->messages[0].buttons, ui::Buttons::YesNo);
        QVERIFY(fake_->messages[0].text.contains(QStringLiteral("张三.docx")));
        QCOMPARE(contents(bare + QStringLiteral(".docx")), QByteArray("older copy"));

        fake_->messages.clear();
        fake_->chooseNextFile(bare);
        // Answering Yes replaces the older copy and reports success.
        fake_->answerNext(ui::Answer::Yes);
        QTest::mouseClick(form->exportDocxButton, Qt::LeftButton);
        QCOMPARE(contents(bare + QStringLiteral(".docx")), contents(form->docxTempPath));
        QCOMPARE(fake_->messages.last().text, QStringLiteral("保存成功"));
    }

    void exportGivesTheNameTheFormatsExtension_data()
    {
        QTest::addColumn<bool>("docx");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("saved");
        // Rows show the rule: a name already ending in its format's extension, in any letter case,
        // is kept; any other ending, including the other format's extension, gets the extension
        // added; only the last suffix counts.
        QTest::newRow("no extension") << true << QStringLiteral("张三") << QStringLiteral("张三.docx");
        QTest::newRow("own extension") << false << QStringLiteral("张三.pdf") << QStringLiteral("张三.pdf");
        QTest::newRow("upper-case own extension") << false << QStringLiteral("张三.PDF") << QStringLiteral("张三.PDF");
        QTest::newRow("mixed-case own extension") << true << QStringLiteral("张三.DocX") << QStringLiteral("张三.DocX");
        QTest::newRow("Word copy named .pdf") << true << QStringLiteral("other.pdf") << QStringLiteral("other.pdf.docx");
        QTest::newRow("PDF copy named .docx") << false << QStringLiteral("报告.docx") << QStringLiteral("报告.docx.pdf");
        QTest::newRow("other extension") << false << QStringLiteral("张三.v2") << QStringLiteral("张三.v2.pdf");
        QTest::newRow("dot inside the name") << true << QStringLiteral("J.Smith_2024-03-05-14-07-09")
                                             << QStringLiteral("J.Smith_2024-03-05-14-07-09.docx");
        QTest::newRow("own extension inside the name") << false << QStringLiteral("报告.pdf.bak")
                                                       << QStringLiteral("报告.pdf.bak.pdf");
        QTest::newRow("extension without its dot") << true << QStringLiteral("报告docx") << QStringLiteral("报告docx.docx");
    }

    void exportGivesTheNameTheFormatsExtension()
    {
        QFETCH(bool, docx);
        QFETCH(QString, chosen);
        QFETCH(QString, saved);
        const QPointer<PrintForm> form = openForm();
        QVERIFY(form);
        fake_->chooseNextFile(QDir(exportFolder()).filePath(chosen));
        QTest::mouseClick(docx ? form->exportDocxButton : form->exportPdfButton, Qt::LeftButton);
        // Exactly one file is expected in the folder, under the name from the data row.
        QCOMPARE(QDir(exportFolder()).entryList(QDir::Files), QStringList{saved});
        QCOMPARE(contents(QDir(exportFolder()).filePath(saved)), contents(docx ? form->docxTempPath : form->pdfTempPath));
        QCOMPARE(fake_->messages.size(), 1);
        QCOMPARE(fake_->messages[0].text, QStringLiteral("保存成功"));
    }

    void proposedNameOfADottedPatientIsSavedWithTheExtension_data()
    {
        QTest::addColumn<bool>("docx");
        QTest::addColumn<QString>("extension");
        QTest::newRow("docx") << true << QStringLiteral(".docx");
        QTest::newRow("pdf") << false << QStringLiteral(".pdf");
    }

    void proposedNameOfADottedPatientIsSavedWithTheExtension()
    {
        // The doctor takes the proposed name with Enter.
        QFETCH(bool, docx);
        QFETCH(QString, extension);
        ReportTexts texts = report_test::sample_texts();
        texts.patientName = QStringLiteral("J.Smith");
        const QPointer<PrintForm> form = openForm(texts);
        QVERIFY(form);
        // The proposed name contains a dot, so reading its last suffix would take it for an
        // extension; the export must still add the real one.
        QVERIFY(form->defaultFileName.startsWith(QStringLiteral("J.Smith_")));
        fake_->chooseNextFile(QDir(exportFolder()).filePath(form->defaultFileName));
        QTest::mouseClick(docx ? form->exportDocxButton : form->exportPdfButton, Qt::LeftButton);
        QCOMPARE(QDir(exportFolder()).entryList(QDir::Files), QStringList{form->defaultFileName + extension});
        QCOMPARE(fake_->messages.size(), 1);
        QCOMPARE(fake_->messages[0].text, QStringLiteral("保存成功"));
    }

    void exportReplacesAConfirmedFile()
    {
        const QPointer<PrintForm> form = openForm();
        QVERIFY(form);
        const QString target = QDir(exportFolder()).filePath(QStringLiteral("report.pdf"));
        QVERIFY(writeFile(target, "an older report"));
        // The dialog returns a name that already has its extension and already exists, so the
        // window replaces it without a second question: only the success message is expected.
        fake_->chooseNextFile(target);  // the dialog has confirmed the replacement
        QTest::mouseClick(form->exportPdfButton, Qt::LeftButton);
        QCOMPARE(contents(target), contents(form->pdfTempPath));
        QCOMPARE(fake_->messages.size(), 1);
        QCOMPARE(fake_->messages[0].text, QStringLiteral("保存成功"));
    }

    void failedExportIsReportedAndTheWindowStaysUsable()
    {
        const QPointer<PrintForm> form = openForm();
        QVERIFY(form);
        const QByteArray report = contents(form->docxTempPath);
        // The folder does not exist, so the copy fails.
        fake_->chooseNextFile(temp_.filePath(QStringLiteral("no/such/folder/张三.docx")));
        QTest::mouseClick(form->exportDocxButton, Qt::LeftButton);
        QCOMPARE(fake_->messages.size(), 1);
        QVERIFY2(fake_->messages[0].text.startsWith(QStringLiteral("导出失败：")), qPrintable(fake_->messages[0].text));
        QCOMPARE(fake_->messages[0].icon, ui::Icon::Error);
        QVERIFY(form && form->isVisible() && form->isEnabled());
        // A failed export leaves the window's own temporary file untouched.
        QCOMPARE(contents(form->docxTempPath), report);

        const QString target = QDir(exportFolder()).filePath(QStringLiteral("again.docx"));
        fake_->chooseNextFile(target);
        QTest::mouseClick(form->exportDocxButton, Qt::LeftButton);
        QCOMPARE(contents(target), report);
        QCOMPARE(fake_->messages.last().text, QStringLiteral("保存成功"));
    }

    void everyCloseDeletesTheTemporaryFiles_data()
    {
        QTest::addColumn<int>("how");
        // The three ways must all remove the temporary files: the close button, a close from
        // outside, and the access key Alt+C.
        QTest::newRow("close button") << 0;
        QTest::newRow("window closed") << 1;
        QTest::newRow("Alt+C") << 2;
    }

    void everyCloseDeletesTheTemporaryFiles()
    {
        QFETCH(int, how);
        const QPointer<PrintForm> form = openForm();
        QVERIFY(form);
        const QString docx = form->docxTempPath, pdf = form->pdfTempPath;
        QVERIFY(QFile::exists(docx) && QFile::exists(pdf));
        if (how == 0) {
            QTest::mouseClick(form->btnClose, Qt::LeftButton);
        } else if (how == 1) {
            form->close();
        } else {
            form->activateWindow();
            // The access key is delivered through the active window, so the window must be active
            // first.
            QVERIFY(QTest::qWaitForWindowActive(form));
            QTest::keyClick(form, Qt::Key_C, Qt::AltModifier);
        }
        QTRY_VERIFY(!form);
        QVERIFY(!QFile::exists(docx));
        QVERIFY(!QFile::exists(pdf));
    }

    void keyboardReachesEveryButton()
    {
        const QPointer<PrintForm> form = openForm();
        QVERIFY(form);
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form));
        // The access keys reach the buttons once the key events are delivered.
        QTest::keyClick(form, Qt::Key_D, Qt::AltModifier);
        QTRY_COMPARE(fake_->dialogFilters, QStringList{QStringLiteral("Word 文档 (*.docx)")});
        QTest::keyClick(form, Qt::Key_F, Qt::AltModifier);
        QTRY_COMPARE(fake_->dialogFilters,
                     (QStringList{QStringLiteral("Word 文档 (*.docx)"), QStringLiteral("PDF 文档 (*.pdf)")}));
        // Enter on the focused button presses it.
        form->printReportButton->setFocus();
        // The test expects Return on the focused print button to start a print, which succeeds and
        // closes the window.
        QTest::keyClick(form->printReportButton, Qt::Key_Return);
        QTRY_VERIFY(!form);
        QCOMPARE(printCalls_.size(), 1);
    }

    void pressDuringItsOwnWaitLeavesTheWindowWhole_data()
    {
        QTest::addColumn<bool>("saveDialog");
        QTest::addColumn<bool>("closeButton");
        QTest::newRow("关闭 during the save dialog") << true << true;
        QTest::newRow("打印 during the save dialog") << true << false;
        QTest::newRow("关闭 during 保存成功") << false << true;
        QTest::newRow("打印 during 保存成功") << false << false;
    }

    void pressDuringItsOwnWaitLeavesTheWindowWhole()
    {
        // A screen reader asks to press a button of the window while the
        // window's own dialog or box waits in its loop, a child of the window
        // that blocks it: the press does nothing, as a click there would.
        QFETCH(bool, saveDialog);
        QFETCH(bool, closeButton);
        const QPointer<PrintForm> form = openForm();
        QVERIFY(form);
        const QString docx = form->docxTempPath, pdf = form->pdfTempPath;
        QPushButton* pressed = closeButton ? form->btnClose : form->printReportButton;
        if (saveDialog) {
            // In one case the real save dialog is the wait; in the other the fake saves a file and
            // then shows a real box for the success message, which becomes the wait.
            fake_->saveDialog = desktopSaveDialog;
        } else {
            fake_->chooseNextFile(QDir(exportFolder()).filePath(QStringLiteral("copy.pdf")));
            fake_->onMessage = [](const testing_support::MessageRecord& m) {
                ui::desktopServices().ownedMessageBox(m.owner, m.text, m.title, m.icon, m.buttons);
            };
        }
        bool pressRefused = false, wholeAfterPress = false;
        // The press is attempted from inside the wait that the export click starts below.
        whenItsDialogShows(form, [&](QDialog* waiting) {
            const QPointer<QDialog> dialog(waiting);
            QSignalSpy clicks(pressed, &QAbstractButton::clicked);
            QAccessibleInterface* button = QAccessible::queryAccessibleInterface(pressed);
            // The press comes through accessibility, as a screen reader's would, not through the
            // window system, which would drop it on its own.
            if (button && button->actionInterface())
                button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            QCoreApplication::processEvents();
            // Refused at once: no press begins, so no click can follow.
            pressRefused = button && clicks.isEmpty() && !pressed->isDown();
            // Whatever the press left to be deleted goes now, inside the wait.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            // Still whole: the window and its dialog both exist, the window is enabled, and it has
            // its opening title, so no print started.
            wholeAfterPress = form && dialog && form->isEnabled() && form->windowTitle() == QStringLiteral("打印病例");
            if (dialog)
                dialog->reject();
        });
        // Returns only after the dialog or box has been rejected by the callback above.
        QTest::mouseClick(form->exportPdfButton, Qt::LeftButton);
        QVERIFY(pressRefused);
        QVERIFY(wholeAfterPress);
        QVERIFY(form && form->isVisible());
        QVERIFY(printCalls_.isEmpty());
        QVERIFY(QFile::exists(docx) && QFile::exists(pdf));

        // The window goes on as before.
        fake_->saveDialog = nullptr;
        fake_->onMessage = nullptr;
        QTest::mouseClick(form->btnClose, Qt::LeftButton);
        QTRY_VERIFY(!form);
        QVERIFY(!QFile::exists(docx) && !QFile::exists(pdf));
    }

    void closeAskedForDuringItsOwnWaitHappensAfterIt()
    {
        // A close from elsewhere (the host, the window manager) while the
        // window's save dialog waits: the window closes once it is answered.
        const QPointer<PrintForm> form = openForm();
        QVERIFY(form);
        const QString docx = form->docxTempPath;
        fake_->saveDialog = desktopSaveDialog;
        bool openAfterClose = false;
        whenItsDialogShows(form, [&](QDialog* waiting) {
            const QPointer<QDialog> dialog(waiting);
            // The close arrives while the window's save dialog is in its wait.
            form->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            // Even with deferred deletes delivered, the window, its dialog and its temporary Word
            // file must all still exist at this point.
            openAfterClose = form && dialog && QFile::exists(docx);
            if (dialog)
                dialog->reject();
        });
        QTest::mouseClick(form->exportDocxButton, Qt::LeftButton);
        QVERIFY(openAfterClose);
        // Once the dialog has been answered, the requested close takes place and removes the
        // files.
        QTRY_VERIFY(!form);
        QVERIFY(!QFile::exists(docx));
    }

    void fileNamePartOfHostileNames_data()
    {
        QTest::addColumn<QString>("patient");
        QTest::addColumn<QString>("part");
        // Each slash, backslash and control character becomes '_', and so does each dot of a
        // leading run of dots, while later dots stay. "../../etc-x" becomes "__" for the leading
        // dots, "_" for each slash and keeps the inner "..", giving "___.._etc-x".
        QTest::newRow("two folders up") << QStringLiteral("../../etc-x") << QStringLiteral("___.._etc-x");
        QTest::newRow("folder inside the name") << QStringLiteral("张/三") << QStringLiteral("张_三");
        QTest::newRow("absolute path") << QStringLiteral("/tmp/张三") << QStringLiteral("_tmp_张三");
        QTest::newRow("parent folder only") << QStringLiteral("..") << QStringLiteral("__");
        QTest::newRow("this folder") << QStringLiteral(".") << QStringLiteral("_");
        QTest::newRow("hidden file") << QStringLiteral(".张三") << QStringLiteral("_张三");
        QTest::newRow("backslash") << QStringLiteral("..\\..\\张三") << QStringLiteral("___.._张三");
        QTest::newRow("line break") << QStringLiteral("王\n五") << QStringLiteral("王_五");
        QTest::newRow("tab and return") << QStringLiteral("李\t四\r") << QStringLiteral("李_四_");
        QTest::newRow("NUL") << (QStringLiteral("赵") + QChar(0) + QStringLiteral("六")) << QStringLiteral("赵_六");
        // DEL (0x7f) and a C1 control (0x85) are replaced like the other control characters.
        QTest::newRow("DEL and C1") << (QStringLiteral("孙") + QChar(0x7f) + QChar(0x85)) << QStringLiteral("孙__");
        QTest::newRow("dot inside") << QStringLiteral("J.Smith") << QStringLiteral("J.Smith");
        QTest::newRow("plain") << QStringLiteral("张三") << QStringLiteral("张三");
        QTest::newRow("empty") << QString() << QString();
    }

    void fileNamePartOfHostileNames()
    {
        QFETCH(QString, patient);
        QFETCH(QString, part);
        QCOMPARE(file_name_part(patient), part);
    }

    void hostileNameIsSavedInTheChosenFolder_data()
    {
        QTest::addColumn<QString>("patient");
        QTest::newRow("two folders up") << QStringLiteral("../../etc-x");
        QTest::newRow("folder inside the name") << QStringLiteral("张/三");
        QTest::newRow("absolute path") << QStringLiteral("/tmp/qm-export-张三");
        QTest::newRow("parent folder only") << QStringLiteral("..");
        QTest::newRow("line break") << QStringLiteral("王\n五");
    }

    void hostileNameIsSavedInTheChosenFolder()
    {
        // The doctor takes the proposed name and folder of the real dialog.
        QFETCH(QString, patient);
        QTemporaryDir home(temp_.filePath(QStringLiteral("homeXXXXXX")));
        QVERIFY(home.isValid());
        const QString documents = QDir(home.path()).filePath(QStringLiteral("user/Documents"));
        QVERIFY(QDir().mkpath(documents));
        const QByteArray savedHome = qgetenv("HOME");
        // With HOME pointing into the temporary folder, the documents location resolves inside it,
        // which the next check confirms before anything is saved.
        qputenv("HOME", QFile::encodeName(QDir(home.path()).filePath(QStringLiteral("user"))));
        // HOME is put back on every exit from the test, including a failed check.
        const auto restoreHome = qScopeGuard([&savedHome] { qputenv("HOME", savedHome); });
        QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), documents);

        ReportTexts texts = report_test::sample_texts();
        texts.patientName = patient;
        const QPointer<PrintForm> form = openForm(texts);
        QVERIFY(form);
        QString chosen;
        // Wraps the real dialog so the path it returned can be checked afterwards.
        fake_->saveDialog = [&chosen](QWidget* parent, const QString& title, const QString& folder,
                                      const QString& filter) {
            chosen = desktopSaveDialog(parent, title, folder, filter);
            return chosen;
        };
        // Queued, so accept runs from inside the dialog's own loop after the poll's callback has
        // returned; the dialog then returns its proposed folder and name.
        whenItsDialogShows(form, [](QDialog* dialog) { QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection); });
        QTest::mouseClick(form->exportPdfButton, Qt::LeftButton);

        QVERIFY(!chosen.isEmpty());
        // The file lands in the documents folder whatever the patient name contained.
        QCOMPARE(QFileInfo(chosen).absolutePath(), documents);
        const QString saved = form->defaultFileName + QStringLiteral(".pdf");
        // Only one file is saved, under the window's proposed name plus ".pdf", so the name's
        // hostile parts must already have been replaced.
        QCOMPARE(QDir(documents).entryList(QDir::Files), QStringList{saved});
        QCOMPARE(contents(QDir(documents).filePath(saved)), contents(form->pdfTempPath));
        // Nothing anywhere else under the test's folders.
        QStringList elsewhere;
        QDirIterator all(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (all.hasNext())
            elsewhere << all.next();
        // Searching the whole temporary home shows that nothing was written anywhere else.
        QCOMPARE(elsewhere, QStringList{QDir(documents).filePath(saved)});
        QCOMPARE(fake_->messages.size(), 1);
        QCOMPARE(fake_->messages[0].text, QStringLiteral("保存成功"));
    }

    void failedBuildShowsItsMessageAndNoWindow()
    {
        // An empty ReportFiles stands for a build that failed.
        const PrintForm* form = show_print_window(report_test::sample_texts(), ReportFiles{});
        QVERIFY(!form);
        QCOMPARE(fake_->messages.size(), 1);
        QCOMPARE(fake_->messages[0].text, QStringLiteral("创建打印错误"));
        QCOMPARE(fake_->messages[0].title, QStringLiteral("错误"));
        // The failure is reported with the information icon even though its title is "错误".
        QCOMPARE(fake_->messages[0].icon, ui::Icon::Information);
        QVERIFY(report_test::open_forms().isEmpty());
    }
};

// Runs every private slot as a test against one application object; init and cleanup run around
// each one.
QTEST_MAIN(TestPrintForm)
#include "test_print_form.moc"
