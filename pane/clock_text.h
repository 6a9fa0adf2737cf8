// The program's time forms: a local time of day as HH:mm:ss.ffff with the
// locale's time separator (the status line's reports and a pane's time column),
// and a span of time as "+s.ffff". Fractions are cut, not rounded, to tenths of
// a millisecond.
#ifndef TALVOREN_CLOCK_TEXT_H
#define TALVOREN_CLOCK_TEXT_H

#include <QLocale>
#include <QString>

#include <chrono>

namespace ClockText {

// The separator between hours and minutes in the locale's own time format.
QString timeSeparator(const QLocale &locale);

// Local time as HH:mm:ss.ffff with the locale's time separator.
QString timeText(std::chrono::system_clock::time_point t, const QLocale &locale = QLocale());
// The same with a separator found once, for callers that stamp many bytes.
QString timeText(std::chrono::system_clock::time_point t, const QString &separator);

// timeText for many stamps in a row: the local time of a second is looked up
// once, as that lookup is most of the cost.
class TimeStamper
{
public:
    explicit TimeStamper(QString separator = QStringLiteral(":"));
    QString text(std::chrono::system_clock::time_point t);

private:
    QString separator_;
    std::chrono::system_clock::time_point::rep second_ = -1;
    QString prefix_; // "HH:mm:ss." of second_
};

// The most characters a span takes: as many as a time of day (HH:mm:ss.ffff),
// so that it fits the column sized for one.
inline constexpr qsizetype kSpanMaxLength = 13;
// Seconds with four places and their sign: "+0.0123", "+75.0000", "-0.0010".
// A span of more than 115 days keeps the places that fit kSpanMaxLength:
// "-315532800.00" for a clock set back ten years.
QString spanText(std::chrono::microseconds span);

} // namespace ClockText

#endif
