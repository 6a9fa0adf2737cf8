// talvoren-uart-bridge: serves a serial port (a board's UART) to Talvoren Terminal
// as a board, as examples/uart_board.py does, with the same messages; compiled,
// it keeps pace with a fast line and sleeps in poll() while nothing happens.
//
//     talvoren-uart-bridge PORT [--baud N] [--name NAME]
//
// The data register is the port: a byte written goes out on it, a read gives the
// next byte that came in, a block read all that came in (up to what it asks for).
// The status register says whether a byte waits and whether there is room for one
// to go out. The port is read as bytes come in, between the terminal's calls too.

#include "qorutil/wire_protocol.h"

// The kernel's termios2, not <termios.h>: it takes any baud rate, as pyserial does.
#include <asm/termbits.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

namespace {

namespace wire = qorutil::wire;

constexpr std::uint8_t kData = 0;
constexpr std::uint8_t kStatus = 1;
constexpr std::uint8_t kDownloadFull = 0x01;
constexpr std::uint8_t kUploadEmpty = 0x02;

// Bytes from the port held for the terminal; past this the port's own buffer
// holds the rest, so a terminal that stops reading costs no memory here.
constexpr std::size_t kReceivedMax = 65536;
// Bytes the terminal wrote that the port would not take yet: about what a serial
// driver's own transmit buffer holds, so a key typed behind a sent file waits
// two thirds of a second at 115 200 baud, not seconds.
constexpr std::size_t kToPortMax = 4096;
// The longest request: a block write with all its bytes.
constexpr std::size_t kRequestMax = 4 + wire::kLongBlockMax;

constexpr char kUsage[] = "usage: talvoren-uart-bridge PORT [--baud N] [--name NAME]";

// Names the terminal's list already holds: a board under one of them would be
// hidden, or stand beside an entry that means something else.
constexpr const char *kReservedNames[] = {"< Not Connected >", "Auto Detect", "Loopback 1", "Loopback 2",
                                          "Stream 1 (streaming)"};

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int)
{
    stopRequested = 1;
}

[[noreturn]] void fail(const std::string &why)
{
    std::fprintf(stderr, "%s\n", why.c_str());
    std::exit(1);
}

