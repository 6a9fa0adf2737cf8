#include "channel_table.h"

namespace qorutil {

namespace {
// Shared by every session and never wound back, so no token is given out twice
// in a process: a handle kept past QorCloseData or QorTerm can never come to
// mean a newer channel. Starting at 1 keeps null out.
std::uintptr_t nextToken = 1;

std::uintptr_t tokenOf(QorHandle handle)
{
    return reinterpret_cast<std::uintptr_t>(handle);
}
} // namespace

QorHandle ChannelTable::open(Board &board)
{
    return add(Channel{&board, nullptr});
}

QorHandle ChannelTable::open(std::unique_ptr<Board> board)
{
    Board *const raw = board.get();
    return add(Channel{raw, std::move(board)});
}

QorHandle ChannelTable::add(Channel channel)
{
    const std::uintptr_t token = nextToken++;
    channels_.emplace(token, std::move(channel));
    return reinterpret_cast<QorHandle>(token);
}

Board *ChannelTable::find(QorHandle handle) const
{
    const auto it = channels_.find(tokenOf(handle));
    return it == channels_.end() ? nullptr : it->second.board;
}

bool ChannelTable::close(QorHandle handle)
{
    return channels_.erase(tokenOf(handle)) != 0;
}

} // namespace qorutil
