/*
 * Runs one misbehaving board on a background thread. The constructor binds a Unix socket, changing
 * into the folder first so a path too long for a socket address can still be bound by its short
 * name, then starts the thread, which accepts one connection at a time and serves it until it
 * ends. Every wait also watches the read end of a stop pipe, which the destructor writes before
 * joining, so no blocking step outlives the object. serve keeps a FIFO per connection, builds the
 * loopback reply and lets the chosen Reply bend it, recording each request's op and every byte
 * taken under mutex_ for the test thread to read.
 */
#include "fake_board.h"

#include "qorutil/wire_protocol.h"

#include <qorutil.h>

#include <QDir>
#include <QFile>

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace wire = qorutil::wire;

namespace {

// Past the library's bound by far, so "late" cannot pass for "in time".
constexpr int kLateMs = 4 * int(wire::kReplyBound.count());
// How long a stray message waits for the next request before it is sent anyway.
constexpr int kStrayMs = 50;

void sendBytes(int fd, const QByteArray &bytes)
{
    // An empty greeting sends nothing, so such a board stays silent on connect.
    if (!bytes.isEmpty())
        ::send(fd, bytes.constData(), std::size_t(bytes.size()), MSG_NOSIGNAL);
}

QByteArray bytesOf(const wire::Message &message)
{
    // The four message bytes as a QByteArray, to send or to join with more bytes.
    return QByteArray(reinterpret_cast<const char *>(message.data()), qsizetype(message.size()));
}

} // namespace

FakeBoard::FakeBoard(const QString &folder, const QString &file, const QByteArray &greeting,
                     bool hangUpAfterGreeting, Reply reply)
    : path_(folder + QLatin1Char('/') + file)
    , greeting_(greeting)
    , hangUpAfterGreeting_(hangUpAfterGreeting)
    , reply_(reply)
{
    ::mkdir(QFile::encodeName(folder).constData(), 0700);
    // Without a stop pipe nothing could interrupt the thread, so the board never listens and
    // isListening() stays false.
    if (::pipe2(stop_, O_CLOEXEC) != 0)
        return;
    // A path too long for a socket address can still be bound relative to the folder.
    const QString previous = QDir::currentPath();
    // If changing folder fails, the full path is tried instead and may be too long.
    const QByteArray name = QFile::encodeName(QDir::setCurrent(folder) ? file : path_);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool bound = false;
    // Strictly shorter keeps a zero after the name in the zeroed address.
    if (std::size_t(name.size()) < sizeof address.sun_path) {
        std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
        bound = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0
            && ::listen(fd, 8) == 0;
    }
    // Restored before anything else so the rest of the process sees its old working folder.
    QDir::setCurrent(previous);
    if (!bound) {
        ::close(fd);
        return;
    }
    listener_ = fd;
    // listener_ is set before the thread starts, so run() sees the bound socket.
    thread_ = std::thread([this] { run(); });
}

FakeBoard::~FakeBoard()
{
    // The byte is never read, so the stop end stays readable and every later wait returns false at
    // once.
    if (stop_[1] >= 0)
        ::write(stop_[1], "x", 1);
    if (thread_.joinable())
        thread_.join();
    // The socket file is removed only when this object bound it.
    if (listener_ >= 0) {
        ::close(listener_);
        QFile::remove(path_);
    }
    for (const int fd : stop_) {
        if (fd >= 0)
            ::close(fd);
    }
}

