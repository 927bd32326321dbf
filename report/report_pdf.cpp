#include "report_pdf.h"

#include <QBuffer>
#include <QFont>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>

#include <limits>
#include <memory>
#include <numeric>

#include "font_faces.h"
#include "pdf_text_layer.h"
#include "report_lifetime.h"
#include "whole_file.h"

namespace report {
namespace {

// The document sets no page size or margins; these are the ones its PDF
// gets.  The sides leave the table's label columns room for "身份证号:".
constexpr int kResolution = 1200;
constexpr double kUnitsPerPoint = kResolution / 72.0;
constexpr double kSideMarginPt = 54;
constexpr double kTopMarginPt = 72;
constexpr double kBottomMarginPt = 72;
constexpr double kFooterBaselinePt = 40;  // above the lower edge
constexpr double kCellPaddingPt = 5.4;    // left and right inside a cell
constexpr double kDefaultPointSize = 12;  // runs that carry no size
// A paragraph is laid out in pieces of about this many characters, each
// piece starting where the previous one's last full line ended: the
// toolkit's line breaking looks ahead to the end of its text for every line,
// so one long unbroken text would cost the square of its length.
constexpr qsizetype kLayoutPiece = 2048;

QFont reportFont(double points, const QString& family = kReportFace)
{
    QFont font(family);
    font.setPointSizeF(points);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// A lone CR inside a paragraph breaks its line, as a word processor shows
// it when it opens the DOCX.  The LF of the paragraph that holds only an LF
// takes no room of its own.
QString visibleText(QString text)
{
    text.replace(QLatin1Char('\r'), QChar(QChar::LineSeparator));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

// One line of a laid-out text: the layout that holds it and its index there.
struct LaidLine {
    std::shared_ptr<QTextLayout> layout;
    int line = 0;
    double height() const { return layout->lineAt(line).height(); }
};

std::shared_ptr<QTextLayout> layOutPiece(const QString& text, qsizetype from, qsizetype to,
                                         const QList<FaceRun>& faces, double points, Qt::Alignment alignment,
                                         double width, const QPaintDevice* device)
{
    auto layout = std::make_shared<QTextLayout>(text.mid(from, to - from), reportFont(points), device);
    QTextOption option(alignment);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    // Characters the report's face would leave blank come from a face that
    // has ink for them.
    QList<QTextLayout::FormatRange> formats;
    for (const FaceRun& run : faces) {
        const qsizetype start = qMax(run.start, from);
        const qsizetype end = qMin(run.start + run.length, to);
        if (start >= end)
            continue;
        QTextLayout::FormatRange range;
        range.start = int(start - from);
        range.length = int(end - start);
        range.format.setFont(reportFont(points, run.family));
        formats.append(range);
    }
    if (!formats.isEmpty())
        layout->setFormats(formats);
    layout->beginLayout();
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(width);
        line.setPosition(QPointF(0, 0));
    }
    layout->endLayout();
    return layout;
}

// The lines of a text wrapped to the width; once maxHeight is filled the
// rest is not laid out, since it would not be shown.
QList<LaidLine> layOut(const QString& source, double points, Qt::Alignment alignment, double width,
                       const QPaintDevice* device, double maxHeight = std::numeric_limits<double>::infinity())
{
    const QString text = visibleText(source);
    const QList<FaceRun> faces = fallback_runs(text);
    QList<LaidLine> lines;
    double height = 0;
    qsizetype from = 0;
    do {
        qsizetype to = qMin(text.size(), from + kLayoutPiece);
        if (to < text.size() && text[to].isLowSurrogate())
            ++to;
        const bool last = to == text.size();
        auto layout = layOutPiece(text, from, to, faces, points, alignment, width, device);
        int keep = layout->lineCount();
        // The piece's last line may go on past the piece: it is laid out
        // again as the start of the next piece.
        if (!last && keep > 1)
            --keep;
        for (int i = 0; i < keep && height < maxHeight; ++i) {
            lines.append(LaidLine{layout, i});
            height += lines.last().height();
        }
        from = keep < layout->lineCount() ? from + layout->lineAt(keep).textStart() : to;
        if (height >= maxHeight || lifetime::abandoned())
            break;
    } while (from < text.size());
    return lines;
}

struct PlacedLine {
    std::shared_ptr<QTextLayout> layout;
    int line = 0;
    QPointF topLeft;
    QColor colour;
    QRectF clip;  // empty: not clipped
};

struct Rule {
    QLineF line;
    double width = 0;
};

struct Page {
    QList<PlacedLine> lines;
    QList<Rule> rules;
};

class Paginator {
public:
    explicit Paginator(const QPaintDevice* device, QSizeF pageSize)
        : device_(device),
          top_(kTopMarginPt * kUnitsPerPoint),
          bottom_(pageSize.height() - kBottomMarginPt * kUnitsPerPoint),
          left_(kSideMarginPt * kUnitsPerPoint),
          width_(pageSize.width() - 2 * kSideMarginPt * kUnitsPerPoint)
    {
        newPage();
    }

    void add(const Paragraph& p)
    {
        const double points = p.applySize ? p.pointSize : kDefaultPointSize;
        const Qt::Alignment alignment = p.justification == QLatin1String("center") ? Qt::AlignHCenter : Qt::AlignLeft;
        for (const LaidLine& laid : layOut(p.text, points, alignment, width_, device_)) {
            const double height = laid.height();
            makeRoom(height);
            pages_.last().lines.append(PlacedLine{laid.layout, laid.line, QPointF(left_, y_), p.colour, {}});
            y_ += height;
        }
    }

    void add(const Table& table)
    {
        const double tableWidth = width_ * table.widthFiftiethsPercent / 5000.0;
        const double gridTotal = std::accumulate(table.gridTwips.begin(), table.gridTwips.end(), 0.0);
        QList<double> columns;
        for (int w : table.gridTwips)
            columns.append(tableWidth * w / gridTotal);
        const double x0 = left_ + (table.justification == QLatin1String("center") ? (width_ - tableWidth) / 2 : 0);
        const double border = (table.borders.isEmpty() ? 0 : table.borders.first().eighthPoints / 8.0) * kUnitsPerPoint;
        const double padding = kCellPaddingPt * kUnitsPerPoint;

        for (const TableRow& row : table.rows) {
            // Every cell's text, whole: a row grows to hold its tallest cell
            // and its height is only the least it takes.
            QList<CellText> cells;
            double x = x0;
            qsizetype column = 0;
            double textHeight = 0;
            for (const TableCell& cell : row.cells) {
                double width = 0;
                for (int i = 0; i < cell.gridSpan && column < columns.size(); ++i)
                    width += columns[column++];
                CellText text{x, width, cell.colour,
                              layOut(cell.text, cell.halfPoints / 2.0, Qt::AlignLeft, qMax(1.0, width - 2 * padding),
                                     device_)};
                double height = 0;
                for (const LaidLine& line : text.lines)
                    height += line.height();
                textHeight = qMax(textHeight, height);
                cells.append(std::move(text));
                x += width;
            }
            const double height = qMax(row.heightTwips / 20.0 * kUnitsPerPoint, textHeight);
            // A row that fits on a page is not split; a taller one starts on
            // a page of its own and goes on over the next.
            makeRoom(qMin(height, bottom_ - top_));
            if (y_ + height <= bottom_) {
                placeRowPart(cells, x0, tableWidth, border, padding, height, true);
                continue;
            }
            while (true) {
                placeRowPart(cells, x0, tableWidth, border, padding, bottom_ - y_, false);
                bool more = false;
                for (const CellText& cell : cells)
                    more = more || !cell.lines.isEmpty();
                if (!more)
                    break;
                newPage();
            }
        }
    }

    const QList<Page>& pages() const { return pages_; }

private:
    // A cell's lines not yet placed, and where its column is.
    struct CellText {
        double x = 0;
        double width = 0;
        QColor colour;
        QList<LaidLine> lines;
    };

    // Places as many lines of each cell as the room holds, ruled as a row of
    // the table, and takes them from the cells.  A whole row is centred in
    // its height; a part of a split row starts at its top.  On an empty page
    // at least one line goes in, however tall.  Gives the height taken.
    double placeRowPart(QList<CellText>& cells, double x0, double tableWidth, double border, double padding,
                        double room, bool whole)
    {
        double height = whole ? room : 0;
        QList<qsizetype> taken;
        for (const CellText& cell : cells) {
            double used = 0;
            qsizetype count = 0;
            while (count < cell.lines.size()
                   && (used + cell.lines[count].height() <= room || (count == 0 && y_ <= top_))) {
                used += cell.lines[count].height();
                ++count;
            }
            taken.append(count);
            height = qMax(height, used);
        }
        if (height <= 0)
            return 0;
        Page& page = pages_.last();
        page.rules.append(Rule{QLineF(x0, y_, x0 + tableWidth, y_), border});
        page.rules.append(Rule{QLineF(x0, y_ + height, x0 + tableWidth, y_ + height), border});
        page.rules.append(Rule{QLineF(x0, y_, x0, y_ + height), border});
        for (qsizetype c = 0; c < cells.size(); ++c) {
            CellText& cell = cells[c];
            double textHeight = 0;
            for (qsizetype i = 0; i < taken[c]; ++i)
                textHeight += cell.lines[i].height();
            const QRectF box(cell.x, y_, cell.width, height);
            double lineTop = y_ + (whole ? qMax(0.0, (height - textHeight) / 2) : 0);
            for (qsizetype i = 0; i < taken[c]; ++i) {
                const LaidLine& line = cell.lines[i];
                page.lines.append(PlacedLine{line.layout, line.line, QPointF(cell.x + padding, lineTop), cell.colour, box});
                lineTop += line.height();
            }
            cell.lines.remove(0, taken[c]);
            page.rules.append(Rule{QLineF(cell.x + cell.width, y_, cell.x + cell.width, y_ + height), border});
        }
        y_ += height;
        return height;
    }

    void newPage()
    {
        pages_.append(Page{});
        y_ = top_;
    }

    // A line or row that does not fit goes to the next page, unless the page
    // is still empty and it could never fit.
    void makeRoom(double height)
    {
        if (y_ + height > bottom_ && y_ > top_)
            newPage();
    }

    const QPaintDevice* device_;
    double top_, bottom_, left_, width_;
    double y_ = 0;
    QList<Page> pages_;
};

void paintFooter(QPainter& painter, const QPaintDevice* device, QSizeF pageSize, int number, int count)
{
    const QList<LaidLine> laid = layOut(QStringLiteral("%1/%2").arg(number).arg(count), kDefaultPointSize,
                                        Qt::AlignHCenter, pageSize.width(), device);
    const QTextLine line = laid.first().layout->lineAt(laid.first().line);
    const double baseline = pageSize.height() - kFooterBaselinePt * kUnitsPerPoint;
    painter.setPen(kBlack);
    line.draw(&painter, QPointF(0, baseline - line.ascent()));
}

bool abandonedBuild(QString* error)
{
    if (error)
        *error = QStringLiteral("宿主程序正在退出");
    return false;
}

}  // namespace

bool write_pdf(const QString& path, const Body& body, const QString& documentTitle, QString* error)
{
    // Made in memory and written out in one checked piece: the writer's own
    // file output would not notice a short write on a full disk.
    QBuffer output;
    output.open(QIODevice::WriteOnly);
    QPdfWriter writer(&output);
    writer.setResolution(kResolution);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageOrientation(QPageLayout::Portrait);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setTitle(documentTitle);
    writer.setCreator(QStringLiteral("Vellorin"));

    const QSizeF pageSize = writer.pageLayout().fullRectPixels(kResolution).size();
    Paginator paginator(&writer, pageSize);
    for (const Block& block : body.blocks) {
        if (lifetime::abandoned())
            return abandonedBuild(error);
        std::visit([&paginator](const auto& b) { paginator.add(b); }, block);
    }
    const QList<Page>& pages = paginator.pages();

    // The rare ideographs that the writer would leave out of the text.
    SupplementaryText supplementary;
    for (const Block& block : body.blocks) {
        if (const auto* p = std::get_if<Paragraph>(&block)) {
            supplementary.add(p->text);
        } else {
            for (const TableRow& row : std::get<Table>(block).rows)
                for (const TableCell& cell : row.cells)
                    supplementary.add(cell.text);
        }
    }

    QPainter painter;
    if (!painter.begin(&writer)) {
        if (error)
            *error = QStringLiteral("无法创建PDF文件“%1”").arg(path);
        return false;
    }
    supplementary.drawOffPage(painter);
    for (qsizetype n = 0; n < pages.size(); ++n) {
        if (lifetime::abandoned()) {
            painter.end();
            return abandonedBuild(error);
        }
        if (n > 0)
            writer.newPage();
        for (const Rule& rule : pages[n].rules) {
            painter.setPen(QPen(kBlack, rule.width, Qt::SolidLine, Qt::SquareCap));
            painter.drawLine(rule.line);
        }
        for (const PlacedLine& placed : pages[n].lines) {
            painter.setClipRect(placed.clip, placed.clip.isEmpty() ? Qt::NoClip : Qt::ReplaceClip);
            painter.setPen(placed.colour);
            placed.layout->lineAt(placed.line).draw(&painter, placed.topLeft);
        }
        painter.setClipping(false);
        paintFooter(painter, &writer, pageSize, int(n + 1), int(pages.size()));
    }
    if (!painter.end()) {
        if (error)
            *error = QStringLiteral("无法写入PDF文件“%1”").arg(path);
        return false;
    }
    return write_whole_file(path, supplementary.withCharacterMaps(output.data()), error);
}

}  // namespace report
