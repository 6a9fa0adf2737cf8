#include "window/interval_box.h"

#include <algorithm>

namespace {
// Blanks around at most one sign and the digits (none yet while typing). Checked
// by hand: a regular expression costs the window's start its compilation.
bool isWholeNumber(QStringView text)
{
    text = text.trimmed();
    if (text.startsWith(u'+') || text.startsWith(u'-'))
        text = text.mid(1);
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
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
    if (!isWholeNumber(input))
        return QValidator::Invalid;
    bool ok = false;
    const qlonglong value = input.trimmed().toLongLong(&ok);
    return ok && value >= minimum() && value <= maximum() ? QValidator::Acceptable
                                                          : QValidator::Intermediate;
}

void IntervalBox::fixup(QString &input) const
{
    const QString text = input.trimmed();
    if (!isWholeNumber(text))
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
