/*
 * Gives push buttons and check boxes their own accessibility interface, and answers whether a
 * modal window blocks a widget. button_interface builds a ButtonAccessible from a class name. That
 * interface reads role, name, shortcut, state, click area and actions straight from the button.
 * Every action first passes through blocked_by_modal, so a screen reader cannot press what a mouse
 * click could not reach.
 */
#include "modal_block.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QKeySequence>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

// The toolkit decides which windows a modal window blocks from the order in
// which the modal windows were shown, which only its own state holds: asked
// here, an action is refused exactly where a click would be.
#include <private/qapplication_p.h>

namespace ui {

bool blocked_by_modal(const QWidget* widget)
{
    return widget && QApplicationPrivate::isBlockedByModal(const_cast<QWidget*>(widget));
}

namespace {

// The position of a button text's mnemonic ("&S"; "&&" is a plain "&"), or -1.
int mnemonicIndex(const QString& text)
{
    // Doubled ampersands are skipped in pairs; a lone '&' at the very end stops the loop. Example:
    // in "S&&ave &Now" the '&' at 1 is followed by '&', so the search resumes at 3, finds 6, and
    // returns 6.
    for (int at = text.indexOf(u'&'); at != -1 && at + 1 < text.size(); at = text.indexOf(u'&', at)) {
        if (text.at(at + 1) != u'&')
            return at;
        at += 2;
    }
    return -1;
}

QString withoutMnemonic(QString text)
{
    // The mnemonic is removed before pairs collapse: "&&S" gives "&S", while collapsing first
    // would leave "&S" and then strip it to "S".
    const int at = mnemonicIndex(text);
    if (at != -1)
        text.remove(at, 1);
    return text.replace(QStringLiteral("&&"), QStringLiteral("&"));
}

// The style option a check box draws itself with (the toolkit keeps the call
// that fills it protected).
struct CheckBoxStyleOption : QCheckBox {
    using QCheckBox::initStyleOption;
};

class ButtonAccessible final : public QAccessibleWidget {
public:
    explicit ButtonAccessible(QAbstractButton* button) : QAccessibleWidget(button)
    {
        addControllingSignal(button->isCheckable() ? QStringLiteral("toggled(bool)") : QStringLiteral("clicked()"));
    }

    QAccessible::Role role() const override
    {
        // The menu test comes first, so a push button with a menu is a ButtonMenu even when it is
        // checkable.
        const auto* push = qobject_cast<const QPushButton*>(button());
        if (push && push->menu())
            return QAccessible::ButtonMenu;
        if (button()->isCheckable())
            return button()->autoExclusive() ? QAccessible::RadioButton : QAccessible::CheckBox;
        return QAccessible::Button;
    }

    QString text(QAccessible::Text kind) const override
    {
        QString text;
        if (kind == QAccessible::Accelerator) {
            const auto* push = qobject_cast<const QPushButton*>(button());
            // A default button's accelerator is Enter; otherwise it is Alt plus the character
            // after the mnemonic (at + 1 exists by mnemonicIndex's bound), e.g. "&Save" gives
            // Alt+S.
            if (push && push->isDefault())
                text = QKeySequence(Qt::Key_Enter).toString(QKeySequence::NativeText);
            const int at = mnemonicIndex(button()->text());
            if (text.isEmpty() && at != -1)
                text = QKeySequence(Qt::ALT).toString(QKeySequence::NativeText) + button()->text().at(at + 1);
        } else if (kind == QAccessible::Name) {
            // An accessible name set on the widget wins over the caption; an empty result falls
            // back to the base class text.
            text = widget()->accessibleName();
            if (text.isEmpty())
                text = withoutMnemonic(button()->text());
        }
        return text.isEmpty() ? QAccessibleWidget::text(kind) : text;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        const auto* box = qobject_cast<const QCheckBox*>(button());
        if (button()->isCheckable())
            state.checkable = true;
        // Mixed is reported only when the box is not checked, so the two flags never appear
        // together.
        if (button()->isChecked())
            state.checked = true;
        else if (box && box->checkState() == Qt::PartiallyChecked)
            state.checkStateMixed = true;
        if (button()->isDown())
            state.pressed = true;
        if (const auto* push = qobject_cast<const QPushButton*>(button())) {
            if (push->isDefault())
                state.defaultButton = true;
            if (push->menu())
                state.hasPopup = true;
        }
        return state;
    }

    // A check box is as large as the part that takes a click.
    QRect rect() const override
    {
        // A hidden button has an empty rectangle.
        if (!button()->isVisible())
            return {};
        auto* box = qobject_cast<QCheckBox*>(button());
        if (!box)
            return QAccessibleWidget::rect();
        // The derived struct only exposes the protected initStyleOption as a member pointer, which
        // is then called on the real box. The click rectangle is widget-relative, hence the
        // translation to screen coordinates.
        QStyleOptionButton option;
        (box->*(&CheckBoxStyleOption::initStyleOption))(&option);
        const QRect click = box->style()->subElementRect(QStyle::SE_CheckBoxClickRect, &option, box);
        return click.translated(box->mapToGlobal(QPoint(0, 0)));
    }

    QStringList actionNames() const override
    {
        QStringList names;
        // A disabled button offers none of its own actions, only the base class's.
        if (widget()->isEnabled()) {
            switch (role()) {
            case QAccessible::ButtonMenu: names << showMenuAction(); break;
            case QAccessible::RadioButton: names << toggleAction(); break;
            default: names << (button()->isCheckable() ? toggleAction() : pressAction()); break;
            }
        }
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override
    {
        // Actions on a disabled or modally blocked button are dropped without any report.
        if (!widget()->isEnabled() || blocked_by_modal(widget()))
            return;
        if (action == pressAction() || action == showMenuAction()) {
            auto* push = qobject_cast<QPushButton*>(button());
            if (push && push->menu())
                push->showMenu();
            else
                button()->animateClick();
        } else if (action == toggleAction()) {
            button()->toggle();
        } else {
            QAccessibleWidget::doAction(action);
        }
    }

    QStringList keyBindingsForAction(const QString& action) const override
    {
        // Only pressing or showing the menu has a key binding, the button's shortcut.
        if (action == pressAction() || action == showMenuAction())
            return {button()->shortcut().toString()};
        return {};
    }

private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(object()); }
};

}  // namespace

QAccessibleInterface* button_interface(const QString& className, QObject* object)
{
    // The class name must match exactly, so other names get null here.
    if (className == QLatin1String("QPushButton") || className == QLatin1String("QCheckBox"))
        return new ButtonAccessible(static_cast<QAbstractButton*>(object));
    return nullptr;
}

}  // namespace ui
