#include "text_table.h"

#include <QFocusEvent>
#include <QItemSelectionModel>

namespace ui {

// --- TextRows -----------------------------------------------------------------

void TextRows::reserve(int rows)
{
    if (rows > 0)
        ends_.reserve(size_t(rows) * size_t(columns_));
}

void TextRows::append(std::initializer_list<QStringView> cells)
{
    auto given = cells.begin();
    for (int column = 0; column < columns_; ++column) {
        if (given != cells.end()) {
            text_.insert(text_.end(), given->utf16(), given->utf16() + given->size());
            ++given;
        }
        ends_.push_back(qsizetype(text_.size()));
    }
    ++rows_;
}

QStringView TextRows::cell(int row, int column) const
{
    if (row < 0 || row >= rows_ || column < 0 || column >= columns_)
        return {};
    const size_t at = size_t(row) * size_t(columns_) + size_t(column);
    const qsizetype begin = at == 0 ? 0 : ends_[at - 1];
    return QStringView(text_.data() + begin, ends_[at] - begin);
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
    setRows(TextRows(int(titles_.size())));
}

int TextTableModel::rowCount(const QModelIndex& parent) const
{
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
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TextTableView::focusInEvent(QFocusEvent* event)
{
    if (set_aside_.isValid() && !currentIndex().isValid())
        selectionModel()->setCurrentIndex(set_aside_, QItemSelectionModel::NoUpdate);
    set_aside_ = QPersistentModelIndex();
    ChosenRowView<QTreeView>::focusInEvent(event);
}

void TextTableView::focusOutEvent(QFocusEvent* event)
{
    ChosenRowView<QTreeView>::focusOutEvent(event);
    setAside();
}

void TextTableView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    ChosenRowView<QTreeView>::currentChanged(current, previous);
    // A row made current while the list has no focus (by the program) waits
    // for the focus too.
    if (current.isValid() && !hasFocus())
        setAside();
}

void TextTableView::setAside()
{
    const QModelIndex focused = currentIndex();
    if (!focused.isValid())
        return;
    set_aside_ = focused;
    selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

}  // namespace ui
