/*
 * Serves data reads from a counter that steps by one and wraps, reports status as zero, and takes
 * data writes without keeping them.
 */
#include "stream_board.h"

#include <qorutil.h>

namespace qorutil {

std::int32_t StreamBoard::readRegister(std::uint8_t addr, std::uint8_t &value)
{
    switch (addr) {
    case QOR_REG_DATA:
        value = next_++; // wraps from 255 to 0
        return QOR_OK;
    case QOR_REG_STATUS:
        // Never full, never empty.
        value = 0;
        return QOR_OK;
    default:
        return QOR_ERR_BAD_REGISTER;
    }
}

std::int32_t StreamBoard::writeRegister(std::uint8_t addr, std::uint8_t /*value*/)
{
    // Status reads fine but refuses writes; a data write never moves next_.
    return addr == QOR_REG_DATA ? QOR_OK : QOR_ERR_BAD_REGISTER;
}

} // namespace qorutil
