// How a poll in "Fetch All Waiting Bytes" mode (FetchAllChoice) empties the
// board: within a share of the poll interval, and a bound on the bytes.
#ifndef TALVOREN_FETCH_ALL_H
#define TALVOREN_FETCH_ALL_H

#include <QtGlobal>

#include <chrono>

namespace FetchAll {

// How much of a poll interval one poll may spend fetching, and at most how long:
// the rest belongs to typing, menus and painting. What is left waits for the
// next poll.
inline constexpr int kIntervalShareTenths = 4;
inline constexpr std::chrono::microseconds kMaxFetchTime{4000};
// At most this many bytes a poll, so that showing them stays as short as fetching.
// Measured: with the consoles out of view holding their bytes, showing 128 KiB
// takes the window a few milliseconds; 64 KiB a poll capped a fast line's burst
// near 6 MB/s, below the line, once polls slipped on a busy machine.
inline constexpr qsizetype kMaxBytes = 128 * 1024;

// The fetching time of one poll at `intervalMs`.
std::chrono::microseconds fetchTime(int intervalMs);

} // namespace FetchAll

#endif
