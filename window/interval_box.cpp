#include "window/interval_box.h"

#include <QRegularExpression>
#include <algorithm>

namespace {
const QRegularExpression &wholeNumber()
{
    static const QRegularExpression re(QStringLiteral("^\\s*[+-]?\\d*\\s*$"));
    return re;
}
} // namespace

IntervalBox::IntervalBox(QWidget *parent)
    : QSpinBox(parent)
{
    // The value counts once typing is done, not at every digit on the way.
    setKeyboardTracking(false);
}

QValidator::State IntervalBox::validate(QString &input, int &) const
{
    if (!wholeNumber().match(input).hasMatch())
        return QValidator::Invalid;
    bool ok = false;
    const qlonglong value = input.trimmed().toLongLong(&ok);
    return ok && value >= minimum() && value <= maximum() ? QValidator::Acceptable
                                                          : QValidator::Intermediate;
}

void IntervalBox::fixup(QString &input) const
{
    const QString text = input.trimmed();
    if (!wholeNumber().match(text).hasMatch())
        return;
    QString digits = text;
    digits.remove(QLatin1Char('+')).remove(QLatin1Char('-'));
    if (digits.isEmpty())
        return;
    if (text.startsWith(QLatin1Char('-'))) {
        input = QString::number(minimum());
        return;
    }
    bool ok = false;
    const qlonglong value = digits.toLongLong(&ok);
    // More digits than any integer holds is above the range too.
    input = QString::number(ok ? std::clamp<qlonglong>(value, minimum(), maximum()) : maximum());
}
