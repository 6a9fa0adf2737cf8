#include "device_table.h"

#include "loopback_board.h"
#include "stream_board.h"

#include <qorutil.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

namespace qorutil {

namespace {
// What a terminal sends when the user has not picked a board.
constexpr std::string_view kAutoDetect = "Auto Detect";
// The terminal's entry for no board, never handed to the library: a served board
// under this name would show as a second such entry that opens.
constexpr std::string_view kNotConnected = "< Not Connected >";

// Reads at most QOR_NAME_SIZE bytes: a buffer with no zero in that span is not a name.
std::optional<std::string_view> nameIn(const char *buffer)
{
    const auto *end = static_cast<const char *>(std::memchr(buffer, '\0', QOR_NAME_SIZE));
    if (!end)
        return std::nullopt;
    return std::string_view(buffer, static_cast<std::size_t>(end - buffer));
}
} // namespace

DeviceTable::DeviceTable()
{
    // Two boards, so a user can see that each keeps its own FIFO.
    entries_.push_back({"Loopback 1", std::make_unique<LoopbackBoard>()});
    entries_.push_back({"Loopback 2", std::make_unique<LoopbackBoard>()});
    // A source that never runs dry, for soaking the receive path.
    entries_.push_back({"Stream 1 (streaming)", std::make_unique<StreamBoard>()});
}

std::int32_t DeviceTable::refresh()
{
    // A served board under a built-in name could never be opened by it.
    return served_.rescan([this](std::string_view name) { return isReserved(name); });
}

const std::string &DeviceTable::name(std::size_t index) const
{
    return index < entries_.size() ? entries_[index].name : served_.name(index - entries_.size());
}

Board *DeviceTable::find(const char *name) const
{
    const std::optional<std::string_view> wanted = nameIn(name);
    if (!wanted)
        return nullptr;

    if (*wanted == kAutoDetect)
        return &board(defaultIndex());
    for (const Entry &entry : entries_) {
        if (entry.name == *wanted)
            return entry.board.get();
    }
    return nullptr;
}

std::unique_ptr<Board> DeviceTable::openServed(const char *name, std::int32_t &code)
{
    code = QOR_ERR_NO_DEVICE;
    const std::optional<std::string_view> wanted = nameIn(name);
    if (!wanted || isReserved(*wanted))
        return nullptr;
    return served_.open(*wanted, code);
}

bool DeviceTable::isReserved(std::string_view name) const
{
    return name == kAutoDetect || name == kNotConnected
        || std::any_of(entries_.begin(), entries_.end(), [name](const Entry &entry) { return entry.name == name; });
}

} // namespace qorutil