// One line of what the bridge did, for the user who runs it.
void log(const std::string &line)
{
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

// What happened to the port, beside the log: the Python bridge says it there too.
void tell(const std::string &line)
{
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

// A name quoted as Python's repr quotes it, so both bridges say the same.
std::string quoted(const std::string &text)
{
    const char quote = text.find('\'') != std::string::npos && text.find('"') == std::string::npos ? '"' : '\'';
    std::string out(1, quote);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\' || c == quote) {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7f) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + quote;
}

// Bytes in order with room for a fixed number: taken from the front, added at the
// back, always in one piece for read() and send().
class ByteQueue
{
public:
    explicit ByteQueue(std::size_t capacity)
        : bytes_(capacity)
    {
    }

    std::size_t size() const { return end_ - begin_; }
    bool empty() const { return begin_ == end_; }
    std::size_t room() const { return bytes_.size() - size(); }
    const std::uint8_t *data() const { return bytes_.data() + begin_; }
    // Where room() more bytes go; added() counts those that came.
    std::uint8_t *space()
    {
        if (begin_ > 0) {
            std::memmove(bytes_.data(), bytes_.data() + begin_, size());
            end_ -= begin_;
            begin_ = 0;
        }
        return bytes_.data() + end_;
    }
    void added(std::size_t count) { end_ += count; }
    void append(const std::uint8_t *from, std::size_t count)
    {
        std::memcpy(space(), from, count);
        added(count);
    }
    void drop(std::size_t count)
    {
        begin_ += count;
        if (begin_ == end_)
            clear();
    }
    void clear() { begin_ = end_ = 0; }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

// The port has gone; whoever asked fails, and a connection that asked is dropped.
struct PortGone
{
};

// The serial port behind the data and status registers.
class Uart
{
public:
    Uart(std::string path, unsigned baud)
        : path_(std::move(path))
        , baud_(baud)
    {
    }
    ~Uart() { close(); }
    Uart(const Uart &) = delete;
    Uart &operator=(const Uart &) = delete;

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // Opens the port for this process alone, raw; false with why if it cannot.
    bool open(std::string &why)
    {
        if (baud_ == 0) {
            why = "not a valid baud rate: 0";
            return false;
        }
        const int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            why = std::strerror(errno);
            return false;
        }
        // Exclusive, as pyserial's: a second program on the same port would steal bytes.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            why = errno == EWOULDBLOCK ? "another program holds it for itself" : std::strerror(errno);
            ::close(fd);
            return false;
        }
        termios2 settings{};
        if (::ioctl(fd, TCGETS2, &settings) != 0) {
            why = std::string("not a serial port (") + std::strerror(errno) + ")";
            ::close(fd);
            return false;
        }
        settings.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF
                                      | IXANY | INPCK);
        settings.c_oflag &= ~tcflag_t(OPOST);
        settings.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        settings.c_cflag &= ~tcflag_t(CSIZE | PARENB | CSTOPB | CRTSCTS | CBAUD | (CBAUD << IBSHIFT));
        settings.c_cflag |= CS8 | CREAD | CLOCAL | BOTHER;
        settings.c_ispeed = settings.c_ospeed = baud_;
        // A read of nothing then fails with EAGAIN, and 0 means the port hung up.
        settings.c_cc[VMIN] = 1;
        settings.c_cc[VTIME] = 0;
        if (::ioctl(fd, TCSETS2, &settings) != 0) {
            why = std::strerror(errno);
            ::close(fd);
            return false;
        }
        // What waited from before is no one's now, as pyserial's open drops it.
        ::ioctl(fd, TCFLSH, TCIFLUSH);
        fd_ = fd;
        return true;
    }

    // False while the port is away; on a new connection it is opened again.
    bool available()
    {
        if (isOpen())
            return true;
        std::string why;
        if (!open(why))
            return false;
        tell(path_ + " is back");
        return true;
    }

    // What poll() should wait for on the port: input while there is room for
    // it, output while bytes wait for the port.
    short events() const
    {
        if (!isOpen())
            return 0;
        short wanted = 0;
        if (received_.room() > 0)
            wanted |= POLLIN;
        if (!toPort_.empty())
            wanted |= POLLOUT;
        return wanted;
    }

    // What poll() said of the port.
    void onEvents(short happened)
    {
        if (happened & POLLOUT)
            flush();
        if (happened & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
            const std::size_t before = received_.size();
            takeInput();
            // A port that hung up with no room to read into never reads as such.
            if (isOpen() && received_.size() == before && (happened & (POLLHUP | POLLERR | POLLNVAL)))
                lost("it hung up");
        }
    }

    void takeInput()
    {
        if (!isOpen())
            throw PortGone{};
        for (;;) {
            const std::size_t room = received_.room();
            if (room == 0)
                return;
            const ssize_t n = ::read(fd_, received_.space(), room);
            if (n > 0) {
                received_.added(std::size_t(n));
                if (std::size_t(n) < room)
                    return;
                continue;
            }
            if (n == 0)
                lost("it hung up");
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            lost(std::strerror(errno));
        }
    }

    // Hands the waiting bytes to the port as far as it takes them now.
    void flush()
    {
        while (isOpen() && !toPort_.empty()) {
            const ssize_t n = ::write(fd_, toPort_.data(), toPort_.size());
            if (n > 0) {
                toPort_.drop(std::size_t(n));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
                return;
            } else {
                lost(std::strerror(errno));
            }
        }
    }

    std::uint8_t status()
    {
        takeInput();
        flush();
        std::uint8_t bits = toPort_.room() > 0 ? 0 : kDownloadFull;
        if (received_.empty())
            bits |= kUploadEmpty;
        return bits;
    }

    // The bytes that came in, oldest first; they stay until handedOver().
    const ByteQueue &received() const { return received_; }
    // Reads the port first when fewer than `wanted` wait.
    void takeInputFor(std::size_t wanted)
    {
        if (received_.size() < wanted || !isOpen())
            takeInput();
    }
    void handedOver(std::size_t count) { received_.drop(count); }

    // As many of the bytes as the port and the backlog have room for; how many
    // it took. Straight to the port while nothing waits before them, so the
    // backlog holds only what the port would not take yet.
    std::size_t write(const std::uint8_t *bytes, std::size_t count)
    {
        takeInput();
        flush();
        std::size_t taken = 0;
        while (toPort_.empty() && taken < count) {
            const ssize_t n = ::write(fd_, bytes + taken, count - taken);
            if (n > 0)
                taken += std::size_t(n);
            else if (n < 0 && errno == EINTR)
                continue;
            else if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            else
                lost(std::strerror(errno));
        }
        const std::size_t queued = std::min(count - taken, toPort_.room());
        toPort_.append(bytes + taken, queued);
        return taken + queued;
    }

private:
    // Says so once, forgets what the port held, and fails the access.
    [[noreturn]] void lost(const std::string &why)
    {
        tell(path_ + " is gone: " + why);
        close();
        throw PortGone{};
    }

    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        received_.clear();
        toPort_.clear();
    }

    std::string path_;
    unsigned baud_;
    int fd_ = -1;
    ByteQueue received_{kReceivedMax};
    ByteQueue toPort_{kToPortMax};
};

