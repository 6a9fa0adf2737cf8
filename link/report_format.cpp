#include "link/report_format.h"

namespace ReportFormat {

QString hexByte(std::uint8_t b)
{
    return QString::number(b, 16);
}

QString byteReport(QLatin1String prefix, std::uint8_t b)
{
    return prefix + hexByte(b) + QStringLiteral(" (") + timeText(std::chrono::system_clock::now())
        + QLatin1Char(')');
}

} // namespace ReportFormat
