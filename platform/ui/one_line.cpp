#include "one_line.h"

#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QValidator>

#include <algorithm>

namespace ui {
namespace {

bool isBreak(QChar c)
{
    switch (c.unicode()) {
    case u'\t':
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

// The box's own step before whatever check the box had: the toolkit's one-
// line box takes the text a validator hands back, caret and all, on every
// path that changes its text.
class OneLineValidator final : public QValidator {
public:
    OneLineValidator(QValidator* checks, QObject* parent) : QValidator(parent), checks_(checks) {}

    State validate(QString& input, int& pos) const override
    {
        join_lines(input, pos);
        return checks_ ? checks_->validate(input, pos) : Acceptable;
    }

    void fixup(QString& input) const override
    {
        int pos = int(input.size());
        join_lines(input, pos);
        if (checks_)
            checks_->fixup(input);
    }

private:
    QPointer<QValidator> checks_;
};

}  // namespace

void join_lines(QString& text, int& caret)
{
    const int size = int(text.size());
    if (std::none_of(text.cbegin(), text.cend(), isBreak))
        return;
    const int oldCaret = std::clamp(caret, 0, size);
    QString joined;
    joined.reserve(size);
    int newCaret = -1;
    for (int i = 0; i < size;) {
        if (i == oldCaret)
            newCaret = int(joined.size());
        if (!isBreak(text.at(i))) {
            joined.append(text.at(i++));
            continue;
        }
        const int start = i;
        while (i < size && isBreak(text.at(i)))
            ++i;
        if (start > 0 && i < size && i != oldCaret)
            joined.append(QLatin1Char(' '));
        // A caret inside the run stands after what replaces it.
        if (oldCaret > start && oldCaret < i)
            newCaret = int(joined.size());
    }
    if (newCaret < 0)
        newCaret = int(joined.size());
    text = joined;
    caret = newCaret;
}

void keep_on_one_line(QLineEdit* box)
{
    auto* checks = const_cast<QValidator*>(box->validator());
    if (dynamic_cast<OneLineValidator*>(checks))
        return;
    box->setValidator(new OneLineValidator(checks, box));
}

}  // namespace ui
