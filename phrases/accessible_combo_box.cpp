#include "accessible_combo_box.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>

namespace phrase_manager {
namespace {

class NamedComboBox final : public QAccessibleWidget {
public:
    explicit NamedComboBox(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override
    {
        const auto* box = static_cast<const QComboBox*>(widget());
        switch (t) {
        case QAccessible::Name:
            // The interface can be made before the caption is set, so the
            // caption is read each time; an unnamed list keeps its choice.
            return box->accessibleName().isEmpty() ? box->currentText() : box->accessibleName();
        case QAccessible::Value: return box->currentText();
        default: break;
        }
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* namedComboBoxFactory(const QString& className, QObject* object)
{
    if (className != QLatin1String("QComboBox") || !object || !object->isWidgetType())
        return nullptr;
    return new NamedComboBox(static_cast<QComboBox*>(object));
}

}  // namespace

void install_named_combo_box_accessibility()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(namedComboBoxFactory);
}

}  // namespace phrase_manager
