// The report on a full disk: a write that runs short fails the build or the
// export, leaves no half-written file behind, and never touches an older
// file of the chosen name.  Each case mounts a small file system of its own
// (tmpfs) and fills it, so the test needs root; it runs in a mount namespace
// of its own, so that the file system goes away with the process however
// the test ends.
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include "disk_space.h"
#include "fake_services.h"
#include "print_form.h"
#include "report_printer.h"
#include "report_test_support.h"
#include "seams.h"

using namespace report;
using testing_support::FakeServices;

namespace {

constexpr qint64 kPage = 4096;  // tmpfs counts its space in pages

// A tmpfs of the given size, mounted for one test and unmounted when the
// test leaves, also through a failed check.
class SmallFileSystem {
public:
    explicit SmallFileSystem(qint64 bytes)
    {
        if (!folder_.isValid())
            return;
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
        if (::mount("tmpfs", QFile::encodeName(folder_.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                    options.constData())
            == 0)
            mounted_ = true;
        else
            error_ = QString::fromLocal8Bit(std::strerror(errno));
    }

    ~SmallFileSystem()
    {
        if (mounted_)
            ::umount2(QFile::encodeName(folder_.path()).constData(), MNT_DETACH);
    }

    bool mounted() const { return mounted_; }
    QString error() const { return error_; }
    QString path() const { return folder_.path(); }
    QString filePath(const QString& name) const { return folder_.filePath(name); }
    QString fillerPath() const { return folder_.filePath(QStringLiteral("filler")); }

    qint64 freeBytes() const { return testing_support::free_bytes(path()); }

    // Takes all the free space but `left` bytes with one file.
    bool fillLeaving(qint64 left) { return testing_support::fill_leaving(fillerPath(), left); }

    void emptyFiller() { QFile::remove(fillerPath()); }

private:
    QTemporaryDir folder_;
    bool mounted_ = false;
    QString error_;
};

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.flush();
}

// Every file under the folder, hidden ones too, by path relative to it.
QStringList filesUnder(const QString& folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(QDir(folder).relativeFilePath(it.next()));
    found.sort();
    return found;
}

qint64 roundedUp(qint64 bytes)
{
    return (bytes + kPage - 1) / kPage * kPage;
}

// A case text that does not compress much: n ideographs spread over the
// whole block, in lines of forty.
QString variedCaseText(int n)
{
    QString text;
    for (int i = 0; i < n; ++i) {
        text += QChar(char16_t(0x4E00 + (i * 7919) % 20000));
        if (i % 40 == 39)
            text += QStringLiteral("\r\n");
    }
    return text;
}


// The mounts of this test stay inside it: a file system left mounted by a
// test that crashed goes away with its process.
void enterMountNamespaceOfOurOwn()
{
    if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0)
        return;
    ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
}

}  // namespace

#define REQUIRE_SMALL_FILE_SYSTEM(fs)                                                                        \
    do {                                                                                                     \
        if (::geteuid() != 0)                                                                                \
            QSKIP("needs root to mount a small file system (tmpfs) that can be filled; CI runs as root");   \
        QVERIFY2((fs).mounted(), qPrintable(QStringLiteral("cannot mount a tmpfs: ") + (fs).error()));     \
    } while (false)

class TestReportFullDisk : public QObject {
    Q_OBJECT

private:
    QTemporaryDir temp_;
    QByteArray savedTmpDir_;
    std::unique_ptr<FakeServices> fake_;

    void useTemporaryFolder(const QString& folder) { qputenv("TMPDIR", QFile::encodeName(folder)); }

private slots:
    void initTestCase()
    {
        QVERIFY(temp_.isValid());
        savedTmpDir_ = qgetenv("TMPDIR");
    }

    void init()
    {
        useTemporaryFolder(temp_.path());
        fake_ = std::make_unique<FakeServices>();
        seams::set_printer_source([] { return seams::PrinterList{{QStringLiteral("Office")}, QString()}; });
    }

    void cleanup()
    {
        for (PrintForm* form : report_test::open_forms())
            form->close();
        QTRY_VERIFY(report_test::open_forms().isEmpty());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        seams::set_printer_source({});
        fake_.reset();
        useTemporaryFolder(temp_.path());
    }

    void cleanupTestCase()
    {
        qputenv("TMPDIR", savedTmpDir_);
    }

    void exportOnAFullDiskFailsAndKeepsTheOlderFile_data()
    {
        QTest::addColumn<bool>("docx");
        QTest::addColumn<qint64>("left");
        QTest::newRow("docx, nothing free") << true << qint64(0);
        QTest::newRow("pdf, nothing free") << false << qint64(0);
        QTest::newRow("pdf, a page of it fits") << false << kPage;
        QTest::newRow("pdf, all but a page fits") << false << qint64(-1);
    }

