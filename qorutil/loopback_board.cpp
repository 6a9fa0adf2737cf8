#include "loopback_board.h"

#include <qorutil.h>

namespace qorutil {

std::int32_t LoopbackBoard::readRegister(std::uint8_t addr, std::uint8_t &value)
{
    switch (addr) {
    case QOR_REG_DATA:
        if (fifo_.empty())
            return QOR_ERR_FIFO_EMPTY;
        value = fifo_.front();
        fifo_.pop_front();
        return QOR_OK;
    case QOR_REG_STATUS:
        value = status();
        return QOR_OK;
    default:
        return QOR_ERR_BAD_REGISTER;
    }
}

std::int32_t LoopbackBoard::writeRegister(std::uint8_t addr, std::uint8_t value)
{
    // Status is read-only in the design; no other address exists.
    if (addr != QOR_REG_DATA)
        return QOR_ERR_BAD_REGISTER;
    // Refuse rather than drop: the host sees download-full and tries again.
    if (fifo_.size() >= kFifoDepth)
        return QOR_ERR_FIFO_FULL;
    fifo_.push_back(value);
    return QOR_OK;
}

std::uint8_t LoopbackBoard::status() const
{
    std::uint8_t bits = 0;
    if (fifo_.size() >= kFifoDepth)
        bits |= QOR_STATUS_DOWNLOAD_FULL;
    if (fifo_.empty())
        bits |= QOR_STATUS_UPLOAD_EMPTY;
    return bits;
}

} // namespace qorutil
