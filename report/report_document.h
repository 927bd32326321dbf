#pragma once
// The case report as a document: a body of paragraphs and one table, built
// from the thirteen report texts, and its WordprocessingML form.  The DOCX
// package and the PDF are both made from the same body, so the two always
// show the same report.
#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <variant>

#include "report_texts.h"

namespace report {

// Run and paragraph properties of one paragraph with a single run.
struct Paragraph {
    QString text;
    QString styleId;        // empty: no paragraph style is written
    QColor colour;
    QString justification;  // "left" writes no justification element
    int pointSize = 0;
    bool applySize = false; // without it the run carries no size
};

struct TableCell {
    QString text;
    QColor colour;
    int gridSpan = 1;       // columns of the grid the cell covers
    int halfPoints = 24;    // font size of the cell's run
};

struct TableRow {
    int heightTwips = 0;    // least height: a row grows to hold its text
    QList<TableCell> cells;
};

struct TableBorder {
    QString side;           // top, left, bottom, right, insideH, insideV
    QString style;
    int eighthPoints = 0;
    QString colour;
};

struct Table {
    int widthFiftiethsPercent = 0;  // of type pct
    QString justification;
    QList<TableBorder> borders;
    QString layout;
    QList<int> gridTwips;
    QList<TableRow> rows;
};

using Block = std::variant<Paragraph, Table>;

struct Body {
    QList<Block> blocks;
};

// The colours of the report.
inline const QColor kDarkBlue = QColor(0x00, 0x00, 0x8B);
inline const QColor kBlack = QColor(0x00, 0x00, 0x00);

// The building blocks of the report, one function per step.
namespace ReportPrinter {

// The whole body in report order.
Body BuildBody(const ReportTexts& texts);

// The case lines: split at every CR LF and every LF (CR LF first), empty
// segments kept, a lone CR left inside its line; an empty text gives none.
QStringList GetParagraphsForMedicalHistory(const QString& caseText);

void AddParagraph(Body& body, const QString& text, const QString& styleId, const QColor& colour,
                  const QString& justification, int pointSize, bool applySize);

// RRGGBB, upper-case hexadecimal.
QString GetHexColor(const QColor& colour);

Table CreatePatientInfoTable(const QString& name, const QString& sex, const QString& mobilePhone, const QString& age,
                             const QString& identityNumber, const QString& ethnicGroup, const QString& homeAddress,
                             const QString& occupation, const QString& maritalStatus);
TableCell CreateTableCell(const QString& text, const QColor& colour);
TableRow GetRowProperties();

}  // namespace ReportPrinter

// The parts of the package.  The main document's section refers to the
// footer under kFooterRelationshipId.
inline const QString kFooterRelationshipId = QStringLiteral("rId1");

// Empty when a text holds a character that XML cannot carry.
QByteArray document_xml(const Body& body, QString* error);
QByteArray footer_xml();
QByteArray content_types_xml();
QByteArray package_relationships_xml();
QByteArray document_relationships_xml();

}  // namespace report