    void exportOnAFullDiskFailsAndKeepsTheOlderFile()
    {
        QFETCH(bool, docx);
        QFETCH(qint64, left);
        SmallFileSystem fs(1024 * 1024);
        REQUIRE_SMALL_FILE_SYSTEM(fs);

        const ReportFiles files = ReportPrinter::CreateWordDocument(report_test::sample_texts());
        QVERIFY(files.built());
        const QPointer<PrintForm> form = show_print_window(report_test::sample_texts(), files);
        QVERIFY(form);
        const QString source = docx ? form->docxTempPath : form->pdfTempPath;
        const QByteArray report = contents(source);
        if (left < 0)
            left = roundedUp(report.size()) - kPage;
        QVERIFY2(report.size() > left, "the copy must run out of space");

        // An older good copy under the chosen name.
        const QString name = docx ? QStringLiteral("old.docx") : QStringLiteral("old.pdf");
        const QByteArray older = QByteArray("an older report, still good\n").repeated(300);
        QVERIFY(writeFile(fs.filePath(name), older));
        QVERIFY(fs.fillLeaving(left));

        fake_->chooseNextFile(fs.filePath(name));
        QTest::mouseClick(docx ? form->exportDocxButton : form->exportPdfButton, Qt::LeftButton);
        QCOMPARE(fake_->messages.size(), 1);
        QVERIFY2(fake_->messages[0].text.startsWith(QStringLiteral("导出失败：")), qPrintable(fake_->messages[0].text));
        QVERIFY2(fake_->messages[0].text.contains(QStringLiteral("磁盘空间不足")), qPrintable(fake_->messages[0].text));
        QCOMPARE(fake_->messages[0].icon, ui::Icon::Error);
        // The older file as it was, and no part of the copy left anywhere.
        QCOMPARE(contents(fs.filePath(name)), older);
        QCOMPARE(filesUnder(fs.path()), (QStringList{QStringLiteral("filler"), name}));
        QVERIFY(form && form->isVisible() && form->isEnabled());
        QCOMPARE(contents(source), report);

        // With room again the same export goes through.
        fs.emptyFiller();
        fake_->chooseNextFile(fs.filePath(name));
        QTest::mouseClick(docx ? form->exportDocxButton : form->exportPdfButton, Qt::LeftButton);
        QCOMPARE(fake_->messages.size(), 2);
        QCOMPARE(fake_->messages[1].text, QStringLiteral("保存成功"));
        QCOMPARE(contents(fs.filePath(name)), report);
        QCOMPARE(filesUnder(fs.path()), QStringList{name});
    }

    void buildInAFullTemporaryFolderFails_data()
    {
        QTest::addColumn<QString>("room");
        QTest::newRow("nothing free") << QStringLiteral("none");
        QTest::newRow("the DOCX runs short") << QStringLiteral("part of the DOCX");
        QTest::newRow("the DOCX fits, the PDF runs short") << QStringLiteral("the DOCX");
        QTest::newRow("all but a page of the PDF fits") << QStringLiteral("all but a page");
    }

    void buildInAFullTemporaryFolderFails()
    {
        QFETCH(QString, room);
        SmallFileSystem fs(2 * 1024 * 1024);
        REQUIRE_SMALL_FILE_SYSTEM(fs);
        useTemporaryFolder(fs.path());
        // Long enough for each file to take several pages of the disk.
        report::ReportTexts texts = report_test::sample_texts();
        texts.caseText = variedCaseText(3000);

        // With room the report builds here; its sizes tell how much to leave.
        const ReportFiles whole = ReportPrinter::CreateWordDocument(texts);
        QVERIFY(whole.built());
        const qint64 docxSize = roundedUp(QFileInfo(whole.docxPath).size());
        const qint64 pdfSize = roundedUp(QFileInfo(whole.pdfPath).size());
        QVERIFY2(docxSize > kPage && pdfSize > kPage, qPrintable(QStringLiteral("%1 %2").arg(docxSize).arg(pdfSize)));
        DeleteTmpFile(whole.docxPath);
        DeleteTmpFile(whole.pdfPath);
        const QStringList before = filesUnder(fs.path());

        qint64 left = 0;
        if (room == QLatin1String("part of the DOCX"))
            left = docxSize - kPage;
        else if (room == QLatin1String("the DOCX"))
            left = docxSize + kPage;
        else if (room == QLatin1String("all but a page"))
            left = docxSize + pdfSize - kPage;
        QVERIFY(fs.fillLeaving(left));

        const ReportFiles files = ReportPrinter::CreateWordDocument(texts);
        QVERIFY(files.docxPath.isEmpty());
        QVERIFY(files.pdfPath.isEmpty());
        // No half-written report is left in the temporary folder.
        QStringList after = filesUnder(fs.path());
        after.removeAll(QStringLiteral("filler"));
        QCOMPARE(after, before);

        // The print window is not shown over it: the build's own message.
        QVERIFY(!show_print_window(texts, files));
        QCOMPARE(fake_->messages.size(), 1);
        QCOMPARE(fake_->messages[0].text, QStringLiteral("创建打印错误"));
        QVERIFY(report_test::open_forms().isEmpty());
    }
};

int main(int argc, char** argv)
{
    // Before any thread starts: the namespace is the whole process's then.
    enterMountNamespaceOfOurOwn();
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestReportFullDisk test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_report_full_disk.moc"
