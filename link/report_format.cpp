/*
 * Builds the status line's byte reports: the prefix, the byte in lowercase hex, then the time in
 * parentheses. The overload without a time stamps the report now.
 */
#include "link/report_format.h"

namespace ReportFormat {

QString hexByte(std::uint8_t b)
{
    return QString::number(b, 16);
}

QString byteReport(QLatin1String prefix, std::uint8_t b)
{
    return byteReport(prefix, b, std::chrono::system_clock::now());
}

QString byteReport(QLatin1String prefix, std::uint8_t b, std::chrono::system_clock::time_point t)
{
    // Built in place: a stream reports on every poll.
    static constexpr char digits[] = "0123456789abcdef";
    const QString time = timeText(t);
    QString report;
    report.reserve(prefix.size() + 2 + 2 + time.size() + 1);
    report += prefix;
    // Only bytes of 0x10 and above get a high digit: 0x0d gives "d", 0x41 gives "41".
    if (b >= 0x10)
        report += QLatin1Char(digits[b >> 4]);
    report += QLatin1Char(digits[b & 0xF]);
    report += QLatin1String(" (");
    report += time;
    report += QLatin1Char(')');
    return report;
}

} // namespace ReportFormat
