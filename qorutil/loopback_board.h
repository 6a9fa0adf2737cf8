#ifndef QORUTIL_LOOPBACK_BOARD_H
#define QORUTIL_LOOPBACK_BOARD_H

#include "board.h"

#include <cstddef>
#include <cstdint>
#include <deque>

namespace qorutil {

// A board whose logic design sends every byte written to its data register
// back to the host through one FIFO.
class LoopbackBoard final : public Board {
public:
    // Small on purpose: a host that stops reading meets download-full after a
    // few bytes, so its flow control gets exercised rather than assumed.
    static constexpr std::size_t kFifoDepth = 16;

    std::int32_t readRegister(std::uint8_t addr, std::uint8_t &value) override;
    std::int32_t writeRegister(std::uint8_t addr, std::uint8_t value) override;

private:
    std::uint8_t status() const;

    std::deque<std::uint8_t> fifo_;
};

} // namespace qorutil

#endif // QORUTIL_LOOPBACK_BOARD_H
