#pragma once
// How a screen reader meets a one-line box's text through the accessibility
// interface, as AT-SPI reads it.
#include <QAccessible>
#include <QLineEdit>
#include <QString>

namespace testing_support {

// Where a one-line box's text is not reported as one whole run of
// attributes from every offset (a screen reader leaves out the last
// character at an empty run), or its text differs; empty when it is whole.
inline QString notReadWhole(QLineEdit* box)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(box);
    QAccessibleTextInterface* text = iface ? iface->textInterface() : nullptr;
    if (!text)
        return QStringLiteral("no text interface");
    const int length = int(box->text().size());
    if (text->characterCount() != length || text->text(0, length) != box->text())
        return QStringLiteral("text %1 of %2 characters").arg(text->text(0, length)).arg(text->characterCount());
    for (int offset = 0; offset < length; ++offset) {
        int start = -1;
        int end = -1;
        text->attributes(offset, &start, &end);
        if (start != 0 || end != length)
            return QStringLiteral("run %1..%2 at offset %3 of %4").arg(start).arg(end).arg(offset).arg(length);
    }
    return {};
}

}  // namespace testing_support
