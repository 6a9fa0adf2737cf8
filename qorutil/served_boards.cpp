#include "served_boards.h"

#include "file_descriptor.h"
#include "served_board.h"
#include "wire_protocol.h"

#include <qorutil.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace qorutil {

namespace {

constexpr std::string_view kSuffix = wire::kSocketSuffix;

// The folder, open, if it is ours and closed to everyone else; -1 if not. Only
// then can nobody else put a socket in it or swap one between check and connect.
// Everything after the check goes through this descriptor, never the path again.
int openPrivateFolder(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat info{};
    if (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
        ::close(fd);
        errno = ENOTDIR;
        return -1;
    }
    return fd;
}

bool isOurSocket(const struct stat &info)
{
    return S_ISSOCK(info.st_mode) && info.st_uid == ::geteuid();
}

// The link itself is looked at, never what it points to.
bool isOurSocket(int folder, const std::string &file)
{
    struct stat info{};
    return ::fstatat(folder, file.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && isOurSocket(info);
}

// A socket address holds a path of at most 107 bytes; a longer one cannot be reached.
bool fitsSocketAddress(const std::string &path)
{
    return path.size() < sizeof(sockaddr_un::sun_path);
}

constexpr std::string_view kRuntimeFolder = "/talvoren-boards";
constexpr std::string_view kFallbackFolder = "/tmp/talvoren-boards-";

// Whether folder() still says `path`, without building a string on every open.
// Without a runtime folder the user's id is left out: a name is looked at again
// within ServedBoards::kLookAgain anyway.
bool isStillFolder(const std::string &path)
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
        const std::size_t length = std::strlen(runtime);
        return path.size() == length + kRuntimeFolder.size() && path.compare(0, length, runtime) == 0
            && std::string_view(path).substr(length) == kRuntimeFolder;
    }
    return std::string_view(path).substr(0, kFallbackFolder.size()) == kFallbackFolder;
}

} // namespace

std::string ServedBoards::folder()
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/')
        return std::string(runtime) + std::string(kRuntimeFolder);
    return std::string(kFallbackFolder) + std::to_string(::geteuid());
}

bool ServedBoards::nameStands(const Kept &kept, std::chrono::steady_clock::time_point now) const
{
    return kept.looked && kept.changesLookedAt == watch_.changes() && now - kept.lookedAt < kLookAgain
        && watch_.fd() >= 0 && isStillFolder(watch_.path());
}

void ServedBoards::watchFolder(const std::string &path, std::chrono::steady_clock::time_point now)
{
    // A system out of watches refuses the next one as well: asking on every open
    // would cost more than the watch saves.
    if (watchRefused_ && now - watchRefusedAt_ < kLookAgain)
        return;
    watchRefused_ = !watch_.follow(path);
    watchRefusedAt_ = now;
}

void ServedBoards::noteLooked(Kept &kept, std::uint64_t changes, std::chrono::steady_clock::time_point now) const
{
    kept.looked = watch_.fd() >= 0;
    kept.changesLookedAt = changes;
    kept.lookedAt = now;
}

std::int32_t ServedBoards::rescan(const std::function<bool(std::string_view)> &taken)
{
    const std::string path = folder();
    const int fd = openPrivateFolder(path);
    if (fd < 0) {
        // Those boards have not gone; the listing must not pretend they have.
        if (descriptorsRanOut())
            return QOR_ERR_NO_DESCRIPTORS;
        names_.clear();
        return QOR_OK;
    }
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        names_.clear();
        return QOR_OK;
    }
    names_.clear();
    while (const dirent *entry = ::readdir(dir)) {
        const std::string_view file = entry->d_name;
        // ".board" alone would be a board without a name.
        if (file.size() <= kSuffix.size() || file.substr(file.size() - kSuffix.size()) != kSuffix)
            continue;
        std::string name(file.substr(0, file.size() - kSuffix.size()));
        if (!taken(name) && fitsSocketAddress(path + '/' + entry->d_name) && isOurSocket(fd, entry->d_name))
            names_.push_back(std::move(name));
    }
    ::closedir(dir);
    // The folder's own order changes as files come and go.
    std::sort(names_.begin(), names_.end());
    return QOR_OK;
}

