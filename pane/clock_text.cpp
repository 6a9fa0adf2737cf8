#include "pane/clock_text.h"

#include <QDateTime>

#include <algorithm>

namespace ClockText {

QString timeSeparator(const QLocale &locale)
{
    // Qt gives no separator of its own; take whatever stands between the hour and
    // minute fields of the locale's short format ("HH:mm" gives ":", "H.mm" gives ".").
    const QString format = locale.timeFormat(QLocale::ShortFormat);
    const auto isHour = [](QChar c) { return c == QLatin1Char('h') || c == QLatin1Char('H'); };
    const qsizetype hour = std::find_if(format.cbegin(), format.cend(), isHour) - format.cbegin();
    const qsizetype minute = format.indexOf(QLatin1Char('m'), hour + 1);
    if (hour == format.size() || minute < 0)
        return QStringLiteral(":");
    qsizetype start = hour;
    while (start < minute && isHour(format[start]))
        ++start;
    const QString separator = format.mid(start, minute - start);
    // Words between the fields ("HH 'h' mm", "H時mm分") are units, not separators.
    const bool word = std::any_of(separator.cbegin(), separator.cend(),
                                  [](QChar c) { return c.isLetter() || c == QLatin1Char('\''); });
    if (separator.isEmpty() || word)
        return QStringLiteral(":");
    return separator;
}

namespace {

// Reading a locale's time format costs more than the rest of a report; a byte
// stream reports hundreds a second, nearly always in the same locale.
QString cachedTimeSeparator(const QLocale &locale)
{
    static QLocale cachedLocale = QLocale::c();
    static QString cached = timeSeparator(cachedLocale);
    if (locale != cachedLocale) {
        cachedLocale = locale;
        cached = timeSeparator(locale);
    }
    return cached;
}

// HH:mm:ss of one second since the epoch in local time. The conversion to local
// time is read once a second: a stream reports hundreds within one.
QString secondText(qint64 secondsSinceEpoch, const QString &sep)
{
    static qint64 cachedSecond = -1;
    static QString cachedSep;
    static QString cached;
    if (secondsSinceEpoch != cachedSecond || sep != cachedSep) {
        const QTime local = QDateTime::fromSecsSinceEpoch(secondsSinceEpoch).time();
        const auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
        cached = two(local.hour()) + sep + two(local.minute()) + sep + two(local.second());
        cachedSecond = secondsSinceEpoch;
        cachedSep = sep;
    }
    return cached;
}

// The four places of a fraction, as QString::arg would give them, at a
// stream's rate of reports.
void appendFraction(QString &text, long long tenthsOfMs)
{
    const auto digit = [](long long d) { return QLatin1Char(char('0' + d)); };
    text += digit(tenthsOfMs / 1000 % 10);
    text += digit(tenthsOfMs / 100 % 10);
    text += digit(tenthsOfMs / 10 % 10);
    text += digit(tenthsOfMs % 10);
}

} // namespace

QString timeText(std::chrono::system_clock::time_point t, const QLocale &locale)
{
    return timeText(t, cachedTimeSeparator(locale));
}

QString timeText(std::chrono::system_clock::time_point t, const QString &sep)
{
    using namespace std::chrono;
    // QDateTime stops at milliseconds, so the fraction comes from the finer clock.
    const auto seconds = floor<std::chrono::seconds>(t);
    const auto tenthsOfMs = duration_cast<microseconds>(t - seconds).count() / 100;
    QString text = secondText(seconds.time_since_epoch().count(), sep);
    text.reserve(text.size() + 5);
    text += QLatin1Char('.');
    appendFraction(text, tenthsOfMs);
    return text;
}

TimeStamper::TimeStamper(QString separator)
    : separator_(std::move(separator))
{
}

QString TimeStamper::text(std::chrono::system_clock::time_point t)
{
    using namespace std::chrono;
    const auto seconds = floor<std::chrono::seconds>(t);
    if (seconds.time_since_epoch().count() != second_) {
        second_ = seconds.time_since_epoch().count();
        prefix_ = timeText(seconds, separator_).chopped(4);
    }
    const auto tenthsOfMs = duration_cast<microseconds>(t - seconds).count() / 100;
    QString text = prefix_;
    text.reserve(text.size() + 4);
    appendFraction(text, tenthsOfMs);
    return text;
}

QString spanText(std::chrono::microseconds span)
{
    // Twelve digits of seconds at most (31 000 years): with the sign they fit.
    constexpr qint64 kMaxMicros = 999'999'999'999'999'999;
    const qint64 micros = std::clamp<qint64>(span.count(), -kMaxMicros, kMaxMicros);
    const qint64 tenthsOfMs = (micros < 0 ? -micros : micros) / 100;
    QString text = QLatin1Char(micros < 0 ? '-' : '+') + QString::number(tenthsOfMs / 10000) + QLatin1Char('.')
        + QStringLiteral("%1").arg(tenthsOfMs % 10000, 4, 10, QLatin1Char('0'));
    // A clock set back or on by years: the places that do not fit the column go
    // (cut, not rounded), then the point.
    text.truncate(kSpanMaxLength);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

} // namespace ClockText
