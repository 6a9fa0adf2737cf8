#include "served_board.h"

#include <qorutil.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace qorutil {

namespace {

using Clock = std::chrono::steady_clock;

// Waits until `fd` is ready for `events` or the deadline passes. A hang-up or an
// error counts as ready: the read or write that follows tells which.
bool waitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero())
            return false;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        const timespec timeout{static_cast<time_t>(ns / 1'000'000'000),
                               static_cast<long>(ns % 1'000'000'000)};
        pollfd watched{fd, events, 0};
        const int ready = ppoll(&watched, 1, &timeout, nullptr);
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

bool sendAll(int fd, const wire::Message &message, Clock::time_point deadline)
{
    std::size_t sent = 0;
    while (sent < message.size()) {
        // MSG_NOSIGNAL: a board that has gone must fail the call, not kill the terminal.
        const ssize_t n = ::send(fd, message.data() + sent, message.size() - sent,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || !waitFor(fd, POLLOUT, deadline))
            return false;
    }
    return true;
}

// Exactly one message. A board never sends unasked, so a byte already waiting
// behind the message means it sent more than the protocol's length.
bool receiveOne(int fd, wire::Message &message, Clock::time_point deadline)
{
    std::size_t got = 0;
    while (got < message.size()) {
        const ssize_t n = ::recv(fd, message.data() + got, message.size() - got, MSG_DONTWAIT);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0)
            return false; // hung up mid-message
        if (errno == EINTR)
            continue;
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || !waitFor(fd, POLLIN, deadline))
            return false;
    }
    std::uint8_t extra = 0;
    return ::recv(fd, &extra, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
}

// The process that called listen() on the socket must have run as us. The kernel
// keeps the credentials of that moment, so a listening socket handed on to another
// user's process afterwards still passes: the private folder is what keeps others
// out. This only turns away a socket file that was made ours by someone who may
// (root's chown) while another user listens on it.
bool peerIsUs(int fd)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer
        && peer.uid == ::geteuid();
}

std::int32_t codeOf(std::uint8_t result)
{
    switch (result) {
    case wire::kNoSuchRegister:
        return QOR_ERR_BAD_REGISTER;
    case wire::kFull:
        return QOR_ERR_FIFO_FULL;
    case wire::kEmpty:
        return QOR_ERR_FIFO_EMPTY;
    default:
        return QOR_OK;
    }
}

bool isKnownResult(std::uint8_t result)
{
    return result == wire::kDone || result == wire::kNoSuchRegister || result == wire::kFull
        || result == wire::kEmpty;
}

} // namespace

std::shared_ptr<ServedConnection> ServedConnection::connect(int socketFile, const struct stat &file,
                                                            std::int32_t &code)
{
    code = QOR_ERR_NO_DEVICE;
    // The descriptor's own name in /proc leads to the very file that passed the
    // checks, wherever its folder has gone since; a path from the folder's name
    // could be sent elsewhere by swapping the folder in between. It is also short
    // enough for a socket address whatever the folder's path.
    const std::string path = "/proc/self/fd/" + std::to_string(socketFile);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        if (descriptorsRanOut())
            code = QOR_ERR_NO_DESCRIPTORS;
        return nullptr;
    }
    // Owned from here on, so every early return closes the socket.
    std::shared_ptr<ServedConnection> connection(new ServedConnection(fd, file));

    const auto deadline = Clock::now() + wire::kReplyBound;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        // A full backlog: the process is there but not accepting.
        if (errno == EAGAIN)
            code = QOR_ERR_LINK_BROKEN;
        return nullptr;
    }
    code = QOR_ERR_LINK_BROKEN;
    wire::Message greeting{};
    if (!peerIsUs(fd) || !receiveOne(fd, greeting, deadline) || greeting != wire::kGreeting)
        return nullptr;
    code = QOR_OK;
    return connection;
}

ServedConnection::ServedConnection(int fd, const struct stat &file)
    : fd_(fd)
    , device_(file.st_dev)
    , inode_(file.st_ino)
{
}

bool ServedConnection::cameThrough(const struct stat &file) const
{
    return file.st_dev == device_ && file.st_ino == inode_;
}

bool ServedConnection::isUsable()
{
    if (!fd_.isOpen())
        return false;
    // Between requests a live board has nothing to say: only "no data yet" will
    // do. Anything waiting would be taken for the next reply.
    std::uint8_t next = 0;
    if (::recv(fd_.get(), &next, 1, MSG_PEEK | MSG_DONTWAIT) < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return true;
    fd_.reset();
    return false;
}

std::int32_t ServedConnection::exchange(const wire::Message &request, wire::Message &reply)
{
    if (!isUsable())
        return QOR_ERR_LINK_BROKEN;
    const int fd = fd_.get();
    const auto deadline = Clock::now() + wire::kReplyBound;
    const bool failed = !sendAll(fd, request, deadline) || !receiveOne(fd, reply, deadline)
        || reply[wire::kOp] != request[wire::kOp] || reply[wire::kAddress] != request[wire::kAddress]
        || (request[wire::kOp] == wire::kOpWrite && reply[wire::kValue] != request[wire::kValue])
        || !isKnownResult(reply[wire::kResult]);
    if (failed) {
        fd_.reset();
        return QOR_ERR_LINK_BROKEN;
    }
    return codeOf(reply[wire::kResult]);
}

ServedBoard::ServedBoard(std::shared_ptr<ServedConnection> connection)
    : connection_(std::move(connection))
{
}

std::int32_t ServedBoard::readRegister(std::uint8_t addr, std::uint8_t &value)
{
    wire::Message reply{};
    const std::int32_t code = connection_->exchange({wire::kOpRead, addr, 0, 0}, reply);
    if (code == QOR_OK)
        value = reply[wire::kValue];
    return code;
}

std::int32_t ServedBoard::writeRegister(std::uint8_t addr, std::uint8_t value)
{
    wire::Message reply{};
    return connection_->exchange({wire::kOpWrite, addr, value, 0}, reply);
}

} // namespace qorutil
