/*
 * Default block transfers that move one byte per register call. Reads check the status before each
 * data byte and stop once the upload FIFO is empty, and writes stop when the board reports its
 * FIFO full. The timing bound goes unused because each answer comes at once.
 */
#include "board.h"

#include <qorutil.h>

namespace qorutil {

std::int32_t Board::readBlock(std::uint8_t *data, std::int32_t capacity, std::int32_t &count,
                              const BlockTime & /*time*/)
{
    count = 0;
    while (count < capacity) {
        std::uint8_t status = 0;
        if (const std::int32_t code = readRegister(QOR_REG_STATUS, status); code != QOR_OK)
            return code;
        if (status & QOR_STATUS_UPLOAD_EMPTY)
            break;
        if (const std::int32_t code = readRegister(QOR_REG_DATA, data[count]); code != QOR_OK)
            return code;
        ++count;
    }
    return QOR_OK;
}

std::int32_t Board::writeBlock(const std::uint8_t *data, std::int32_t size, std::int32_t &taken,
                               const BlockTime & /*time*/)
{
    taken = 0;
    while (taken < size) {
        const std::int32_t code = writeRegister(QOR_REG_DATA, data[taken]);
        // A full FIFO ends the write with QOR_OK, leaving taken below size for the caller to retry
        // the rest.
        if (code == QOR_ERR_FIFO_FULL)
            break;
        if (code != QOR_OK)
            return code;
        ++taken;
    }
    return QOR_OK;
}

} // namespace qorutil