bool FakeBoard::waitReadable(int fd, int timeoutMs) const
{
    pollfd watched[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    ::poll(watched, 2, timeoutMs);
    // Only a stop gives false; a readable fd, a hang-up or the timeout all give true. With
    // stop_[0] as fd it is a sleep that a stop cuts short.
    return watched[1].revents == 0;
}

bool FakeBoard::quietFor(int fd, int timeoutMs) const
{
    pollfd watched[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    // Zero means the timeout passed with neither descriptor ready; a request, a hang-up or a stop
    // all end it early with false.
    return ::poll(watched, 2, timeoutMs) == 0;
}

void FakeBoard::run()
{
    // One connection at a time: another waits in the listen backlog of 8 until this one is
    // finished.
    while (waitReadable(listener_, -1)) {
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        serve(connection);
        ::close(connection);
        // Counted after the close, so a test seeing the count rise knows the board is done with
        // that connection.
        ++connectionsServed_;
    }
}

QByteArray FakeBoard::requests() const
{
    const std::lock_guard<std::mutex> hold(mutex_);
    return requests_;
}

QByteArray FakeBoard::written() const
{
    const std::lock_guard<std::mutex> hold(mutex_);
    return written_;
}

bool FakeBoard::receive(int fd, std::uint8_t *buffer, std::size_t size) const
{
    std::size_t got = 0;
    while (got < size) {
        // Waiting before each recv lets a stop break off a read the peer never completes; a recv
        // of 0 is a hang-up.
        if (!waitReadable(fd, -1))
            return false;
        const ssize_t n = ::recv(fd, buffer + got, size - got, 0);
        if (n <= 0)
            return false;
        got += std::size_t(n);
    }
    return true;
}

void FakeBoard::serve(int connection)
{
    sendBytes(connection, greeting_);
    if (hangUpAfterGreeting_)
        return;

    const bool breaksMidway = reply_ == Reply::WriteHangsUpMidway || reply_ == Reply::WriteStallsMidway;
    // The loopback FIFO holds 16 bytes; the midway and slow variants hold kDeepFifo, room for
    // several long block writes.
    const qsizetype depth = breaksMidway || reply_ == Reply::Slow ? kDeepFifo : 16;
    // Slow sleeps kSlowByteUs for every byte moved: 5000 bytes take 0.5 s.
    const auto moveSlowly = [this](qsizetype bytes) {
        if (reply_ == Reply::Slow)
            std::this_thread::sleep_for(std::chrono::microseconds(kSlowByteUs) * bytes);
    };
    QByteArray fifo;
    // Takes what there is room for; how many.
    const auto take = [&](const QByteArray &bytes) {
        // Room is depth minus what is held, never negative: with 12 of 16 held and 20 offered, 4
        // are taken and recorded in written_.
        const QByteArray taken = bytes.left(std::max<qsizetype>(0, depth - fifo.size()));
        fifo += taken;
        const std::lock_guard<std::mutex> hold(mutex_);
        written_ += taken;
        return taken.size();
    };
    for (;;) {
        wire::Message request{};
        if (!receive(connection, request.data(), request.size()))
            return;
        const std::uint8_t op = request[wire::kOp];
        {
            const std::lock_guard<std::mutex> hold(mutex_);
            // Recorded before any misbehaviour, so a request the board then drops still shows in
            // requests().
            requests_.append(char(op));
        }
        const bool isWrite = op == wire::kOpWrite || op == wire::kOpWriteBlock;
        QByteArray payload = op == wire::kOpWrite ? QByteArray(1, char(request[wire::kValue])) : QByteArray();
        if (op == wire::kOpWriteBlock) {
            if (reply_ == Reply::HangUp)
                return;
            // The count is two bytes, high then low: 0x01 and 0x2C ask for 300.
            payload.resize(request[wire::kCountHigh] << 8 | request[wire::kCountLow]);
            // Once the FIFO holds kMidway bytes, only half the payload is read before breaking: a
            // count of 100 reads 50.
            const qsizetype half = breaksMidway && fifo.size() >= kMidway ? payload.size() / 2 : payload.size();
            if (!receive(connection, reinterpret_cast<std::uint8_t *>(payload.data()), std::size_t(half)))
                return;
            if (half < payload.size() && reply_ == Reply::WriteHangsUpMidway)
                return;
            if (half < payload.size()) {
                // The rest is read only after kLateMs, past the peer's bound; a stop in that time
                // ends the connection.
                if (!waitReadable(stop_[0], kLateMs)
                    || !receive(connection, reinterpret_cast<std::uint8_t *>(payload.data()) + half,
                                std::size_t(payload.size() - half)))
                    return;
                // As a board must: the library gave up on a request it hung up
                // on, so none of it is taken.
                std::uint8_t next = 0;
                // Peeking without waiting, 0 means the peer already closed, so none of the request
                // is taken; an open but quiet socket fails with no data and the write goes on.
                if (::recv(connection, &next, 1, MSG_PEEK | MSG_DONTWAIT) == 0)
                    return;
            }
        } else if (op == wire::kOpWrite && breaksMidway && fifo.size() >= kMidway) {
            // Four bytes come in one go: the stall falls before the byte is taken.
            if (reply_ == Reply::WriteHangsUpMidway)
                return;
            std::uint8_t next = 0;
            // A stalled single write ends likewise before take(), so its byte never reaches the
            // FIFO.
            if (!waitReadable(stop_[0], kLateMs) || ::recv(connection, &next, 1, MSG_PEEK | MSG_DONTWAIT) == 0)
                return;
        }

        if (op == wire::kOpWriteBlock) {
            // Silent waits until the peer sends again or hangs up, then drops the connection so
            // the next one is served.
            if (reply_ == Reply::Silent) {
                waitReadable(connection, -1);
                return;
            }
            // Only the data register takes bytes; any other address is refused with none taken.
            const qsizetype taken = request[wire::kAddress] == QOR_REG_DATA ? take(payload) : 0;
            moveSlowly(taken);
            // The reply carries the count taken, high then low: 300 gives 0x01 and 0x2C.
            wire::Message reply{wire::kOpWriteBlock,
                                request[wire::kAddress] == QOR_REG_DATA ? wire::kDone : wire::kNoSuchRegister,
                                std::uint8_t(taken >> 8), std::uint8_t(taken)};
            switch (reply_) {
            case Reply::Late:
                // The reply waits kLateMs, or less if the peer sends or hangs up first; only a
                // stop skips it.
                if (!waitReadable(connection, kLateMs))
                    return;
                break;
            case Reply::TooLong:
                // One zero byte beyond the reply; continue skips the normal send.
                sendBytes(connection, bytesOf(reply) + '\0');
                continue;
            case Reply::OtherOp:
                reply[wire::kOp] = wire::kOpWrite;
                break;
            case Reply::UnknownResult:
                reply[wire::kLongResult] = 0x7f;
                break;
            case Reply::Garbage:
                reply = {0xde, 0xad, 0xbe, 0xef};
                break;
            case Reply::PutTakesMore:
                // Announces one byte more than went into the FIFO.
                reply[wire::kCountHigh] = std::uint8_t((taken + 1) >> 8);
                reply[wire::kCountLow] = std::uint8_t(taken + 1);
                break;
            case Reply::PutFullYetTook:
                reply[wire::kLongResult] = wire::kFull;
                break;
            default:
                break;
            }
            sendBytes(connection, bytesOf(reply));
            continue;
        }

        if (op == wire::kOpReadBlock || op == wire::kOpReadLong) {
            if (reply_ == Reply::Silent) {
                waitReadable(connection, -1);
                return;
            }
            const bool isLong = op == wire::kOpReadLong;
            // A long read takes its count from two bytes, a short block read from the value byte.
            const qsizetype wanted =
                isLong ? request[wire::kCountHigh] << 8 | request[wire::kCountLow] : request[wire::kValue];
            // Never more than the FIFO holds: 3 waiting and 16 wanted give 3.
            const qsizetype count = std::min(fifo.size(), wanted);
            // The long header is op, done, count high, count low; the short one is op, address,
            // count, done.
            const wire::Message header = isLong
                ? wire::Message{op, wire::kDone, std::uint8_t(count >> 8), std::uint8_t(count)}
                : wire::Message{op, request[wire::kAddress], std::uint8_t(count), wire::kDone};
            QByteArray block = bytesOf(header) + fifo.left(count);
            fifo.remove(0, count);
            if (isLong)
                moveSlowly(count);
            if (reply_ == Reply::BlockCutShort) {
                // Header plus half the data: with ten waiting, four header bytes and five data
                // bytes, then the hang-up.
                sendBytes(connection, block.left(4 + count / 2));
                return;
            }
            if (reply_ == Reply::BlockStalls) {
                sendBytes(connection, block.left(4 + count / 2));
                if (!waitReadable(stop_[0], kLateMs))
                    return;
                const QByteArray late = block.mid(4 + count / 2);
                const ssize_t taken = ::send(connection, late.constData(), std::size_t(late.size()), MSG_NOSIGNAL);
                // A failed send counts as 0, so the test can tell the rest was not accepted.
                lateBytesTaken_ = taken > 0 ? int(taken) : 0;
                return;
            }
            // The reply goes only if kMomentMs pass with nothing from the peer.
            if (reply_ == Reply::BlockAfterAMoment && !quietFor(connection, kMomentMs))
                return;
            // An unasked reply in the layout of the op asked, announcing three bytes followed by
            // them.
            const QByteArray stray = (isLong ? bytesOf({op, wire::kDone, 0, 3}) : bytesOf({op, QOR_REG_DATA, 3, wire::kDone}))
                + "XYZ";
            if (reply_ == Reply::BlockAndStray)
                block += stray;
            if (reply_ == Reply::BlockThenStray) {
                sendBytes(connection, block);
                // Once the library has asked again, or a while later.
                if (!waitReadable(connection, kStrayMs))
                    return;
                // Sent once the next request arrives or kStrayMs pass, ahead of that request's
                // reply.
                sendBytes(connection, stray);
                continue;
            }
            if (reply_ == Reply::BlockDrips || reply_ == Reply::BlockBytesDrip) {
                // Until the reply is out, or the library has given up on it.
                qsizetype sent = reply_ == Reply::BlockBytesDrip ? std::min<qsizetype>(5, block.size()) : 1;
                // The first piece is one byte for BlockDrips, and the header plus one data byte
                // (5, or fewer in a shorter block) for BlockBytesDrip.
                sendBytes(connection, block.left(sent));
                for (; sent < block.size(); ++sent) {
                    // Each further byte goes only after kDripMs of quiet; a new request or a
                    // hang-up ends the connection.
                    if (!quietFor(connection, kDripMs))
                        return;
                    sendBytes(connection, block.mid(sent, 1));
                }
                continue;
            }
            sendBytes(connection, block);
            continue;
        }

        // The loopback design's reply, which most misbehaviours start from.
        wire::Message reply = request;
        reply[wire::kResult] = wire::kDone;
        const std::uint8_t address = request[wire::kAddress];
        // Only address 0 takes writes; take() returning 0 means the FIFO had no room, answered as
        // full.
        if (isWrite) {
            if (address != 0)
                reply[wire::kResult] = wire::kNoSuchRegister;
            else if (take(payload) == 0)
                reply[wire::kResult] = wire::kFull;
        } else if (address == 1) {
            // Bit 0x01 when the FIFO is at depth, 0x02 when it is empty.
            reply[wire::kValue] = std::uint8_t((fifo.size() >= depth ? 0x01 : 0) | (fifo.isEmpty() ? 0x02 : 0));
        } else if (address == 0 && !fifo.isEmpty()) {
            reply[wire::kValue] = std::uint8_t(fifo.at(0));
            fifo.remove(0, 1);
        } else {
            // An empty data register answers empty; any other address is refused.
            reply[wire::kResult] = address == 0 ? wire::kEmpty : wire::kNoSuchRegister;
        }

        switch (reply_) {
        // These keep the loopback reply; the block variants only change block replies, which were
        // answered above.
        case Reply::Right:
        case Reply::BlockCutShort:
        case Reply::BlockStalls:
        case Reply::BlockAndStray:
        case Reply::BlockThenStray:
        case Reply::BlockDrips:
        case Reply::BlockBytesDrip:
        case Reply::BlockAfterAMoment:
        case Reply::WriteHangsUpMidway:
        case Reply::WriteStallsMidway:
        case Reply::PutTakesMore:
        case Reply::PutFullYetTook:
        case Reply::Slow:
            break;
        case Reply::Silent:
            // Until the library hangs up, so the next connection is served.
            waitReadable(connection, -1);
            return;
        case Reply::Late:
            if (!waitReadable(connection, kLateMs))
                return;
            break;
        case Reply::HangUp:
            return;
        case Reply::HalfThenHangUp:
            // The first two reply bytes, then the connection ends.
            sendBytes(connection, bytesOf(reply).left(2));
            return;
        case Reply::TooLong:
            sendBytes(connection, bytesOf(reply) + '\0');
            continue;
        case Reply::OtherOp:
            // A read's reply gets the write op and any other reply the read op.
            reply[wire::kOp] = request[wire::kOp] == wire::kOpRead ? wire::kOpWrite : wire::kOpRead;
            break;
        case Reply::OtherAddress:
            // Flips the low bit, so a status read's reply names address 0 and a data read's names
            // 1.
            reply[wire::kAddress] ^= 0x01;
            break;
        case Reply::OtherValue:
            // XOR with 0x55 turns a write of 'w' (0x77) into 0x22.
            reply[wire::kValue] ^= 0x55;
            break;
        case Reply::UnknownResult:
            reply[wire::kResult] = 0x7f;
            break;
        case Reply::Garbage:
            reply = {0xde, 0xad, 0xbe, 0xef};
            break;
        case Reply::StrayAfterReply:
            sendBytes(connection, bytesOf(reply));
            // Late enough that the reply has been taken alone, unless the next request comes first.
            if (!waitReadable(connection, kStrayMs))
                return;
            // A data read's reply carrying 'X', sent after the real reply as an answer nobody
            // asked for.
            reply = {wire::kOpRead, QOR_REG_DATA, 'X', wire::kDone};
            break;
        }
        sendBytes(connection, bytesOf(reply));
    }
}
