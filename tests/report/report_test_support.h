#pragma once
// Reading back what the report library wrote: the entries of a DOCX package
// as a reader sees them, each XML part as a small element tree, and the text
// of a PDF's pages through pdftotext.
#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "report_texts.h"

namespace report {
class PrintForm;
}

namespace report_test {

struct ZipEntry {
    QString name;
    QByteArray content;
    bool utf8Name = false;
    unsigned long versionMadeBy = 0;
    unsigned long externalAttributes = 0;
};

// Empty when the file is not a readable ZIP archive.
QList<ZipEntry> read_zip(const QString& path);
QByteArray zip_entry(const QList<ZipEntry>& entries, const QString& name);

struct Element {
    QString ns;    // namespace URI
    QString name;  // local name
    QMap<QString, QString> attributes;  // "prefix:name" as written -> value
    QList<Element> children;
    QString text;  // character data directly inside

    // Children with the local name, in order.
    QList<Element> all(const QString& localName) const;
    // The only child with the local name; an element without a name if none.
    Element one(const QString& localName) const;
    QStringList childNames() const;
    QString attr(const QString& qualifiedName) const { return attributes.value(qualifiedName); }
    bool isNull() const { return name.isEmpty(); }
};

// The document element; a null element when the XML is not well formed.
Element parse_xml(const QByteArray& xml);

// Whether any element of the tree carries the attribute.
bool has_attribute_anywhere(const Element& root, const QString& qualifiedName);

// pdftotext of one page (1-based) or of all pages (page 0), UTF-8.
QString pdf_text(const QString& pdfPath, int page = 0);
int pdf_page_count(const QString& pdfPath);
// A word of a PDF's text layer as pdftotext finds it: its page (1-based)
// and its box in points from the page's top left.
struct PdfWord {
    int page = 0;
    QRectF box;
    QString text;
};
QList<PdfWord> pdf_words(const QString& pdfPath);
// A page (1-based) drawn in grey at the scale, white where nothing is.
QImage render_pdf_page(const QString& pdfPath, int page, double pixelsPerPoint);
// Whether anything dark is drawn inside the box (in points) of the page.
bool has_ink(const QImage& page, double pixelsPerPoint, const QRectF& box);
// The box's drawing, scaled to a small square of grey levels: two glyphs
// compare alike only when they look alike.
QImage ink_shape(const QImage& page, double pixelsPerPoint, const QRectF& box);

// Text with every white-space character removed.
QString squeezed(const QString& text);

// The report files (DOCX and PDF) anywhere under the folder.
QStringList report_files_under(const QString& folder);
// The library's own folder for temporary reports under a temporary folder.
QString library_temp_folder(const QString& tempFolder);

// Every text of a full report.
report::ReportTexts sample_texts();
// A case text of n numbered lines, each ending in CR LF.
QString case_lines(int n);

// The print windows on screen.
QList<report::PrintForm*> open_forms();

}  // namespace report_test
