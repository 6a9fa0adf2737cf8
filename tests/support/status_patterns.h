// Patterns for what the status line should read, for QRegularExpression checks.
#ifndef TALVOREN_STATUS_PATTERNS_H
#define TALVOREN_STATUS_PATTERNS_H

#include <QRegularExpression>
#include <QString>

namespace StatusPattern {

inline QString exactly(const QString &text)
{
    return QRegularExpression::anchoredPattern(QRegularExpression::escape(text));
}

// "Sent TX: 0x41 (14:03:27.0512)" and the like; the locale picks the separator.
inline QString byteReport(const char *prefix, const QString &hex)
{
    return QStringLiteral("^%1%2 \\(\\d\\d\\D+\\d\\d\\D+\\d\\d\\.\\d{4}\\)$")
        .arg(QRegularExpression::escape(QLatin1String(prefix)), hex);
}

inline QString sentReport(const QString &hex)
{
    return byteReport("Sent TX: 0x", hex);
}

inline QString receivedReport(const QString &hex)
{
    return byteReport("Received RX: 0x", hex);
}

inline bool matches(const QString &pattern, const QString &text)
{
    return QRegularExpression(pattern).match(text).hasMatch();
}

} // namespace StatusPattern

#endif
