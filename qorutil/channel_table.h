#ifndef QORUTIL_CHANNEL_TABLE_H
#define QORUTIL_CHANNEL_TABLE_H

#include "board.h"

#include <qorutil.h>

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace qorutil {

// The data channels given out and not yet closed. A handle is a token that is
// only ever looked up here, never followed, so a caller's stale or made-up
// handle is refused instead of crashing the library.
class ChannelTable {
public:
    QorHandle open(Board &board);
    // A board that lives only as long as its channel.
    QorHandle open(std::unique_ptr<Board> board);
    // Null if the handle is not a live channel.
    Board *find(QorHandle handle) const;
    // False if the handle is not a live channel.
    bool close(QorHandle handle);

private:
    struct Channel {
        Board *board;
        std::unique_ptr<Board> owned;
    };
    QorHandle add(Channel channel);

    std::unordered_map<std::uintptr_t, Channel> channels_;
};

} // namespace qorutil

#endif // QORUTIL_CHANNEL_TABLE_H
