// "Fetch All Waiting Bytes": a receive mode in the panes' context menus that
// empties the board on every poll instead of taking one byte. Off until the user
// turns it on; the choice is kept.
#ifndef TALVOREN_FETCH_ALL_H
#define TALVOREN_FETCH_ALL_H

#include <QLatin1String>
#include <QtGlobal>

#include <chrono>

namespace FetchAll {

inline constexpr QLatin1String SettingsKey{"receive/fetchAllWaitingBytes"};

// How much of a poll interval one poll may spend fetching, and at most how long:
// the rest belongs to typing, menus and painting. What is left waits for the
// next poll.
inline constexpr int kIntervalShareTenths = 4;
inline constexpr std::chrono::microseconds kMaxFetchTime{4000};
// At most this many bytes a poll, so that showing them stays as short as fetching.
inline constexpr qsizetype kMaxBytes = 64 * 1024;

// The fetching time of one poll at `intervalMs`.
std::chrono::microseconds fetchTime(int intervalMs);

} // namespace FetchAll

#endif
