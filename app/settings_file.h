// The settings file is outside input: a FIFO there would hang the start (QSettings
// reads it whole, blocking), and a huge one would be read and rewritten on every
// view change. Before the first QSettings use, such a file is moved aside and the
// program starts with defaults.
#ifndef TALVOREN_SETTINGS_FILE_H
#define TALVOREN_SETTINGS_FILE_H

#include <QStringList>

namespace SettingsFile {
// Far above what the view choices take (a few hundred bytes).
inline constexpr qint64 MaxSize = 4 * 1024 * 1024;

// The user's files that QSettings reads for this application: its own and the
// organization's. Needs the application's and organization's names set.
QStringList paths();
// Moves aside each of paths() that is not a regular file, is larger than
// `maxSize`, or does not read as settings. Returns one message for each.
QStringList setAsideUnsafe(qint64 maxSize = MaxSize);
} // namespace SettingsFile

#endif
