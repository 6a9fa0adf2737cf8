#include "served_board.h"

#include <qorutil.h>

#include <cerrno>
#include <chrono>
#include <cstring>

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

// Whoever listens on the socket must be running as us: the folder keeps others
// from placing a socket, this keeps a socket passed on to another user's process
// from answering for a board.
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

std::shared_ptr<ServedConnection> ServedConnection::connect(const std::string &path, std::int32_t &code)
{
    code = QOR_ERR_NO_DEVICE;
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path)
        return nullptr;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return nullptr;
    // Owned from here on, so every early return closes the socket.
    std::shared_ptr<ServedConnection> connection(new ServedConnection(fd));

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

ServedConnection::ServedConnection(int fd)
    : fd_(fd)
{
}

ServedConnection::~ServedConnection()
{
    drop();
}

void ServedConnection::drop()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool ServedConnection::isUsable()
{
    if (fd_ < 0)
        return false;
    // Between requests a live board has nothing to say: only "no data yet" will do.
    std::uint8_t next = 0;
    if (::recv(fd_, &next, 1, MSG_PEEK | MSG_DONTWAIT) < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return true;
    drop();
    return false;
}

std::int32_t ServedConnection::exchange(const wire::Message &request, wire::Message &reply)
{
    if (fd_ < 0)
        return QOR_ERR_LINK_BROKEN;
    const auto deadline = Clock::now() + wire::kReplyBound;
    const bool failed = !sendAll(fd_, request, deadline) || !receiveOne(fd_, reply, deadline)
        || reply[wire::kOp] != request[wire::kOp] || reply[wire::kAddress] != request[wire::kAddress]
        || (request[wire::kOp] == wire::kOpWrite && reply[wire::kValue] != request[wire::kValue])
        || !isKnownResult(reply[wire::kResult]);
    if (failed) {
        drop();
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
