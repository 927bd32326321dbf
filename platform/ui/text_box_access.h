#pragma once
// What the screen-reader interfaces of our one-line and multi-line boxes
// share: the box's text as its value, editable through the interface only
// while the box is neither read-only nor behind a modal window, and reported
// as read-only or editable as the box's switch stands.
#include <QAccessibleWidget>

#include "modal_block.h"
#include "text_boundaries.h"

namespace ui {

class TextBoxAccessible : public QAccessibleWidget,
                          public TextBoundaryAnswers,
                          public QAccessibleEditableTextInterface {
public:
    explicit TextBoxAccessible(QWidget* box) : QAccessibleWidget(box, QAccessible::EditableText) {}

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value)
            return boxText();
        return QAccessibleWidget::text(kind);
    }

    void setText(QAccessible::Text kind, const QString& text) override
    {
        if (kind != QAccessible::Value) {
            QAccessibleWidget::setText(kind, text);
            return;
        }
        if (!readOnly() && !blocked_by_modal(widget()))
            setBoxText(text);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (readOnly())
            state.readOnly = true;
        else
            state.editable = true;
        state.selectableText = true;
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::EditableTextInterface && !readOnly())
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

protected:
    virtual bool readOnly() const = 0;
    virtual QString boxText() const = 0;
    virtual void setBoxText(const QString& text) = 0;
};

}  // namespace ui
