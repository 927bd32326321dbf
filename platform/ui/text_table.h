#pragma once
// A report-style list of many rows of texts.  The rows' texts lie one after
// the other in one buffer; the view asks only for the cells it draws or a
// screen reader reads, and each is made into a text then.  Filling a list of
// a hundred thousand rows so allocates a few large blocks instead of several
// objects per row, and a refill replaces the rows in one step.
#include <QAbstractTableModel>
#include <QStringList>
#include <QStringView>
#include <QTreeView>

#include <initializer_list>
#include <vector>

#include "chosen_row_view.h"

namespace ui {

// Rows of a fixed number of text cells.
class TextRows {
public:
    explicit TextRows(int columns = 0) : columns_(columns < 0 ? 0 : columns) {}

    int columnCount() const { return columns_; }
    int rowCount() const { return rows_; }

    // Room for this many rows (the texts' room grows as needed).
    void reserve(int rows);

    // Appends a row: the first cells as given, missing ones empty, further
    // ones left out.
    void append(std::initializer_list<QStringView> cells);

    // The rows of the parts one after the other, the parts in order; parts
    // of another number of columns are left out.  The parts' texts are
    // taken over as they lie, not copied.
    static TextRows joined(std::vector<TextRows> parts);

    // The cell's text; empty outside the table.  Valid until the rows change.
    QStringView cell(int row, int column) const;

private:
    // A run of rows whose texts lie in one buffer.
    struct Segment {
        int firstRow = 0;
        int rows = 0;
        std::vector<char16_t> text;   // every cell's text, row by row
        std::vector<qsizetype> ends;  // where each cell's text ends in text
    };
    Segment& last();

    int columns_;
    int rows_ = 0;
    std::vector<Segment> segments_;  // in row order
};

// The rows as a model of a fixed set of titled columns.  Read only: one row
// is selected as a whole, nothing is edited.
class TextTableModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TextTableModel(const QStringList& titles, QObject* parent = nullptr);

    // Replaces every row at once.  Views keep no selection and no current row
    // afterwards, as after the rows were removed and added anew.
    void setRows(TextRows rows);
    // Removes every row.
    void clear();

    const QStringList& titles() const { return titles_; }
    QString text(int row, int column) const { return rows_.cell(row, column).toString(); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QStringList titles_;
    TextRows rows_;
};

// The list view over such a table (the control kind TextTableView), with the
// focused row always the chosen one and focused only while the list has the
// keyboard focus (ChosenRowView).
class TextTableView final : public ChosenRowView<QTreeView> {
    Q_OBJECT
public:
    TextTableView(const QStringList& titles, QWidget* parent = nullptr);

    TextTableModel* table() const { return table_; }

    // The row chosen in the list, -1 when none is.
    int chosenRow() const;

private:
    TextTableModel* table_;
};

}  // namespace ui
