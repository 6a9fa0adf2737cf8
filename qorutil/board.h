#ifndef QORUTIL_BOARD_H
#define QORUTIL_BOARD_H

#include <cstdint>

namespace qorutil {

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
};

} // namespace qorutil

#endif // QORUTIL_BOARD_H
