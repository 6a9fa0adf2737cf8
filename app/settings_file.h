// The settings file is outside input: a FIFO there would hang the start (QSettings
// reads it whole, blocking), and a large one would hold the window each time a
// choice is written (QSettings writes the whole file: 0.5 to 1 s for 4 MiB of
// short keys). Before the first QSettings use, such a file is moved aside and the
// program starts with defaults.
#ifndef TALVOREN_SETTINGS_FILE_H
#define TALVOREN_SETTINGS_FILE_H

#include <QStringList>

namespace SettingsFile {
// What a file may hold: far above what the program writes (view choices and quick
// sends take a few KiB, the send history its own file of at most about 130 KiB),
// and small enough that a write takes tens of milliseconds, not a second
// (bench_settings).
inline constexpr qint64 MaxSize = 256 * 1024;
inline constexpr qsizetype MaxEntries = 2048;

// The user's files that QSettings reads for this application: its own, the
// organization's and the send history's. Needs the application's and
// organization's names set.
QStringList paths();
// Moves aside each of paths() that is not a regular file, is larger than
// `maxSize`, does not read as settings, or holds more than MaxEntries settings;
// a send history that earlier versions kept among the settings moves to its own
// file first. Returns one message for each file set aside.
QStringList setAsideUnsafe(qint64 maxSize = MaxSize);
} // namespace SettingsFile

#endif
