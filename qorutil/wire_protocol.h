#ifndef QORUTIL_WIRE_PROTOCOL_H
#define QORUTIL_WIRE_PROTOCOL_H

// What a served board and the library say to each other over the board's socket.
// Every request is four bytes, and so is every reply but a block read's, whose
// four bytes say how many follow, so neither side ever has to find where one ends.
// The README's table is the description for people writing a board.

#include <array>
#include <chrono>
#include <cstdint>

namespace qorutil::wire {

using Message = std::array<std::uint8_t, 4>;

// Version 2 adds the block read; a board that greets with 1 gets only reads and
// writes of one register. Version 3 adds long blocks both ways and keeps every
// message of 2.
constexpr std::uint8_t kVersion1 = 1;
constexpr std::uint8_t kVersion2 = 2;
constexpr std::uint8_t kVersion3 = 3;
constexpr std::uint8_t kVersion = kVersion3;
// Sent by the board once, as soon as it accepts a connection; the last byte is
// the board's version.
constexpr Message kGreeting{'T', 'V', 'B', kVersion};
constexpr Message kGreetingVersion1{'T', 'V', 'B', kVersion1};
constexpr std::size_t kGreetingVersion = 3;
// Sent by the board in place of the greeting while another terminal holds it;
// the board then closes the connection.
constexpr Message kBusy{'B', 'U', 'S', 'Y'};

// Request: op, address, value (writes; 0 for reads), 0.
// Reply:   op and address as asked, value (read: the register; write: as asked), result.
constexpr std::uint8_t kOpRead = 'R';
constexpr std::uint8_t kOpWrite = 'W';
// Version 2. Request: op, address (data), most bytes wanted (1 to kBlockMax), 0.
// Reply: op and address as asked, count (at most as wanted), result; then count
// bytes, oldest first. The board gives every byte that waits, up to what was
// wanted. A byte counts as taken once the board's send has handed it to the
// socket: a board that cannot send the rest keeps it for the next read, and the
// library keeps what arrived even when the reply breaks off.
constexpr std::uint8_t kOpReadBlock = 'B';
constexpr std::uint8_t kBlockMax = 255;

// Version 3. Counts are two bytes, high first, 1 to kLongBlockMax.
// Long block read. Request: op, address (data), wanted high, wanted low.
// Reply: op, result, count high, count low (at most as wanted; 0 unless the
// result is done); then count bytes, oldest first. Taken as a block read is.
constexpr std::uint8_t kOpReadLong = 'L';
// Block write. Request: op, address (data), count high, count low; then count
// bytes, oldest first. Reply: op, result, taken high, taken low (at most as
// sent; 0 unless the result is done). The board takes the bytes in order while
// it has room and drops the rest: fewer taken than sent, result done, is a
// board that filled, not an error. It takes none before the whole request has
// come, so a request cut off takes nothing, and none of one whose sender has
// hung up by then: the library gave up on it and counts none of it taken.
constexpr std::uint8_t kOpWriteBlock = 'P';
constexpr std::uint16_t kLongBlockMax = 65535;
constexpr std::size_t kLongResult = 1;
constexpr std::size_t kCountHigh = 2;
constexpr std::size_t kCountLow = 3;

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
// A block read goes on with further requests only this long after it began, so
// a fast board is drained in a few exchanges and the call still ends within
// kReplyBound.
constexpr std::chrono::milliseconds kBlockSlice{5};
// A block read for a caller with a share of time of its own (a window's poll)
// waits for the board at least this long after each block request, however
// little of the share is left: a board on this machine answers well within it
// even while the machine is busy (at 10 ms one in a few hundred polls of a
// streaming board failed under a load of 5 on two cores), and one that does not
// fails the call rather than hold the caller for kReplyBound.
constexpr std::chrono::milliseconds kLeastReplyTime{25};

// A board's socket is "<name>.board" in the boards folder.
constexpr char kSocketSuffix[] = ".board";

} // namespace qorutil::wire

#endif // QORUTIL_WIRE_PROTOCOL_H
