// The byte and time forms of the "Sent TX" and "Received RX" reports.
#ifndef TALVOREN_REPORT_FORMAT_H
#define TALVOREN_REPORT_FORMAT_H

#include "pane/clock_text.h"

#include <QString>
#include <cstdint>

namespace ReportFormat {

// Lowercase hex without leading zeros: 0, d, 41, ff.
QString hexByte(std::uint8_t b);

// The time forms are the pane's too (its time column shows them): one definition.
using ClockText::timeSeparator;
using ClockText::timeText;
using ClockText::TimeStamper;

// `prefix`, the byte, " (", the current local time, ")".
QString byteReport(QLatin1String prefix, std::uint8_t b);
// The same at time `t`, for a byte whose crossing time is known.
QString byteReport(QLatin1String prefix, std::uint8_t b, std::chrono::system_clock::time_point t);

} // namespace ReportFormat

#endif
