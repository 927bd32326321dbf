#include "report_printer.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfDocument>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTemporaryFile>

#include <cstdio>

#include "docx_package.h"
#include "report_document.h"
#include "report_pdf.h"

namespace report {
namespace {

// The resolution at which a page is rendered for the printer.
constexpr double kPrintDotsPerInch = 300;

// A fresh file of the temporary folder, created empty so that no other
// report can take its name.
QString reserveTemporaryFile(const QString& suffix, QString* error)
{
    // An unusable TMPDIR gives an empty folder name, which must not become
    // the root folder.
    const QString folder = QDir::tempPath();
    if (folder.isEmpty()) {
        *error = QStringLiteral("临时文件夹不存在");
        return {};
    }
    QTemporaryFile file(folder + QStringLiteral("/qm-report-XXXXXX") + suffix);
    file.setAutoRemove(false);
    if (!file.open()) {
        *error = QStringLiteral("无法在临时文件夹“%1”中创建文件：%2").arg(QDir::tempPath(), file.errorString());
        return {};
    }
    return file.fileName();
}

void writeLine(const QString& line)
{
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

QString describe(QPdfDocument::Error error)
{
    switch (error) {
    case QPdfDocument::Error::FileNotFound: return QStringLiteral("文件不存在");
    case QPdfDocument::Error::InvalidFileFormat: return QStringLiteral("文件不是有效的PDF");
    case QPdfDocument::Error::IncorrectPassword: return QStringLiteral("文件受密码保护");
    case QPdfDocument::Error::UnsupportedSecurityScheme: return QStringLiteral("不支持文件的加密方式");
    case QPdfDocument::Error::DataNotYetAvailable: return QStringLiteral("文件尚未读完");
    default: return QStringLiteral("未知错误");
    }
}

PrintResult failure(const QString& message)
{
    return PrintResult{false, message};
}

QPageLayout::Orientation orientationOf(QSizeF page)
{
    return page.width() > page.height() ? QPageLayout::Landscape : QPageLayout::Portrait;
}

}  // namespace

ReportFiles ReportPrinter::CreateWordDocument(const ReportTexts& texts)
{
    QString error;
    ReportFiles files;
    const auto fail = [&] {
        writeLine(QStringLiteral("创建文档时发生错误: ") + error);
        // Nobody would ever delete half-made files under names no one keeps.
        if (!files.docxPath.isEmpty())
            QFile::remove(files.docxPath);
        if (!files.pdfPath.isEmpty())
            QFile::remove(files.pdfPath);
        return ReportFiles{};
    };

    files.docxPath = reserveTemporaryFile(QStringLiteral(".docx"), &error);
    if (files.docxPath.isEmpty())
        return fail();
    files.pdfPath = reserveTemporaryFile(QStringLiteral(".pdf"), &error);
    if (files.pdfPath.isEmpty())
        return fail();

    const Body body = BuildBody(texts);
    const QByteArray document = document_xml(body, &error);
    if (document.isEmpty())
        return fail();
    const QList<PackageEntry> entries = {
        {QStringLiteral("[Content_Types].xml"), content_types_xml()},
        {QStringLiteral("_rels/.rels"), package_relationships_xml()},
        {QStringLiteral("word/document.xml"), document},
        {QStringLiteral("word/_rels/document.xml.rels"), document_relationships_xml()},
        {QStringLiteral("word/footer1.xml"), footer_xml()},
    };
    if (!write_package(files.docxPath, entries, &error))
        return fail();
    if (!write_pdf(files.pdfPath, body, texts.title, &error))
        return fail();
    return files;
}

PrintResult ReportPrinter::PrintReport(const QString& pdfPath, const QString& printerName)
{
    QPdfDocument document;
    const QPdfDocument::Error loaded = document.load(pdfPath);
    if (loaded != QPdfDocument::Error::None)
        return failure(QStringLiteral("无法打开PDF文件“%1”：%2").arg(pdfPath, describe(loaded)));
    if (document.pageCount() < 1)
        return failure(QStringLiteral("PDF文件“%1”没有页面").arg(pdfPath));

    const QPrinterInfo target = printerName.isEmpty() ? QPrinterInfo::defaultPrinter()
                                                      : QPrinterInfo::printerInfo(printerName);
    if (target.isNull())
        return failure(printerName.isEmpty() ? QStringLiteral("没有默认打印机")
                                             : QStringLiteral("打印机“%1”不存在").arg(printerName));

    QPrinter printer(target, QPrinter::HighResolution);
    if (!printer.isValid())
        return failure(QStringLiteral("打印机“%1”无法使用").arg(target.printerName()));
    printer.setCopyCount(1);
    printer.setDocName(QStringLiteral("case-report"));  // queues that name files by title want ASCII
    printer.setPageMargins(QMarginsF(0.2, 0.2, 0.2, 0.2), QPageLayout::Inch);
    printer.setPageOrientation(orientationOf(document.pagePointSize(0)));

    QPainter painter;
    if (!painter.begin(&printer))
        return failure(QStringLiteral("打印机“%1”拒绝了打印作业").arg(target.printerName()));
    for (int page = 0; page < document.pageCount(); ++page) {
        const QSizeF pageSize = document.pagePointSize(page);
        if (page > 0) {
            printer.setPageOrientation(orientationOf(pageSize));
            if (!printer.newPage()) {
                printer.abort();
                painter.end();
                return failure(QStringLiteral("打印机“%1”无法开始新的一页").arg(target.printerName()));
            }
        }
        // The page is fitted into the printable area, centred.
        const QRectF area(QPointF(0, 0), printer.pageLayout().paintRectPixels(printer.resolution()).size());
        const double scale = qMin(area.width() / pageSize.width(), area.height() / pageSize.height());
        QRectF placed(QPointF(0, 0), pageSize * scale);
        placed.moveCenter(area.center());
        const QSize pixels = (pageSize / 72.0 * kPrintDotsPerInch).toSize();
        const QImage image = document.render(page, pixels);
        if (image.isNull()) {
            printer.abort();
            painter.end();
            return failure(QStringLiteral("PDF文件第%1页无法渲染").arg(page + 1));
        }
        painter.drawImage(placed, image);
    }
    if (!painter.end() || printer.printerState() == QPrinter::Error)
        return failure(QStringLiteral("打印机“%1”未能完成打印作业").arg(target.printerName()));

    writeLine(QStringLiteral("PDF file printed successfully."));
    return PrintResult{true, {}};
}

}  // namespace report
