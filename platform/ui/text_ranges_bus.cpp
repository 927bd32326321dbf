#include "text_ranges_bus.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QList>
#include <QMetaType>
#include <QVariant>

// The bridge's own range, laid out as it is: the type is known to the bus
// by its name, so this copy and the bridge's are one type to it.
struct QSpiTextRange {
    int startOffset = 0;
    int endOffset = 0;
    QString contents;
    QVariant v;
};

namespace {

QDBusArgument& operator<<(QDBusArgument& argument, const QSpiTextRange& range)
{
    argument.beginStructure();
    // The bus cannot carry an empty value: an empty text stands in.
    argument << range.startOffset << range.endOffset << range.contents
             << QDBusVariant(range.v.isValid() ? range.v : QVariant(QString()));
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, QSpiTextRange& range)
{
    QDBusVariant value;
    argument.beginStructure();
    argument >> range.startOffset >> range.endOffset >> range.contents >> value;
    argument.endStructure();
    range.v = value.variant();
    return argument;
}

void marshallRange(QDBusArgument& argument, const void* range)
{
    argument << *static_cast<const QSpiTextRange*>(range);
}

void demarshallRange(const QDBusArgument& argument, void* range)
{
    argument >> *static_cast<QSpiTextRange*>(range);
}

void marshallRanges(QDBusArgument& argument, const void* ranges)
{
    argument.beginArray(QMetaType::fromType<QSpiTextRange>());
    for (const QSpiTextRange& range : *static_cast<const QList<QSpiTextRange>*>(ranges))
        argument << range;
    argument.endArray();
}

void demarshallRanges(const QDBusArgument& argument, void* ranges)
{
    auto* list = static_cast<QList<QSpiTextRange>*>(ranges);
    list->clear();
    argument.beginArray();
    while (!argument.atEnd()) {
        QSpiTextRange range;
        argument >> range;
        list->append(range);
    }
    argument.endArray();
}

}  // namespace

namespace ui {

void let_text_ranges_be_answered()
{
    static const bool registered = [] {
        QDBusMetaType::registerMarshallOperators(QMetaType::fromType<QSpiTextRange>(), marshallRange, demarshallRange);
        QDBusMetaType::registerMarshallOperators(QMetaType::fromType<QList<QSpiTextRange>>(), marshallRanges,
                                                 demarshallRanges);
        return true;
    }();
    Q_UNUSED(registered);
}

}  // namespace ui
