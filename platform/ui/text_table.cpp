/*
 * Stores rows of text cells in packed segments and shows them read-only in a tree view.
 * `TextRows::append` writes into the last segment, creating one on first use. `joined` moves whole
 * segments across and renumbers their first rows, and `cell` finds a row's segment by binary
 * search. `TextTableModel` wraps one `TextRows` and resets its views whenever the rows are
 * replaced. `TextTableView` owns its model and reports the first selected row.
 */
#include "text_table.h"

#include <QItemSelectionModel>

#include <algorithm>

namespace ui {

// --- TextRows -----------------------------------------------------------------

namespace {

constexpr size_t kUsualCellLength = 16;

}  // namespace

// Creates a segment on first use, so that `reserve` and `append` on a fresh table always have
// somewhere to write; its `firstRow` of 0 matches the empty table.
TextRows::Segment& TextRows::last()
{
    if (segments_.empty())
        segments_.emplace_back();
    return segments_.back();
}

void TextRows::reserve(int rows)
{
    if (rows <= 0)
        return;
    Segment& segment = last();
    segment.ends.reserve(size_t(rows) * size_t(columns_));
    // Room for cells of a usual length, so that the texts are seldom moved
    // while they grow; room never written costs no memory.
    segment.text.reserve(size_t(rows) * size_t(columns_) * kUsualCellLength);
}

void TextRows::append(std::initializer_list<QStringView> cells)
{
    Segment& segment = last();
    auto given = cells.begin();
    for (int column = 0; column < columns_; ++column) {
        if (given != cells.end()) {
            segment.text.insert(segment.text.end(), given->utf16(), given->utf16() + given->size());
            ++given;
        }
        // `ends` holds running offsets, so a missing cell ends where the previous one did and
        // reads as empty. For example, "ab" and "c" in 3 columns give ends 2, 3, 3.
        segment.ends.push_back(qsizetype(segment.text.size()));
    }
    ++segment.rows;
    ++rows_;
}

TextRows TextRows::joined(std::vector<TextRows> parts)
{
    if (parts.empty())
        return TextRows();
    TextRows all(parts.front().columns_);
    for (TextRows& part : parts) {
        // The column count comes from the first part; parts that differ from it are dropped whole.
        if (part.columns_ != all.columns_)
            continue;
        for (Segment& segment : part.segments_) {
            // Skipping empty segments keeps every segment holding rows, so `firstRow` strictly
            // increases, as `cell`'s search needs.
            if (segment.rows == 0)
                continue;
            segment.firstRow = all.rows_;
            all.rows_ += segment.rows;
            all.segments_.push_back(std::move(segment));
        }
    }
    return all;
}

QStringView TextRows::cell(int row, int column) const
{
    if (row < 0 || row >= rows_ || column < 0 || column >= columns_)
        return {};
    // The last segment that begins at or before the row.
    const auto after = std::upper_bound(segments_.begin(), segments_.end(), row,
                                        [](int r, const Segment& segment) { return r < segment.firstRow; });
    // A row inside the table means at least one segment exists, and the first one starts at row 0,
    // so `after` is never `begin()`.
    const Segment& segment = *(after - 1);
    const size_t at = size_t(row - segment.firstRow) * size_t(columns_) + size_t(column);
    // A cell's text starts where the previous cell's ended. For example, with 3 columns, row 1 of
    // a segment starting at row 0 gives `at` 3, which begins at `ends[2]`.
    const qsizetype begin = at == 0 ? 0 : segment.ends[at - 1];
    return QStringView(segment.text.data() + begin, segment.ends[at] - begin);
}

// --- TextTableModel -----------------------------------------------------------

TextTableModel::TextTableModel(const QStringList& titles, QObject* parent)
    : QAbstractTableModel(parent), titles_(titles), rows_(int(titles.size()))
{
}

void TextTableModel::setRows(TextRows rows)
{
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

void TextTableModel::clear()
{
    // Keeps the column count given by the titles, so later rows must match it.
    setRows(TextRows(int(titles_.size())));
}

int TextTableModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: no index has children.
    return parent.isValid() ? 0 : rows_.rowCount();
}

int TextTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(titles_.size());
}

QVariant TextTableModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    return text(index.row(), index.column());
}

QVariant TextTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return titles_.value(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags TextTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

// --- TextTableView ------------------------------------------------------------

TextTableView::TextTableView(const QStringList& titles, QWidget* parent)
    : ChosenRowView<QTreeView>(parent), table_(new TextTableModel(titles, this))
{
    setModel(table_);
}

int TextTableView::chosenRow() const
{
    const QModelIndexList rows = selectionModel()->selectedRows();
    // Selection covers whole rows; with several selected, the first one listed counts.
    return rows.isEmpty() ? -1 : rows.first().row();
}

}  // namespace ui
