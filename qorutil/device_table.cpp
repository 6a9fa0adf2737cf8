#include "device_table.h"

#include "loopback_board.h"
#include "stream_board.h"

#include <qorutil.h>

#include <cstring>
#include <string_view>

namespace qorutil {

namespace {
// What a terminal sends when the user has not picked a board.
constexpr std::string_view kAutoDetect = "Auto Detect";
} // namespace

DeviceTable::DeviceTable()
{
    // Two boards, so a user can see that each keeps its own FIFO.
    entries_.push_back({"Loopback 1", std::make_unique<LoopbackBoard>()});
    entries_.push_back({"Loopback 2", std::make_unique<LoopbackBoard>()});
    // A source that never runs dry, for soaking the receive path.
    entries_.push_back({"Stream 1 (streaming)", std::make_unique<StreamBoard>()});
}

Board *DeviceTable::find(const char *name) const
{
    const auto *end = static_cast<const char *>(std::memchr(name, '\0', QOR_NAME_SIZE));
    if (!end)
        return nullptr;
    const std::string_view wanted(name, static_cast<std::size_t>(end - name));

    if (wanted == kAutoDetect)
        return &board(defaultIndex());
    for (const Entry &entry : entries_) {
        if (entry.name == wanted)
            return entry.board.get();
    }
    return nullptr;
}

} // namespace qorutil
