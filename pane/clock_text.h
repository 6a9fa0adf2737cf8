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

// Seconds with four places and their sign: "+0.0123", "+75.0000", "-0.0010".
QString spanText(std::chrono::microseconds span);

} // namespace ClockText

#endif
