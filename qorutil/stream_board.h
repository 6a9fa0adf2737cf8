#ifndef QORUTIL_STREAM_BOARD_H
#define QORUTIL_STREAM_BOARD_H

#include "board.h"

#include <cstdint>

namespace qorutil {

// A board whose logic design always holds a byte for the host: 0, 1, ..., 255
// and round again, as fast as the host reads. Every value crosses the link, and a
// lost, repeated or reordered byte shows at once. Bytes written to it are taken
// and dropped.
class StreamBoard final : public Board {
public:
    std::int32_t readRegister(std::uint8_t addr, std::uint8_t &value) override;
    std::int32_t writeRegister(std::uint8_t addr, std::uint8_t value) override;

private:
    std::uint8_t next_ = 0;
};

} // namespace qorutil

#endif // QORUTIL_STREAM_BOARD_H
