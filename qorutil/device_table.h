#ifndef QORUTIL_DEVICE_TABLE_H
#define QORUTIL_DEVICE_TABLE_H

#include "board.h"
#include "served_boards.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qorutil {

// The boards one session offers, in the order ToskGetDevName lists them: the
// built-in ones, then those that other processes serve.
class DeviceTable {
public:
    DeviceTable();

    // Looks again for served boards; count() and name() list what it found.
    // QOR_OK, or the QOR_ error code of what kept it from looking.
    std::int32_t refresh();
    std::size_t count() const { return entries_.size() + served_.count(); }
    // Takes an index below count().
    const std::string &name(std::size_t index) const;
    // Takes the index of a built-in board.
    Board &board(std::size_t index) const { return *entries_[index].board; }

    // Zero-based; the C interface counts from 1.
    std::size_t defaultIndex() const { return 0; }

    // The board named by a caller's buffer, or null if the name is unknown.
    // Reads at most QOR_NAME_SIZE bytes: a buffer with no zero in that span is
    // not a name.
    Board *find(const char *name) const;
    // A channel on the board served under that name, when no built-in board has
    // it; null with a QOR_ error code in `code` otherwise.
    std::unique_ptr<Board> openServed(const char *name, std::int32_t &code);
    // After a channel closed, and now and then: connections no channel uses may
    // hold a board another terminal wants. True while a connection is still kept.
    bool closeIdleConnections(std::chrono::milliseconds idleFor = ServedBoards::kIdleFor)
    {
        return served_.closeIdleConnections(idleFor);
    }

private:
    struct Entry {
        std::string name;
        std::unique_ptr<Board> board;
    };
    // A name a served board cannot have: it already means something else.
    bool isReserved(std::string_view name) const;

    std::vector<Entry> entries_;
    ServedBoards served_;
};

} // namespace qorutil

#endif // QORUTIL_DEVICE_TABLE_H
