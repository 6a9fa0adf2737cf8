#include "served_boards.h"

#include "served_board.h"
#include "wire_protocol.h"

#include <qorutil.h>

#include <algorithm>
#include <cstdlib>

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
int openPrivateFolder(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat info{};
    if (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The link itself is looked at, never what it points to.
bool isOurSocket(int folder, const std::string &file)
{
    struct stat info{};
    return ::fstatat(folder, file.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISSOCK(info.st_mode)
        && info.st_uid == ::geteuid();
}

// A socket address holds a path of at most 107 bytes; a longer one cannot be reached.
bool fitsSocketAddress(const std::string &path)
{
    return path.size() < sizeof(sockaddr_un::sun_path);
}

} // namespace

std::string ServedBoards::folder()
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/')
        return std::string(runtime) + "/talvoren-boards";
    return "/tmp/talvoren-boards-" + std::to_string(::geteuid());
}

void ServedBoards::rescan(const std::function<bool(std::string_view)> &taken)
{
    names_.clear();
    const std::string path = folder();
    const int fd = openPrivateFolder(path);
    if (fd < 0)
        return;
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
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
}

std::unique_ptr<Board> ServedBoards::open(std::string_view name, std::int32_t &code)
{
    code = QOR_ERR_NO_DEVICE;
    // A name is one file in the folder, never a way out of it.
    if (name.empty() || name.find('/') != std::string_view::npos)
        return nullptr;
    // Forget the boards that have gone, so that a restarted one is met afresh.
    for (auto it = connections_.begin(); it != connections_.end();)
        it = it->second->isUsable() ? std::next(it) : connections_.erase(it);
    if (const auto kept = connections_.find(name); kept != connections_.end()) {
        code = QOR_OK;
        return std::make_unique<ServedBoard>(kept->second);
    }

    const std::string path = folder();
    const std::string file = std::string(name) + std::string(kSuffix);
    const int fd = openPrivateFolder(path);
    if (fd < 0)
        return nullptr;
    const bool served = isOurSocket(fd, file);
    ::close(fd);
    if (!served)
        return nullptr;
    std::shared_ptr<ServedConnection> connection = ServedConnection::connect(path + '/' + file, code);
    if (!connection)
        return nullptr;
    connections_.emplace(name, connection);
    return std::make_unique<ServedBoard>(std::move(connection));
}

} // namespace qorutil
