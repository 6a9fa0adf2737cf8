#ifndef QORUTIL_CHANNEL_TABLE_H
#define QORUTIL_CHANNEL_TABLE_H

#include "board.h"

#include <qorutil.h>

#include <cstdint>
#include <unordered_map>

namespace qorutil {

// The data channels given out and not yet closed. A handle is a token that is
// only ever looked up here, never followed, so a caller's stale or made-up
// handle is refused instead of crashing the library.
class ChannelTable {
public:
    QorHandle open(Board &board);
    // Null if the handle is not a live channel.
    Board *find(QorHandle handle) const;
    // False if the handle is not a live channel.
    bool close(QorHandle handle);

private:
    std::unordered_map<std::uintptr_t, Board *> channels_;
};

} // namespace qorutil

#endif // QORUTIL_CHANNEL_TABLE_H
