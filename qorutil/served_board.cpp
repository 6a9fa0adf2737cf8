#include "served_board.h"

#include <qorutil.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <tuple>

#include <fcntl.h>
#include <poll.h>
#include <sys/time.h>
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

bool sendAll(int fd, const std::uint8_t *bytes, std::size_t size, Clock::time_point deadline)
{
    std::size_t sent = 0;
    while (sent < size) {
        // MSG_NOSIGNAL: a board that has gone must fail the call, not kill the terminal.
        const ssize_t n = ::send(fd, bytes + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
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

bool sendAll(int fd, const wire::Message &message, Clock::time_point deadline)
{
    return sendAll(fd, message.data(), message.size(), deadline);
}

// A board never sends unasked: a byte waiting right after a whole reply was
// sent beyond the protocol's length.
bool hasUnaskedBytes(int fd)
{
    std::uint8_t extra = 0;
    return ::recv(fd, &extra, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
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

// The greeting of every version this library speaks.
bool isKnownGreeting(const wire::Message &greeting)
{
    wire::Message asVersion1 = greeting;
    asVersion1[wire::kGreetingVersion] = wire::kVersion1;
    const std::uint8_t version = greeting[wire::kGreetingVersion];
    return asVersion1 == wire::kGreetingVersion1 && version >= wire::kVersion1 && version <= wire::kVersion3;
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
    // From here on every call says whether it may wait: the replies are waited
    // for in the receive itself (receiveReply).
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return nullptr;
    wire::Message greeting{};
    if (!peerIsUs(fd) || !connection->receiveReply(greeting, deadline))
        return nullptr;
    if (greeting == wire::kBusy)
        code = QOR_ERR_BOARD_BUSY;
    if (!isKnownGreeting(greeting))
        return nullptr;
    connection->version_ = greeting[wire::kGreetingVersion];
    code = QOR_OK;
    return connection;
}

void ServedConnection::LongBlock::learn(std::int32_t asked, std::int32_t moved, Clock::duration took)
{
    // About half a block read's slice: a fast board's reply (a socket's worth
    // of bytes from the reference server takes about 0.1 ms) comes back far
    // within it, and a simulation that takes 10 ms for the longest block is
    // asked what it gives in this, so that no request keeps a poll past the
    // least time its reply is given.
    constexpr auto kTarget = std::chrono::microseconds(2000);
    if (took > kTarget)
        size = std::max<std::int32_t>(1, std::min(size, asked) / 2);
    else if (moved == asked && asked == size && took < kTarget / 2)
        size = std::min<std::int32_t>(2 * size, wire::kLongBlockMax);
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

ServedConnection::Line ServedConnection::line()
{
    if (!fd_.isOpen())
        return Line::Gone;
    // Between requests a live board has nothing to say: only "no data yet" will
    // do. Anything waiting would be taken for the next reply.
    std::uint8_t next = 0;
    const ssize_t n = ::recv(fd_.get(), &next, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return Line::Quiet;
    fd_.reset();
    return n > 0 ? Line::Unasked : Line::Gone;
}

bool ServedConnection::isUsable()
{
    return line() == Line::Quiet;
}

bool ServedConnection::isUsable(int other, bool &otherReady)
{
    otherReady = false;
    if (!fd_.isOpen())
        return false;
    pollfd watched[2] = {{fd_.get(), POLLIN, 0}, {other, POLLIN, 0}};
    const int ready = ::poll(watched, other >= 0 ? 2 : 1, 0);
    if (ready < 0)
        return isUsable();
    otherReady = other >= 0 && watched[1].revents != 0;
    // Bytes, a hang-up or an error waiting: the look of isUsable() tells which.
    return watched[0].revents == 0 || isUsable();
}

bool ServedConnection::receiveReply(wire::Message &reply, Clock::time_point deadline)
{
    using std::chrono::milliseconds;
    // The kernel rounds a socket's wait up to its clock tick (at most 10 ms):
    // the last of the time is waited for with poll(), which keeps to it.
    constexpr milliseconds kTickMargin{10};
    const int fd = fd_.get();
    // One byte more than a reply: a board never sends unasked, so a byte that
    // came behind the reply is one.
    std::array<std::uint8_t, std::tuple_size_v<wire::Message> + 1> buffer{};
    std::size_t got = 0;
    while (got < reply.size()) {
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero())
            return false;
        const long mayWaitMs = static_cast<long>((std::chrono::duration_cast<milliseconds>(left) - kTickMargin).count());
        ssize_t n = 0;
        if (mayWaitMs > 0) {
            // A receive that waits is one call where polling and a look behind
            // the reply were four. Its wait is set only when the one set is too
            // long or far shorter than the time left, so the status reads of
            // polls set none: each has about the same time. A wait cut short
            // only means another receive for the rest.
            if (receiveWaitMs_ <= 0 || receiveWaitMs_ > mayWaitMs || receiveWaitMs_ < mayWaitMs / 2) {
                const long waitMs = std::max(mayWaitMs - mayWaitMs / 8, 1L);
                const timeval wait{static_cast<time_t>(waitMs / 1000), static_cast<suseconds_t>(waitMs % 1000 * 1000)};
                if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0)
                    return false;
                receiveWaitMs_ = waitMs;
            }
            n = ::recv(fd, buffer.data() + got, buffer.size() - got, 0);
        } else {
            if (!waitFor(fd, POLLIN, deadline))
                return false;
            n = ::recv(fd, buffer.data() + got, buffer.size() - got, MSG_DONTWAIT);
        }
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0)
            return false; // hung up mid-message
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
    }
    if (got > reply.size())
        return false;
    std::copy_n(buffer.begin(), reply.size(), reply.begin());
    return true;
}

std::int32_t ServedConnection::exchange(const wire::Message &request, wire::Message &reply)
{
    return exchange(request, reply, Clock::now() + wire::kReplyBound);
}

std::int32_t ServedConnection::exchange(const wire::Message &request, wire::Message &reply,
                                        Clock::time_point deadline)
{
    if (!isUsable())
        return QOR_ERR_LINK_BROKEN;
    const int fd = fd_.get();
    const bool failed = !sendAll(fd, request, deadline) || !receiveReply(reply, deadline)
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

std::int32_t ServedBoard::readBlock(std::uint8_t *data, std::int32_t capacity, std::int32_t &count,
                                   const BlockTime &time)
{
    return connection_->readBlock(data, capacity, count, time);
}

std::int32_t ServedBoard::writeBlock(const std::uint8_t *data, std::int32_t size, std::int32_t &taken,
                                    const BlockTime &time)
{
    return connection_->writeBlock(data, size, taken, time);
}

namespace {

// Up to `size` bytes of a block reply; fewer only if the board hung up or the
// deadline passed. At the deadline the board is cut off first, so its later sends
// fail on its side and every byte it did send is read here rather than dropped
// with the connection: what the board gave up is what the caller gets.
std::size_t receiveSent(int fd, std::uint8_t *buffer, std::size_t size, Clock::time_point deadline, bool &cut)
{
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::recv(fd, buffer + got, size - got, MSG_DONTWAIT);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0)
            break; // hung up, or cut off and read to the end
        if (errno == EINTR)
            continue;
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || cut)
            break;
        if (!waitFor(fd, POLLIN, deadline)) {
            ::shutdown(fd, SHUT_RD);
            cut = true;
        }
    }
    return got;
}

} // namespace

std::int32_t ServedConnection::readBlock(std::uint8_t *data, std::int32_t capacity, std::int32_t &count,
                                        const BlockTime &time)
{
    count = 0;
    const auto start = Clock::now();
    const auto bound = start + wire::kReplyBound;
    const auto shareEnds = start + time.share;
    const bool inBlocks = version_ >= wire::kVersion2;
    const bool isLong = version_ >= wire::kVersion3;
    bool asked = false;
    bool outOfStep = false;
    Clock::time_point deadline;
    while (count < capacity && (count == 0 || Clock::now() < shareEnds)) {
        deadline = std::min(bound, std::max(shareEnds, Clock::now() + time.replyTime));
        const std::int32_t wanted = std::min(capacity - count, isLong ? longRead_.size : wire::kBlockMax);
        std::int32_t got = 0;
        const auto sent = Clock::now();
        const std::int32_t code = inBlocks
            ? exchangeBlock(wanted, data + count, got, deadline, outOfStep)
            : exchangeByte(data[count], got, deadline);
        if (isLong)
            longRead_.learn(wanted, got, Clock::now() - sent);
        asked = true;
        count += got;
        // Which of the replies answered which request cannot be told any more:
        // none of them is data.
        if (outOfStep)
            count = 0;
        if (code != QOR_OK)
            return code;
        const bool drained = inBlocks ? got < wanted : got == 0;
        if (drained)
            break;
    }
    if (!asked || !inBlocks)
        return QOR_OK;
    // A request sent right behind a reply may meet bytes the board sent unasked
    // after that reply, and take them for its answer, which then waits unread.
    // A status read, whose reply no block reply passes for, shows whether the
    // board answered every request in step; within the last request's time, so
    // that it adds no wait of its own to the call's.
    const std::int32_t code = confirmInStep(deadline, outOfStep);
    if (outOfStep)
        count = 0;
    return code;
}

std::int32_t ServedConnection::confirmInStep(Clock::time_point deadline, bool &outOfStep)
{
    if (const Line before = line(); before != Line::Quiet) {
        outOfStep = before == Line::Unasked;
        return QOR_ERR_LINK_BROKEN;
    }
    const int fd = fd_.get();
    const wire::Message request{wire::kOpRead, QOR_REG_STATUS, 0, 0};
    wire::Message reply{};
    bool cut = false;
    if (!sendAll(fd, request, deadline) || receiveSent(fd, reply.data(), reply.size(), deadline, cut) < reply.size()) {
        // Gone or silent: the replies so far stand.
        fd_.reset();
        return QOR_ERR_LINK_BROKEN;
    }
    outOfStep = reply[wire::kOp] != wire::kOpRead || reply[wire::kAddress] != QOR_REG_STATUS
        || !isKnownResult(reply[wire::kResult]) || hasUnaskedBytes(fd);
    if (outOfStep || cut) {
        fd_.reset();
        return QOR_ERR_LINK_BROKEN;
    }
    return QOR_OK;
}

std::int32_t ServedConnection::exchangeBlock(std::int32_t wanted, std::uint8_t *data, std::int32_t &got,
                                             Clock::time_point deadline, bool &outOfStep)
{
    got = 0;
    if (const Line before = line(); before != Line::Quiet) {
        outOfStep = before == Line::Unasked;
        return QOR_ERR_LINK_BROKEN;
    }
    const int fd = fd_.get();
    const bool isLong = version_ >= wire::kVersion3;
    const wire::Message request = isLong
        ? wire::Message{wire::kOpReadLong, QOR_REG_DATA, std::uint8_t(wanted >> 8), std::uint8_t(wanted)}
        : wire::Message{wire::kOpReadBlock, QOR_REG_DATA, std::uint8_t(wanted), 0};
    if (!sendAll(fd, request, deadline)) {
        fd_.reset();
        return QOR_ERR_LINK_BROKEN;
    }
    bool cut = false;
    wire::Message header{};
    if (receiveSent(fd, header.data(), header.size(), deadline, cut) < header.size()) {
        fd_.reset();
        return QOR_ERR_LINK_BROKEN;
    }
    const std::int32_t announced = isLong ? header[wire::kCountHigh] << 8 | header[wire::kCountLow]
                                          : header[wire::kValue];
    const std::uint8_t result = isLong ? header[wire::kLongResult] : header[wire::kResult];
    const bool answersUs = isLong
        ? header[wire::kOp] == wire::kOpReadLong
        : header[wire::kOp] == wire::kOpReadBlock && header[wire::kAddress] == QOR_REG_DATA;
    // A header that breaks the protocol answers no request of ours, and what
    // follows it cannot be trusted to be data.
    if (!answersUs || announced > wanted || !isKnownResult(result) || (result != wire::kDone && announced != 0)) {
        outOfStep = true;
        fd_.reset();
        return QOR_ERR_LINK_BROKEN;
    }
    got = static_cast<std::int32_t>(receiveSent(fd, data, std::size_t(announced), deadline, cut));
    if (cut || got < announced) {
        fd_.reset();
        return QOR_ERR_LINK_BROKEN;
    }
    // Bytes behind the reply show at the next request, or at the status read
    // that ends the call.
    return codeOf(result);
}

std::int32_t ServedConnection::writeBlock(const std::uint8_t *data, std::int32_t size, std::int32_t &taken,
                                         const BlockTime &time)
{
    taken = 0;
    const auto start = Clock::now();
    const auto bound = start + wire::kReplyBound;
    const auto shareEnds = start + time.share;
    const bool inBlocks = version_ >= wire::kVersion3;
    // No status read ends the call, as one ends a block read: a reply here is
    // four bytes whatever it says, so nothing unasked can pass for data, and
    // bytes behind a reply fail the next request as they do after a write.
    while (taken < size && (taken == 0 || Clock::now() < shareEnds)) {
        const auto deadline = std::min(bound, std::max(shareEnds, Clock::now() + time.replyTime));
        const std::int32_t offered = std::min(size - taken, inBlocks ? longWrite_.size : 1);
        std::int32_t took = 0;
        std::int32_t code = QOR_OK;
        if (inBlocks) {
            const auto sent = Clock::now();
            code = exchangePut(data + taken, offered, took, deadline);
            longWrite_.learn(offered, took, Clock::now() - sent);
        } else {
            wire::Message reply{};
            code = exchange({wire::kOpWrite, QOR_REG_DATA, data[taken], 0}, reply, deadline);
            took = code == QOR_OK ? 1 : 0;
        }
        taken += took;
        // A board that filled has taken what it could: the rest is the caller's.
        if (code == QOR_ERR_FIFO_FULL)
            break;
        if (code != QOR_OK)
            return code;
        if (took < offered)
            break;
    }
    return QOR_OK;
}

std::int32_t ServedConnection::exchangePut(const std::uint8_t *data, std::int32_t size, std::int32_t &taken,
                                           Clock::time_point deadline)
{
    taken = 0;
    if (!isUsable())
        return QOR_ERR_LINK_BROKEN;
    const int fd = fd_.get();
    const wire::Message request{wire::kOpWriteBlock, QOR_REG_DATA, std::uint8_t(size >> 8), std::uint8_t(size)};
    wire::Message reply{};
    // A request cut off closes the connection, so the board sees it end short and takes none of it.
    const bool whole = sendAll(fd, request, deadline) && sendAll(fd, data, std::size_t(size), deadline)
        && receiveReply(reply, deadline);
    const std::int32_t said = reply[wire::kCountHigh] << 8 | reply[wire::kCountLow];
    const std::uint8_t result = reply[wire::kLongResult];
    // Only a board that took them may say it took any.
    if (!whole || reply[wire::kOp] != wire::kOpWriteBlock || !isKnownResult(result) || said > size
        || (result != wire::kDone && said != 0)) {
        fd_.reset();
        return QOR_ERR_LINK_BROKEN;
    }
    taken = said;
    return codeOf(result);
}

std::int32_t ServedConnection::exchangeByte(std::uint8_t &value, std::int32_t &got, Clock::time_point deadline)
{
    got = 0;
    wire::Message reply{};
    std::int32_t code = exchange({wire::kOpRead, QOR_REG_STATUS, 0, 0}, reply, deadline);
    if (code != QOR_OK || (reply[wire::kValue] & QOR_STATUS_UPLOAD_EMPTY))
        return code;
    code = exchange({wire::kOpRead, QOR_REG_DATA, 0, 0}, reply, deadline);
    // Another connection took it in between: nothing waits after all.
    if (code == QOR_ERR_FIFO_EMPTY)
        return QOR_OK;
    if (code == QOR_OK) {
        value = reply[wire::kValue];
        got = 1;
    }
    return code;
}

} // namespace qorutil
