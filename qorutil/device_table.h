#ifndef QORUTIL_DEVICE_TABLE_H
#define QORUTIL_DEVICE_TABLE_H

#include "board.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace qorutil {

// The boards one session offers, in the order ToskGetDevName lists them.
class DeviceTable {
public:
    DeviceTable();

    std::size_t count() const { return entries_.size(); }
    // Both take an index below count().
    const std::string &name(std::size_t index) const { return entries_[index].name; }
    Board &board(std::size_t index) const { return *entries_[index].board; }

    // Zero-based; the C interface counts from 1.
    std::size_t defaultIndex() const { return 0; }

    // The board named by a caller's buffer, or null if the name is unknown.
    // Reads at most QOR_NAME_SIZE bytes: a buffer with no zero in that span is
    // not a name.
    Board *find(const char *name) const;

private:
    struct Entry {
        std::string name;
        std::unique_ptr<Board> board;
    };
    std::vector<Entry> entries_;
};

} // namespace qorutil

#endif // QORUTIL_DEVICE_TABLE_H
