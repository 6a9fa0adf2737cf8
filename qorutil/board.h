#ifndef QORUTIL_BOARD_H
#define QORUTIL_BOARD_H

#include <chrono>
#include <cstdint>

namespace qorutil {

// How long a block read may take where the board answers over time: it starts
// no exchange once `share` has passed since it began, and waits for each reply
// (and for the status read that ends it after the last) until then or
// `replyTime` after asking, whichever is later, never past the library's bound
// for one call.
struct BlockTime {
    std::chrono::microseconds share;
    std::chrono::microseconds replyTime;
};

// A board as the entry points see it: a logic design behind registers.
// Results are QOR_ error codes, so the entry points pass them on unchanged
// whatever kind of board sits behind the channel.
class Board {
public:
    Board() = default;
    Board(const Board &) = delete;
    Board &operator=(const Board &) = delete;
    virtual ~Board() = default;

    // Leaves `value` alone unless the result is QOR_OK.
    virtual std::int32_t readRegister(std::uint8_t addr, std::uint8_t &value) = 0;
    virtual std::int32_t writeRegister(std::uint8_t addr, std::uint8_t value) = 0;
    // Reads the data register while the status says a byte waits, at most
    // `capacity` bytes into `data`; `count` says how many were stored, also on
    // failure. Takes the data register's address and a capacity of 0 or more.
    // Byte by byte here, where every answer comes at once; a board that can do
    // better does.
    virtual std::int32_t readBlock(std::uint8_t *data, std::int32_t capacity, std::int32_t &count,
                                   const BlockTime &time);
    // Writes `data` to the data register in order while the board has room, at
    // most `size` bytes; `taken` says how many it took, also on failure. A board
    // that fills is not a failure: `taken` is then less than `size`. Byte by
    // byte here; a board that can do better does.
    virtual std::int32_t writeBlock(const std::uint8_t *data, std::int32_t size, std::int32_t &taken,
                                    const BlockTime &time);
};

} // namespace qorutil

#endif // QORUTIL_BOARD_H
