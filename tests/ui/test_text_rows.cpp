// Rows of texts made in parts and joined (as the patient list is filled by
// several threads), read back cell by cell across the parts' bounds.
#include "ui/text_table.h"

#include <QTest>

#include <vector>

namespace {

// Each cell's text carries its own row and column, so a cell read from the wrong part or at a
// shifted offset fails the comparison; row 4, column 2 reads "r4c2".
QString cellText(int row, int column) { return QStringLiteral("r%1c%2").arg(row).arg(column); }

// The width of every part rowsFrom builds; joined checks each read against it, and a part of
// another width is dropped.
constexpr int kColumns = 3;

// Rows first..first+count-1, each cell named after its place; every third
// row's last cell is left out (empty).
ui::TextRows rowsFrom(int first, int count)
{
    // The constructor's argument is the column count: columnCount() reads it back, and the narrow
    // part below is built with 2.
    ui::TextRows rows(kColumns);
    rows.reserve(count);
    // Rows are numbered from first, not from zero, so parts built with running totals number the
    // whole table continuously. r % 3 == 0 is taken on that global number, so rows 0, 3, 6, … lose
    // their last cell whichever part holds them.
    for (int r = first; r < first + count; ++r) {
        if (r % 3 == 0)
            rows.append({cellText(r, 0), cellText(r, 1)});
        else
            rows.append({cellText(r, 0), cellText(r, 1), cellText(r, 2)});
    }
    return rows;
}

}  // namespace

class TestTextRows : public QObject {
    Q_OBJECT

private slots:
    void joinedPartsReadAsOneTable_data()
    {
        QTest::addColumn<QList<int>>("partSizes");

        QTest::newRow("one part") << QList<int>{7};
        QTest::newRow("parts of one row") << QList<int>{1, 1, 1};
        // Empty parts at the start, middle and end must not shift the numbering: rows 0..3 come
        // from the second part and rows 4..8 from the fifth.
        QTest::newRow("empty parts between, first and last") << QList<int>{0, 4, 0, 0, 5, 0};
        QTest::newRow("many uneven parts") << QList<int>{300, 1, 57, 1000, 2, 640};
        // Total is 0, so the cell loop reads nothing and only the out-of-range checks run.
        QTest::newRow("only empty parts") << QList<int>{0, 0};
    }
    void joinedPartsReadAsOneTable()
    {
        QFETCH(QList<int>, partSizes);
        std::vector<ui::TextRows> parts;
        int total = 0;
        for (int size : partSizes) {
            // Part k holds rows total..total+size-1, so the joined table should read as rows
            // 0..total-1 with no gaps.
            parts.push_back(rowsFrom(total, size));
            total += size;
        }
        const ui::TextRows all = ui::TextRows::joined(std::move(parts));
        QCOMPARE(all.rowCount(), total);
        QCOMPARE(all.columnCount(), kColumns);
        for (int r = 0; r < total; ++r)
            for (int c = 0; c < kColumns; ++c)
                QCOMPARE(all.cell(r, c).toString(), c == kColumns - 1 && r % 3 == 0 ? QString() : cellText(r, c));
        // Outside the table: nothing.
        QVERIFY(all.cell(-1, 0).isEmpty());
        // Row total is one past the last row, so it lies outside the table.
        QVERIFY(all.cell(total, 0).isEmpty());
        QVERIFY(all.cell(0, kColumns).isEmpty());
    }

    void rowsAppendedAfterAJoinFollowTheJoinedOnes()
    {
        std::vector<ui::TextRows> parts;
        parts.push_back(rowsFrom(0, 4));
        parts.push_back(rowsFrom(4, 2));
        ui::TextRows all = ui::TextRows::joined(std::move(parts));
        // A two-cell row appended to a three-column table; its third cell must read empty, as
        // checked below.
        all.append({QStringLiteral("新"), QStringLiteral("行")});
        QCOMPARE(all.rowCount(), 7);
        // Row 5 is the last row of the second part, so the appended row must follow it at row 6.
        QCOMPARE(all.cell(5, 1).toString(), cellText(5, 1));
        QCOMPARE(all.cell(6, 0).toString(), QStringLiteral("新"));
        QCOMPARE(all.cell(6, 1).toString(), QStringLiteral("行"));
        QVERIFY(all.cell(6, 2).isEmpty());
    }

    void partsOfAnotherWidthAreLeftOut()
    {
        std::vector<ui::TextRows> parts;
        parts.push_back(rowsFrom(0, 2));
        // A part two columns wide between two parts three columns wide; its single row is not
        // counted, so rows 2..3 of the third part follow rows 0..1 directly.
        ui::TextRows narrow(2);
        narrow.append({QStringLiteral("x"), QStringLiteral("y")});
        parts.push_back(std::move(narrow));
        parts.push_back(rowsFrom(2, 2));
        const ui::TextRows all = ui::TextRows::joined(std::move(parts));
        // Two rows plus two rows; the narrow part's row is absent.
        QCOMPARE(all.rowCount(), 4);
        QCOMPARE(all.cell(2, 0).toString(), cellText(2, 0));
        QCOMPARE(all.cell(3, 1).toString(), cellText(3, 1));
    }

    void theModelShowsTheJoinedRows()
    {
        // Three header texts give the model its three columns.
        ui::TextTableModel model({QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙")});
        std::vector<ui::TextRows> parts;
        parts.push_back(rowsFrom(0, 3));
        parts.push_back(rowsFrom(3, 3));
        model.setRows(ui::TextRows::joined(std::move(parts)));
        QCOMPARE(model.rowCount(), 6);
        QCOMPARE(model.data(model.index(4, 2)).toString(), cellText(4, 2));
        // Row 3 is divisible by 3, so its last cell was never given and the model shows an empty
        // string.
        QCOMPARE(model.data(model.index(3, 2)).toString(), QString());
    }
};

QTEST_MAIN(TestTextRows)
#include "test_text_rows.moc"
