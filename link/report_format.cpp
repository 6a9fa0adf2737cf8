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
    return prefix + hexByte(b) + QStringLiteral(" (") + timeText(t) + QLatin1Char(')');
}

} // namespace ReportFormat
