#include "window/interval_box.h"

#include <algorithm>
#include <optional>

namespace {

// A typed whole number as sign and plain digits ("-", "12"), whatever digits the
// locale writes (Arabic-Indic, Devanagari, ...) and whether the user typed those
// or Latin ones. Nothing if the text is no whole number on its way to one.
struct Typed
{
    bool negative = false;
    QString digits;
};

std::optional<Typed> readTyped(const QString &input, const QLocale &locale)
{
    const QString text = input.trimmed();
    Typed typed;
    qsizetype i = 0;
    const auto signAt = [&](const QString &sign) { return !sign.isEmpty() && text.mid(i).startsWith(sign); };
    if (signAt(locale.negativeSign()) || signAt(QStringLiteral("-"))) {
        typed.negative = true;
        i += signAt(locale.negativeSign()) ? locale.negativeSign().size() : 1;
    } else if (signAt(locale.positiveSign()) || signAt(QStringLiteral("+"))) {
        i += signAt(locale.positiveSign()) ? locale.positiveSign().size() : 1;
    }
    for (; i < text.size(); ++i) {
        const int digit = text[i].digitValue();
        if (digit < 0)
            return std::nullopt;
        typed.digits += QChar(u'0' + digit);
    }
    return typed;
}

// The value the box takes for `typed`: outside the range, the nearer bound.
int clampedValue(const Typed &typed, int minimum, int maximum)
{
    if (typed.negative)
        return minimum;
    bool ok = false;
    const qlonglong value = typed.digits.toLongLong(&ok);
    // More digits than any integer holds is above the range too.
    return ok ? int(std::clamp<qlonglong>(value, minimum, maximum)) : maximum;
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
    const std::optional<Typed> typed = readTyped(input, locale());
    if (!typed)
        return QValidator::Invalid;
    bool ok = false;
    const qlonglong value = typed->digits.toLongLong(&ok);
    return ok && !typed->negative && value >= minimum() && value <= maximum() ? QValidator::Acceptable
                                                                               : QValidator::Intermediate;
}

void IntervalBox::fixup(QString &input) const
{
    const std::optional<Typed> typed = readTyped(input, locale());
    if (!typed || typed->digits.isEmpty())
        return;
    input = textFromValue(clampedValue(*typed, minimum(), maximum()));
}

int IntervalBox::valueFromText(const QString &text) const
{
    const std::optional<Typed> typed = readTyped(text, locale());
    return typed && !typed->digits.isEmpty() ? clampedValue(*typed, minimum(), maximum()) : value();
}
