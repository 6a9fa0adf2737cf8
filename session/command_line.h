// A command line split into a program and its arguments as a POSIX shell splits
// words, with nothing expanded: 'single' and "double" quotes and backslashes
// quote, and no shell ever sees the line. A user who wants one writes
// sh -c '...'.
#ifndef TALVOREN_COMMAND_LINE_H
#define TALVOREN_COMMAND_LINE_H

#include <QString>
#include <QStringList>

namespace CommandLine {

// The words of `line`; empty, with the reason in `problem`, for an unclosed quote.
QStringList split(const QString &line, QString *problem);

} // namespace CommandLine

#endif