std::unique_ptr<Board> ServedBoards::open(std::string_view name, std::int32_t &code)
{
    code = QOR_ERR_NO_DEVICE;
    // A name is one file in the folder, never a way out of it.
    if (name.empty() || name.find('/') != std::string_view::npos)
        return nullptr;
    // A terminal opens its board for every poll. A kept connection that answers
    // serves while its name surely still leads to the socket file it came
    // through: one poll() tells both, with the folder's watch. Otherwise one look
    // at the name does. Nothing is connected here, so the folder's checks are not
    // needed.
    const auto now = std::chrono::steady_clock::now();
    const auto kept = connections_.find(name);
    bool folderChanged = false;
    const bool keptUsable = kept != connections_.end() && kept->second.connection->isUsable(watch_.fd(), folderChanged);
    if (folderChanged)
        watch_.takeChanges();
    if (keptUsable && nameStands(kept->second, now)) {
        kept->second.lastUsed = ++uses_;
        kept->second.lastActive = now;
        code = QOR_OK;
        return std::make_unique<ServedBoard>(kept->second.connection);
    }

    const std::string path = folder();
    const std::string fileName = std::string(name) + std::string(kSuffix);
    // What the listing leaves out does not open either.
    if (!fitsSocketAddress(path + '/' + fileName))
        return nullptr;
    // Watched before anything is looked at, so that every change after the look counts.
    watchFolder(path, now);
    const std::uint64_t changes = watch_.changes();
    if (keptUsable) {
        struct stat file{};
        if (::lstat((path + '/' + fileName).c_str(), &file) == 0 && isOurSocket(file)
            && kept->second.connection->cameThrough(file)) {
            noteLooked(kept->second, changes, now);
            kept->second.lastUsed = ++uses_;
            kept->second.lastActive = now;
            code = QOR_OK;
            return std::make_unique<ServedBoard>(kept->second.connection);
        }
    }

    // Forget the boards that have gone, so that a restarted one is met afresh.
    for (auto it = connections_.begin(); it != connections_.end();)
        it = it->second.connection->isUsable() ? std::next(it) : connections_.erase(it);
    const FileDescriptor folderFd(openPrivateFolder(path));
    // The socket file itself, not what a link points to: this descriptor is both
    // what is checked and what is connected to.
    const FileDescriptor socketFile(
        folderFd.isOpen() ? ::openat(folderFd.get(), fileName.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC) : -1);
    struct stat file{};
    if (!socketFile.isOpen() || ::fstat(socketFile.get(), &file) != 0 || !isOurSocket(file)) {
        if (!socketFile.isOpen() && descriptorsRanOut()) {
            code = QOR_ERR_NO_DESCRIPTORS;
            return nullptr;
        }
        // A kept connection must not outlive its socket file.
        if (const auto stale = connections_.find(name); stale != connections_.end())
            connections_.erase(stale);
        return nullptr;
    }

    auto found = connections_.find(name);
    if (found != connections_.end() && !found->second.connection->cameThrough(file)) {
        // Another board under the name now; channels still open keep the old one.
        connections_.erase(found);
        found = connections_.end();
    }
    if (found == connections_.end()) {
        // Room first: a process short of descriptors still gets this board.
        closeIdleConnections();
        std::shared_ptr<ServedConnection> connection = ServedConnection::connect(socketFile.get(), file, code);
        if (!connection)
            return nullptr;
        found = connections_.emplace(name, Kept{std::move(connection), 0, {}}).first;
    }
    noteLooked(found->second, changes, now);
    found->second.lastUsed = ++uses_;
    found->second.lastActive = std::chrono::steady_clock::now();
    code = QOR_OK;
    return std::make_unique<ServedBoard>(found->second.connection);
}

bool ServedBoards::closeIdleConnections(std::chrono::milliseconds idleFor)
{
    const auto now = std::chrono::steady_clock::now();
    std::vector<std::map<std::string, Kept, std::less<>>::iterator> idle;
    for (auto it = connections_.begin(); it != connections_.end();) {
        // Held here alone: no channel is open on the board.
        if (it->second.connection.use_count() > 1) {
            it->second.lastActive = now;
            ++it;
        } else if (now - it->second.lastActive >= idleFor) {
            it = connections_.erase(it);
        } else {
            idle.push_back(it++);
        }
    }
    if (idle.size() > kKeptIdle) {
        std::sort(idle.begin(), idle.end(),
                  [](const auto &a, const auto &b) { return a->second.lastUsed < b->second.lastUsed; });
        for (std::size_t i = 0; i < idle.size() - kKeptIdle; ++i)
            connections_.erase(idle[i]);
    }
    return !connections_.empty();
}

} // namespace qorutil
