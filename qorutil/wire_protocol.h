#ifndef QORUTIL_WIRE_PROTOCOL_H
#define QORUTIL_WIRE_PROTOCOL_H

// What a served board and the library say to each other over the board's socket.
// Every message is four bytes, so neither side ever has to find where one ends.
// The README's table is the description for people writing a board.

#include <array>
#include <chrono>
#include <cstdint>

namespace qorutil::wire {

using Message = std::array<std::uint8_t, 4>;

constexpr std::uint8_t kVersion = 1;
// Sent by the board once, as soon as it accepts a connection.
constexpr Message kGreeting{'T', 'V', 'B', kVersion};

// Request: op, address, value (writes; 0 for reads), 0.
// Reply:   op and address as asked, value (read: the register; write: as asked), result.
constexpr std::uint8_t kOpRead = 'R';
constexpr std::uint8_t kOpWrite = 'W';

constexpr std::size_t kOp = 0;
constexpr std::size_t kAddress = 1;
constexpr std::size_t kValue = 2;
constexpr std::size_t kResult = 3;

// What the design says to a request.
constexpr std::uint8_t kDone = 0;
constexpr std::uint8_t kNoSuchRegister = 1;
constexpr std::uint8_t kFull = 2;
constexpr std::uint8_t kEmpty = 3;

// The longest the library waits for the board in one call. Every call runs on the
// terminal's window thread, so this is also the longest a silent board freezes it.
constexpr std::chrono::milliseconds kReplyBound{250};

// A board's socket is "<name>.board" in the boards folder.
constexpr char kSocketSuffix[] = ".board";

} // namespace qorutil::wire

#endif // QORUTIL_WIRE_PROTOCOL_H
