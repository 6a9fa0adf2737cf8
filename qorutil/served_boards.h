#ifndef QORUTIL_SERVED_BOARDS_H
#define QORUTIL_SERVED_BOARDS_H

#include "board.h"
#include "folder_watch.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qorutil {

class ServedConnection;

// Boards that other processes of the same user serve: each listens on a socket
// "<name>.board" in a folder that only the user may enter. A socket that another
// user owns, or anything that is not a socket, is no board.
class ServedBoards {
public:
    // Idle connections kept besides those of boards with an open channel: enough
    // for a user who switches between a few boards, few enough that a process
    // that opens thousands of boards in turn keeps its descriptors.
    static constexpr std::size_t kKeptIdle = 8;
    // A board serves one terminal at a time: a connection that no channel has used
    // for this long is closed, so that the board is free for another terminal soon
    // after this one has moved on. Short enough to feel at once, long enough that
    // a terminal polling every few hundred milliseconds keeps its connection.
    static constexpr std::chrono::milliseconds kIdleFor{750};
    // A kept connection's name is looked at again at least this often, even
    // while its folder shows no change: a parent folder renamed shows none.
    static constexpr std::chrono::milliseconds kLookAgain{1000};

    ServedBoards() = default;
    ServedBoards(const ServedBoards &) = delete;
    ServedBoards &operator=(const ServedBoards &) = delete;

    // Looks at the folder again; names for which `taken` is true are left out.
    // count() and name() keep to what this found until the next call, so that one
    // listing reads one table even while boards come and go. QOR_OK, or
    // QOR_ERR_NO_DESCRIPTORS when the folder could not be opened for want of a
    // descriptor: then the last listing's names stay.
    std::int32_t rescan(const std::function<bool(std::string_view)> &taken);
    std::size_t count() const { return names_.size(); }
    // Takes an index below count().
    const std::string &name(std::size_t index) const { return names_[index]; }

    // A channel on the board served under `name` now, listed or not; null with a
    // QOR_ error code in `code` if there is none or it does not answer.
    std::unique_ptr<Board> open(std::string_view name, std::int32_t &code);
    // Closes the connections that no channel uses: those not used for `idleFor`,
    // and all but the kKeptIdle used last. True while a connection is still kept,
    // so that a later call may close it.
    bool closeIdleConnections(std::chrono::milliseconds idleFor = kIdleFor);

    // $XDG_RUNTIME_DIR/talvoren-boards, or /tmp/talvoren-boards-<uid> without it.
    // Board processes create it, mode 0700; the library only looks.
    static std::string folder();

private:
    struct Kept {
        std::shared_ptr<ServedConnection> connection;
        std::uint64_t lastUsed;
        // When a channel last took it, or was last seen open on it.
        std::chrono::steady_clock::time_point lastActive;
        // When its name was last seen to lead to its socket file, and the
        // folder's changes by then; never while the folder was not watched.
        std::chrono::steady_clock::time_point lookedAt{};
        std::uint64_t changesLookedAt = 0;
        bool looked = false;
    };

    // Whether `kept`'s name surely still leads to its socket file, without looking.
    bool nameStands(const Kept &kept, std::chrono::steady_clock::time_point now) const;
    // Watches `path`, unless the system refused a watch a moment ago.
    void watchFolder(const std::string &path, std::chrono::steady_clock::time_point now);
    void noteLooked(Kept &kept, std::uint64_t changes, std::chrono::steady_clock::time_point now) const;

    std::vector<std::string> names_;
    // By board name; the channels on a board hold its connection too.
    std::map<std::string, Kept, std::less<>> connections_;
    std::uint64_t uses_ = 0;
    FolderWatch watch_;
    std::chrono::steady_clock::time_point watchRefusedAt_{};
    bool watchRefused_ = false;
};

} // namespace qorutil

#endif // QORUTIL_SERVED_BOARDS_H
