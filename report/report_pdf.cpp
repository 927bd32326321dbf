#include "report_pdf.h"

#include <QFont>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>

#include <memory>
#include <numeric>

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
const QString kFace = QStringLiteral("WenQuanYi Micro Hei");

QFont reportFont(double points)
{
    QFont font(kFace);
    font.setPointSizeF(points);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// Line ends kept inside a paragraph's text take no room of their own on the
// page.
QString visibleText(QString text)
{
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

std::shared_ptr<QTextLayout> layOut(const QString& text, double points, Qt::Alignment alignment, double width,
                                    const QPaintDevice* device)
{
    auto layout = std::make_shared<QTextLayout>(visibleText(text), reportFont(points), device);
    QTextOption option(alignment);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(width);
        line.setPosition(QPointF(0, 0));
    }
    layout->endLayout();
    return layout;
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
        auto layout = layOut(p.text, points, alignment, width_, device_);
        for (int i = 0; i < layout->lineCount(); ++i) {
            const double height = layout->lineAt(i).height();
            makeRoom(height);
            pages_.last().lines.append(PlacedLine{layout, i, QPointF(left_, y_), p.colour, {}});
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
            const double height = row.heightTwips / 20.0 * kUnitsPerPoint;
            makeRoom(height);
            Page& page = pages_.last();
            page.rules.append(Rule{QLineF(x0, y_, x0 + tableWidth, y_), border});
            page.rules.append(Rule{QLineF(x0, y_ + height, x0 + tableWidth, y_ + height), border});
            double x = x0;
            qsizetype column = 0;
            page.rules.append(Rule{QLineF(x, y_, x, y_ + height), border});
            for (const TableCell& cell : row.cells) {
                double width = 0;
                for (int i = 0; i < cell.gridSpan && column < columns.size(); ++i)
                    width += columns[column++];
                const QRectF box(x, y_, width, height);
                auto layout = layOut(cell.text, cell.halfPoints / 2.0, Qt::AlignLeft, qMax(1.0, width - 2 * padding),
                                     device_);
                double textHeight = 0;
                for (int i = 0; i < layout->lineCount(); ++i)
                    textHeight += layout->lineAt(i).height();
                // Centred in its row; text taller than the exact row shows
                // from its first line and is cut at the cell's edge.
                double lineTop = y_ + qMax(0.0, (height - textHeight) / 2);
                for (int i = 0; i < layout->lineCount(); ++i) {
                    page.lines.append(PlacedLine{layout, i, QPointF(x + padding, lineTop), cell.colour, box});
                    lineTop += layout->lineAt(i).height();
                }
                x += width;
                page.rules.append(Rule{QLineF(x, y_, x, y_ + height), border});
            }
            y_ += height;
        }
    }

    const QList<Page>& pages() const { return pages_; }

private:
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
    auto layout = layOut(QStringLiteral("%1/%2").arg(number).arg(count), kDefaultPointSize, Qt::AlignHCenter,
                         pageSize.width(), device);
    const QTextLine line = layout->lineAt(0);
    const double baseline = pageSize.height() - kFooterBaselinePt * kUnitsPerPoint;
    painter.setPen(kBlack);
    line.draw(&painter, QPointF(0, baseline - line.ascent()));
}

}  // namespace

bool write_pdf(const QString& path, const Body& body, const QString& documentTitle, QString* error)
{
    QPdfWriter writer(path);
    writer.setResolution(kResolution);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageOrientation(QPageLayout::Portrait);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setTitle(documentTitle);
    writer.setCreator(QStringLiteral("Vellorin"));

    const QSizeF pageSize = writer.pageLayout().fullRectPixels(kResolution).size();
    Paginator paginator(&writer, pageSize);
    for (const Block& block : body.blocks)
        std::visit([&paginator](const auto& b) { paginator.add(b); }, block);
    const QList<Page>& pages = paginator.pages();

    QPainter painter;
    if (!painter.begin(&writer)) {
        if (error)
            *error = QStringLiteral("无法创建PDF文件“%1”").arg(path);
        return false;
    }
    for (qsizetype n = 0; n < pages.size(); ++n) {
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
    return true;
}

}  // namespace report