std::string boardsFolder()
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
        std::string folder = runtime;
        if (folder.back() != '/')
            folder += '/';
        return folder + "talvoren-boards";
    }
    return "/tmp/talvoren-boards-" + std::to_string(::geteuid());
}

// Who owns a file, by name where the system knows one.
std::string ownerOf(const struct stat &info)
{
    const std::string uid = "uid " + std::to_string(info.st_uid);
    const passwd *user = ::getpwuid(info.st_uid);
    return user ? std::string(user->pw_name) + " (" + uid + ")" : uid;
}

// Creates the folder if needed and makes sure nobody else can enter it.
void makePrivateFolder(const std::string &path)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        fail("cannot create " + path + ": " + std::strerror(errno));
    struct stat info{};
    if (::lstat(path.c_str(), &info) != 0)
        fail("cannot look at " + path + ": " + std::strerror(errno));
    if (S_ISLNK(info.st_mode))
        fail(path + " is a link; the terminal only looks in a real folder. Not serving there");
    if (!S_ISDIR(info.st_mode))
        fail(path + " is not a folder; not serving there");
    if (info.st_uid != ::geteuid())
        // Someone made it before us, perhaps to hide our boards; the terminal ignores it.
        fail(path + " belongs to " + ownerOf(info) + ", not to you; the terminal ignores it. Not serving there");
    if (info.st_mode & 077) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(info.st_mode & 07777));
        fail(path + " is open to others (mode " + mode + "), so the terminal ignores it; chmod 700 it. "
             "Not serving there");
    }
}

sockaddr_un socketAddress(const std::string &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

// Removes a socket that a crashed server left behind; refuses a live one.
void claim(const std::string &path)
{
    struct stat info{};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT)
            return;
        fail("cannot look at " + path + ": " + std::strerror(errno));
    }
    if (!S_ISSOCK(info.st_mode))
        fail(path + " exists and is not a socket");
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        fail(std::string("cannot make a socket: ") + std::strerror(errno));
    const sockaddr_un address = socketAddress(path);
    const bool live = ::connect(probe, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    const int error = errno;
    ::close(probe);
    if (live)
        fail("a board is already served at " + path);
    if (error != ECONNREFUSED)
        fail("cannot look at " + path + ": " + std::strerror(error));
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        fail("cannot remove " + path + ": " + std::strerror(errno));
}

// Only a process of our own user may talk to the port.
bool peerIsUs(int fd)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer
        && peer.uid == ::geteuid();
}

