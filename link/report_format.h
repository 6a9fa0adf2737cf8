// The byte and time forms of the "Sent TX" and "Received RX" reports.
#ifndef TALVOREN_REPORT_FORMAT_H
#define TALVOREN_REPORT_FORMAT_H

#include <QLocale>
#include <QString>
#include <chrono>
#include <cstdint>

namespace ReportFormat {

// Lowercase hex without leading zeros: 0, d, 41, ff.
QString hexByte(std::uint8_t b);

// The separator between hours and minutes in the locale's own time format.
QString timeSeparator(const QLocale &locale);

// Local time as HH:mm:ss.ffff, the fraction cut (not rounded) to tenths of a
// millisecond, with the locale's time separator.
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

// `prefix`, the byte, " (", the current local time, ")".
QString byteReport(QLatin1String prefix, std::uint8_t b);

} // namespace ReportFormat

#endif
