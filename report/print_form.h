#pragma once
// The print window: choose a printer and print the report, or save a copy of
// it as DOCX or PDF.  It owns the report's two temporary files and deletes
// them whenever it closes.
#include <QString>
#include <QWidget>

#include "report_printer.h"
#include "report_texts.h"
#include "ui/services.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace report {

class PrintForm : public QWidget {
    Q_OBJECT
    // Readable by name, also from outside the library's own copy of the class.
    Q_PROPERTY(QString defaultFileName MEMBER defaultFileName)
    Q_PROPERTY(QString docxTempPath MEMBER docxTempPath)
    Q_PROPERTY(QString pdfTempPath MEMBER pdfTempPath)

public:
    // The report has been built into files; the window fills its printer
    // list and proposes the name of a saved copy.
    PrintForm(const ReportTexts& texts, const ReportFiles& files);

    QString defaultFileName;
    QString docxTempPath;
    QString pdfTempPath;

    QLabel* label1 = nullptr;
    QComboBox* printerComboBox = nullptr;
    QPushButton* printReportButton = nullptr;
    QPushButton* exportDocxButton = nullptr;
    QPushButton* exportPdfButton = nullptr;
    QPushButton* btnClose = nullptr;

    // Whether the printer list has arrived: it is read off this window's
    // thread, since the print service may be slow to answer.
    bool printerListReady() const { return printerListReady_; }

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;  // PrintForm_FormClosing

private:
    void InitializeComponent();
    void fillPrinterList();
    void printerListArrived(const InstalledPrinters& printers);
    void printReportButton_Click();
    void printFinished(const PrintResult& result);
    void exportDocxButton_Click();
    void exportPdfButton_Click();
    void btnClose_Click();
    void exportCopy(const QString& filter, const QString& extension, const QString& source);
    void stepOutOfHostModality();
    void hostModalShown(bool visible);

    // The window's own boxes and its save dialog wait in a loop of their
    // own, as children of the window.  While one waits the window takes no
    // press of its buttons (a screen reader's press passes the frame's
    // modality) and is not destroyed: a close asked for meanwhile happens
    // once the last of those loops has ended.
    class OwnLoop;
    ui::Answer ownBox(const QString& text, const QString& title, ui::Icon icon, ui::Buttons buttons = ui::Buttons::Ok);
    QString ownSaveDialog(const QString& proposed, const QString& filter);
    bool heldByOwnLoop() const { return ownLoops_ > 0; }

    bool printerListReady_ = false;
    QString printerListError_;  // why the list is empty, when it could not be read
    bool printing_ = false;     // a print is running on the pool
    PrintStop stop_;            // stops the running print
    int ownLoops_ = 0;
    bool closeWanted_ = false;
};

// The start of a saved copy's name from the patient's name: the name as it
// is, but with what a file name cannot hold (path separators, control
// characters) and leading dots (which would make "." or ".." or hide the
// file) replaced by "_", so that the copy lands in the folder the doctor
// chose.
QString file_name_part(const QString& patientName);

// On the interface thread: shows the window of a built report, or the
// message of a failed build and no window.  Gives the window or nullptr.
PrintForm* show_print_window(const ReportTexts& texts, const ReportFiles& files);

// Deletes one file; a missing file or any error is ignored.
void DeleteTmpFile(const QString& path);

}  // namespace report