// How many bytes of `reply` the socket took within the terminal's bound.
std::size_t sendCounted(int fd, const std::uint8_t *reply, std::size_t size)
{
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    const auto elapsedMs = [&start] {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        return (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    };
    std::size_t sent = 0;
    while (sent < size) {
        const ssize_t n = ::send(fd, reply + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            break;
        const long left = long(wire::kReplyBound.count()) - long(elapsedMs());
        pollfd writable{fd, POLLOUT, 0};
        if (left <= 0 || ::poll(&writable, 1, int(left)) <= 0)
            break;
    }
    return sent;
}

class Bridge
{
public:
    Bridge(Uart &uart, int listener)
        : uart_(uart)
        , listener_(listener)
    {
        reply_.reserve(kRequestMax);
    }

    // Until SIGINT or SIGTERM, which only come while it waits in ppoll().
    void run(const sigset_t &waitMask)
    {
        while (!stopRequested) {
            pollfd watched[3];
            nfds_t count = 0;
            int portAt = -1;
            int connectionAt = -1;
            if (const short wanted = uart_.events()) {
                portAt = int(count);
                watched[count++] = {uart_.fd(), wanted, 0};
            }
            if (connection_ >= 0) {
                connectionAt = int(count);
                watched[count++] = {connection_, POLLIN | POLLRDHUP, 0};
            }
            const nfds_t listenerAt = count;
            watched[count++] = {listener_, POLLIN, 0};
            if (::ppoll(watched, count, nullptr, &waitMask) < 0) {
                if (errno == EINTR)
                    continue;
                fail(std::string("cannot wait for the port and the socket: ") + std::strerror(errno));
            }
            if (portAt >= 0 && watched[portAt].revents) {
                try {
                    uart_.onEvents(watched[portAt].revents);
                } catch (const PortGone &) {
                    // The next access that meets it fails.
                }
            }
            if (connectionAt >= 0 && watched[connectionAt].revents)
                readRequests(watched[connectionAt].revents);
            // The listener last: a terminal that let go meanwhile frees the board
            // for the one that connects now.
            if (watched[listenerAt].revents)
                acceptOne();
        }
        if (connection_ >= 0)
            ::close(connection_);
    }

private:
    // One a round: a terminal that sent its last and hung up meanwhile is let
    // go of first, so the next one is not turned away.
    void acceptOne()
    {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        if (connection_ >= 0) {
            refuse(fd);
            return;
        }
        if (!peerIsUs(fd) || !uart_.available()
            || ::send(fd, greeting_, sizeof greeting_, MSG_NOSIGNAL | MSG_DONTWAIT) != sizeof greeting_) {
            ::close(fd);
            return;
        }
        connection_ = fd;
        pending_.clear();
    }

    void refuse(int fd)
    {
        if (++refused_ == 1)
            log("refused a second terminal: another one holds the board, and a board serves one terminal at a time");
        // Four bytes fit a new socket's buffer; one that hung up already needs no word.
        if (peerIsUs(fd))
            (void)::send(fd, wire::kBusy.data(), wire::kBusy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        ::close(fd);
    }

    void drop()
    {
        ::close(connection_);
        connection_ = -1;
        pending_.clear();
        if (refused_ > 1)
            log("the terminal let go of the board; " + std::to_string(refused_ - 1)
                + " more connections were refused meanwhile");
        refused_ = 0;
    }

    // What the terminal sent; once it hung up, all of it and the hang-up too, so
    // that it is let go of before the next terminal knocks.
    void readRequests(short happened)
    {
        const bool hungUp = happened & (POLLRDHUP | POLLHUP | POLLERR);
        for (;;) {
            const std::size_t room = pending_.room();
            const ssize_t n = ::recv(connection_, pending_.space(), room, MSG_DONTWAIT);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            if (n <= 0) { // the terminal closed its channel
                drop();
                return;
            }
            pending_.added(std::size_t(n));
            if (!serveRequests()) {
                drop();
                return;
            }
            if (!hungUp && std::size_t(n) < room)
                return;
        }
    }

    // Answers the whole requests that came; false if the connection is to go.
    bool serveRequests()
    {
        try {
            while (pending_.size() >= 4) {
                const std::uint8_t *request = pending_.data();
                std::size_t length = 4;
                if (request[wire::kOp] == wire::kOpWriteBlock)
                    length += std::size_t(request[wire::kCountHigh]) << 8 | request[wire::kCountLow];
                // Nothing of a block write is taken before all of it came.
                if (pending_.size() < length)
                    return true;
                const bool keep = respond(request);
                pending_.drop(length);
                if (!keep)
                    return false;
            }
            return true;
        } catch (const PortGone &) {
            return false;
        }
    }

    // Whether the terminal closed its end and nothing more will come.
    bool hungUp() const
    {
        std::uint8_t byte = 0;
        const ssize_t n = ::recv(connection_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
    }

    bool sendReply(std::initializer_list<std::uint8_t> reply)
    {
        reply_.assign(reply);
        return sendCounted(connection_, reply_.data(), reply_.size()) == reply_.size();
    }

    // A block read of up to `wanted` bytes: the header, then the bytes that
    // waited. A byte leaves only once the socket took it.
    bool sendBlock(std::initializer_list<std::uint8_t> header, std::size_t count)
    {
        reply_.assign(header);
        reply_.insert(reply_.end(), uart_.received().data(), uart_.received().data() + count);
        const std::size_t sent = sendCounted(connection_, reply_.data(), reply_.size());
        uart_.handedOver(sent > 4 ? sent - 4 : 0);
        return sent == reply_.size();
    }

    // Answers one request; false if the connection is to go (not a request, or
    // the reply did not go out whole).
    bool respond(const std::uint8_t *request)
    {
        const std::uint8_t op = request[wire::kOp];
        const std::uint8_t address = request[wire::kAddress];
        const std::uint8_t value = request[wire::kValue];
        const std::size_t count = std::size_t(request[wire::kCountHigh]) << 8 | request[wire::kCountLow];
        const bool shortForm = op == wire::kOpRead || op == wire::kOpWrite || op == wire::kOpReadBlock;
        if (shortForm && request[wire::kResult] != 0)
            return false;
        switch (op) {
        case wire::kOpRead:
            if (address == kStatus)
                return sendReply({op, address, uart_.status(), wire::kDone});
            if (address != kData)
                return sendReply({op, address, 0, wire::kNoSuchRegister});
            uart_.takeInput();
            if (uart_.received().empty())
                return sendReply({op, address, 0, wire::kEmpty});
            if (!sendReply({op, address, uart_.received().data()[0], wire::kDone}))
                return false;
            uart_.handedOver(1);
            return true;
        case wire::kOpWrite:
            if (address != kData)
                return sendReply({op, address, value, wire::kNoSuchRegister});
            return sendReply({op, address, value, uart_.write(&value, 1) == 1 ? wire::kDone : wire::kFull});
        case wire::kOpReadBlock: {
            if (address != kData)
                return sendReply({op, address, 0, wire::kNoSuchRegister});
            const std::size_t wanted = std::min<std::size_t>(value, wire::kBlockMax);
            uart_.takeInputFor(wanted);
            const std::size_t taken = std::min(wanted, uart_.received().size());
            return sendBlock({op, address, std::uint8_t(taken), wire::kDone}, taken);
        }
        case wire::kOpReadLong: {
            if (address != kData)
                return sendReply({op, wire::kNoSuchRegister, 0, 0});
            uart_.takeInputFor(count);
            const std::size_t taken = std::min(count, uart_.received().size());
            return sendBlock({op, wire::kDone, std::uint8_t(taken >> 8), std::uint8_t(taken)}, taken);
        }
        case wire::kOpWriteBlock: {
            // The terminal gave up on a request it hung up on, and counts none of it taken.
            if (hungUp())
                return false;
            if (address != kData)
                return sendReply({op, wire::kNoSuchRegister, 0, 0});
            const std::size_t taken = uart_.write(request + 4, count);
            return sendReply({op, wire::kDone, std::uint8_t(taken >> 8), std::uint8_t(taken)});
        }
        default:
            return false;
        }
    }

    static constexpr std::uint8_t greeting_[4] = {'T', 'V', 'B', wire::kVersion3};

    Uart &uart_;
    int listener_;
    // One terminal at a time: two would take each other's bytes from the one
    // port. The terminal's library lets go of a board within a second of its
    // last use, so the next terminal only has to wait for that.
    int connection_ = -1;
    ByteQueue pending_{kRequestMax}; // the terminal's bytes not yet answered
    int refused_ = 0; // connections turned away while that terminal holds the board
    std::vector<std::uint8_t> reply_;
};

struct Options
{
    std::string port;
    unsigned baud = 115200;
    std::string name;
};

[[noreturn]] void usageError(const std::string &why)
{
    std::fprintf(stderr, "%s\ntalvoren-uart-bridge: error: %s\n", kUsage, why.c_str());
    std::exit(2);
}

Options parse(int argc, char *argv[])
{
    Options options;
    bool named = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string given;
        const bool joined = arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos;
        if (joined) {
            given = arg.substr(arg.find('=') + 1);
            arg = arg.substr(0, arg.find('='));
        }
        const auto operand = [&]() -> std::string {
            if (joined)
                return given;
            if (i + 1 >= argc)
                usageError("argument " + arg + ": expected one argument");
            return argv[++i];
        };
        if (arg == "-h" || arg == "--help") {
            std::printf("%s\n\nServe a serial port to Talvoren Terminal as a board.\n\n"
                        "  PORT           the serial port, for example /dev/ttyUSB0\n"
                        "  --baud N       baud rate (default 115200)\n"
                        "  --name NAME    the board's name in the terminal (default \"UART <port>\")\n",
                        kUsage);
            std::exit(0);
        } else if (arg == "--baud") {
            const std::string text = operand();
            char *end = nullptr;
            errno = 0;
            const long long baud = std::strtoll(text.c_str(), &end, 10);
            if (text.empty() || *end != '\0' || errno != 0)
                usageError("argument --baud: invalid int value: '" + text + "'");
            if (baud <= 0 || baud > 0xffffffffLL)
                fail("cannot open " + (options.port.empty() ? std::string("the port") : options.port)
                     + ": not a valid baud rate: " + text);
            options.baud = unsigned(baud);
        } else if (arg == "--name") {
            options.name = operand();
            named = true;
        } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
            usageError("unrecognized arguments: " + std::string(argv[i]));
        } else if (options.port.empty()) {
            options.port = arg;
        } else {
            usageError("unrecognized arguments: " + arg);
        }
    }
    if (options.port.empty())
        usageError("the following arguments are required: PORT");
    if (!named)
        options.name = "UART " + options.port.substr(options.port.rfind('/') + 1);
    return options;
}

} // namespace

int main(int argc, char *argv[])
{
    const Options options = parse(argc, argv);
    Uart uart(options.port, options.baud);
    std::string why;
    if (!uart.open(why))
        fail("cannot open " + options.port + ": " + why);

    const std::string &name = options.name;
    if (name.empty() || name.find('/') != std::string::npos)
        fail("a board name is one file name: not empty, no '/'");
    for (const char *reserved : kReservedNames) {
        if (name == reserved)
            fail(quoted(name) + " is the name of an entry the terminal lists already; choose another");
    }
    const std::string folder = boardsFolder();
    const std::string path = folder + '/' + name + wire::kSocketSuffix;
    if (path.size() >= sizeof(sockaddr_un::sun_path))
        fail(path + " is longer than a socket path may be; choose a shorter name");
    makePrivateFolder(folder);
    claim(path);

    // Held back but while waiting in ppoll(), so a stop never falls between the
    // look at the flag and the wait.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigset_t waitMask;
    ::sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
    sigdelset(&waitMask, SIGINT);
    sigdelset(&waitMask, SIGTERM);
    struct sigaction stop{};
    stop.sa_handler = requestStop;
    ::sigaction(SIGINT, &stop, nullptr);
    ::sigaction(SIGTERM, &stop, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const sockaddr_un address = socketAddress(path);
    if (listener < 0 || ::bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        fail("cannot serve at " + path + ": " + std::strerror(errno));
    struct stat bound{};
    ::lstat(path.c_str(), &bound);
    int status = 0;
    if (::listen(listener, 8) != 0) {
        tell("cannot serve at " + path + ": " + std::strerror(errno));
        status = 1;
    } else {
        log("Serving board " + quoted(name) + " at " + path + "; Ctrl+C stops it.");
        Bridge(uart, listener).run(waitMask);
    }
    ::close(listener);
    // Only our own socket: another server may have claimed the name since.
    struct stat now{};
    if (::lstat(path.c_str(), &now) == 0 && now.st_ino == bound.st_ino && now.st_dev == bound.st_dev)
        ::unlink(path.c_str());
    return status;
}
