#pragma once
// A list whose focused row is always its chosen row: a screen reader
// announces the focused row, and the buttons act on the chosen one, so the
// two must never differ.  View is the item view it is built on (a tree
// widget with its own items, or a tree view over a model).
//
// Its rows report themselves focused only while the list has the keyboard
// focus: a screen reader must not hear a row of this list as focused while
// another window or control has the focus.  The chosen (selected) row stays
// meanwhile, and it is the focused row again when the list gets the focus
// back.
#include <QAbstractItemView>
#include <QFocusEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPersistentModelIndex>

namespace ui {

template <class View>
class ChosenRowView : public View {
public:
    using View::View;

protected:
    void focusInEvent(QFocusEvent* event) override
    {
        if (set_aside_.isValid() && !this->currentIndex().isValid())
            this->selectionModel()->setCurrentIndex(set_aside_, QItemSelectionModel::NoUpdate);
        set_aside_ = QPersistentModelIndex();
        const bool hadFocusedRow = this->currentIndex().isValid();
        focusing_ = true;
        View::focusInEvent(event);
        focusing_ = false;
        const Qt::FocusReason reason = event->reason();
        const bool byKeyboard = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason
            || reason == Qt::ShortcutFocusReason;
        if (hadFocusedRow || byKeyboard) {
            chooseFocusedRow();
        } else if (this->currentIndex().isValid()
                   && !this->selectionModel()->isRowSelected(this->currentIndex().row(),
                                                             this->currentIndex().parent())) {
            // The toolkit focuses the first row of a list that gets the focus
            // from the program; a list filled anew stays without a chosen row,
            // so it stays without a focused one too.
            this->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        }
    }

    void focusOutEvent(QFocusEvent* event) override
    {
        View::focusOutEvent(event);
        setAside();
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        View::keyPressEvent(event);
        switch (event->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Space:
            chooseFocusedRow();
            break;
        default:
            break;
        }
    }

    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override
    {
        View::currentChanged(current, previous);
        if (this->hasFocus() && !focusing_)
            chooseFocusedRow();
        // A row made current while the list has no focus (by the program)
        // waits for the focus too.
        if (current.isValid() && !this->hasFocus())
            setAside();
    }

    // True while the toolkit's own focus-in handling runs.
    bool focusing() const { return focusing_; }

private:
    bool focusing_ = false;
    QPersistentModelIndex set_aside_;  // the focused row while the list has no focus

    void setAside()
    {
        const QModelIndex focused = this->currentIndex();
        if (!focused.isValid())
            return;
        set_aside_ = focused;
        this->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }

    void chooseFocusedRow()
    {
        // A list without a focused row (emptied and filled anew) stays
        // without a chosen one.
        const QModelIndex row = this->currentIndex();
        if (!row.isValid())
            return;
        if (!this->selectionModel()->isRowSelected(row.row(), row.parent()))
            this->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
};

}  // namespace ui
