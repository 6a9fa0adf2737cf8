// Serves a Verilog design, simulated by Verilator, to Talvoren Terminal as a
// board: verilog_board the echo design (echo_board.v), verilog_stream_board one
// that streams (stream_board.v).
//
//     verilog_board [--cycles-per-ms N] [--trace FILE.vcd] [NAME]
//
// Every register access of the terminal becomes one bus access in the
// simulation, clocked until the design answers; a block read becomes a status
// and a data read for every byte that waits, a block write a write for every
// byte until the design refuses one (its FIFO is full). Between accesses the clock runs
// on its own, N cycles per millisecond of wall time (100 by default: a 100 kHz
// clock), so the design talks while nobody asks. N = 0 runs the clock as fast as
// it goes. On exit it prints how many cycles it simulated.

#include "Vboard.h"
#include "verilated.h"
#include "verilated_vcd_c.h"

#include "qorutil/wire_protocol.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

namespace wire = qorutil::wire;
using Clock = std::chrono::steady_clock;

constexpr long kDefaultCyclesPerMs = 100;
// The design answers an access on the clock after the strobe; one that takes
// longer than this is broken, and the terminal gets no answer.
constexpr int kAccessCyclesMax = 16;
// When the process falls behind the wall clock (a stopped debugger, a busy
// machine), it catches up at most this much and lets the rest of the time go,
// so that it never keeps the terminal waiting for a long burst of cycles.
constexpr std::chrono::milliseconds kCatchUpMax{20};
// Free running: cycles between two looks at the socket.
constexpr std::uint64_t kFreeRunBurst = 1000;

// The designs' register map.
constexpr std::uint8_t kData = 0;
constexpr std::uint8_t kStatus = 1;
constexpr std::uint8_t kUploadEmpty = 0x02;

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int)
{
    stopRequested = 1;
}

// The design in Verilator, with its clock, reset and bus.
class Simulation
{
public:
    explicit Simulation(const char *tracePath)
        : top_(std::make_unique<Vboard>(&context_))
    {
        if (tracePath) {
            context_.traceEverOn(true);
            trace_ = std::make_unique<VerilatedVcdC>();
            top_->trace(trace_.get(), 99);
            trace_->open(tracePath);
        }
        top_->rst = 1;
        for (int i = 0; i < 4; ++i)
            tick();
        top_->rst = 0;
    }
    ~Simulation()
    {
        top_->final();
        if (trace_)
            trace_->close();
    }
    Simulation(const Simulation &) = delete;
    Simulation &operator=(const Simulation &) = delete;

    std::uint64_t cycles() const { return cycles_; }

    void tick()
    {
        top_->clk = 0;
        top_->eval();
        dump();
        top_->clk = 1;
        top_->eval();
        dump();
        ++cycles_;
    }

    // One bus access; false if the design did not answer.
    bool access(bool write, std::uint8_t address, std::uint8_t &value, bool &refused)
    {
        top_->bus_stb = 1;
        top_->bus_we = write;
        top_->bus_adr = address;
        top_->bus_dat_w = value;
        bool answered = false;
        for (int i = 0; i < kAccessCyclesMax && !answered; ++i) {
            tick();
            answered = top_->bus_ack || top_->bus_err;
        }
        refused = top_->bus_err;
        if (!write)
            value = top_->bus_dat_r;
        top_->bus_stb = 0;
        return answered;
    }

private:
    void dump()
    {
        if (trace_)
            trace_->dump(context_.time());
        context_.timeInc(1);
    }

    VerilatedContext context_;
    std::unique_ptr<Vboard> top_;
    std::unique_ptr<VerilatedVcdC> trace_;
    std::uint64_t cycles_ = 0;
};

// Bytes the design gave up that no socket has taken yet: the bytes of a reply
// that could not go out wait here for the next read, in order, so a connection
// that breaks mid-reply loses and repeats nothing.
using Held = std::deque<std::uint8_t>;

// Adds waiting bytes of the design to `held` until it holds `limit`; false if
// the design did not answer.
bool takeWaiting(Simulation &simulation, Held &held, std::size_t limit)
{
    while (held.size() < limit) {
        std::uint8_t status = 0;
        bool refused = false;
        if (!simulation.access(false, kStatus, status, refused))
            return false;
        if (refused || (status & kUploadEmpty))
            return true;
        std::uint8_t value = 0;
        if (!simulation.access(false, kData, value, refused))
            return false;
        if (refused)
            return true;
        held.push_back(value);
    }
    return true;
}

// How many bytes of `reply` the socket took within the terminal's bound: a
// long block may not fit the socket's buffer at once.
std::size_t sendCounted(int fd, const std::uint8_t *reply, std::size_t size)
{
    const auto deadline = Clock::now() + wire::kReplyBound;
    std::size_t sent = 0;
    while (sent < size) {
        const ssize_t n = ::send(fd, reply + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd writable{fd, POLLOUT, 0};
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || left <= 0 || ::poll(&writable, 1, int(left)) <= 0)
            break;
    }
    return sent;
}

// Whether the terminal has closed its end: nothing more will come from it.
bool hungUp(int fd)
{
    std::uint8_t next = 0;
    return ::recv(fd, &next, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

// How many bytes the request at the start of `pending` has; 0 before its first
// four are there.
std::size_t requestSize(const std::vector<std::uint8_t> &pending, std::size_t from)
{
    if (pending.size() - from < 4)
        return 0;
    if (pending[from + wire::kOp] == wire::kOpWriteBlock)
        return 4 + std::size_t(pending[from + wire::kCountHigh] << 8 | pending[from + wire::kCountLow]);
    return 4;
}

// A block read, short or long: the header, then the bytes that waited; only
// the bytes the socket took leave `held`. False if the connection is to go.
bool answerBlock(Simulation &simulation, Held &held, int fd, const wire::Message &request)
{
    const bool isLong = request[wire::kOp] == wire::kOpReadLong;
    const std::size_t resultAt = isLong ? wire::kLongResult : wire::kResult;
    std::vector<std::uint8_t> reply = isLong
        ? std::vector<std::uint8_t>{wire::kOpReadLong, wire::kDone, 0, 0}
        : std::vector<std::uint8_t>{wire::kOpReadBlock, request[wire::kAddress], 0, wire::kDone};
    if (request[wire::kAddress] != kData) {
        reply[resultAt] = wire::kNoSuchRegister;
    } else {
        const std::size_t wanted = isLong ? std::size_t(request[wire::kCountHigh] << 8 | request[wire::kCountLow])
                                          : std::min<std::size_t>(request[wire::kValue], wire::kBlockMax);
        if (!takeWaiting(simulation, held, wanted))
            return false;
        const std::size_t count = std::min(wanted, held.size());
        if (isLong) {
            reply[wire::kCountHigh] = std::uint8_t(count >> 8);
            reply[wire::kCountLow] = std::uint8_t(count);
        } else {
            reply[wire::kValue] = std::uint8_t(count);
        }
        reply.insert(reply.end(), held.begin(), held.begin() + long(count));
    }
    const std::size_t sent = sendCounted(fd, reply.data(), reply.size());
    const std::size_t handedOver = sent > 4 ? sent - 4 : 0;
    held.erase(held.begin(), held.begin() + long(handedOver));
    return sent == reply.size();
}

// A block write: a bus write for every byte until the design refuses one. A
// request the terminal hung up on is not taken: it gave up on it, and counts
// none of it written. False if the connection is to go.
bool answerPut(Simulation &simulation, int fd, const std::uint8_t *request, std::size_t size)
{
    if (hungUp(fd))
        return false;
    std::uint8_t result = wire::kDone;
    std::size_t taken = 0;
    if (request[wire::kAddress] != kData) {
        result = wire::kNoSuchRegister;
    } else {
        for (; taken < size; ++taken) {
            std::uint8_t value = request[4 + taken];
            bool refused = false;
            if (!simulation.access(true, kData, value, refused))
                return false;
            if (refused)
                break;
        }
    }
    const wire::Message reply{wire::kOpWriteBlock, result, std::uint8_t(taken >> 8), std::uint8_t(taken)};
    return sendCounted(fd, reply.data(), reply.size()) == reply.size();
}

// The reply to one read or write. The design's err says "refused"; what was
// asked tells the terminal why, as the design's register map reads. Held bytes
// come before the design's own.
wire::Message answer(Simulation &simulation, Held &held, const wire::Message &request, bool &valid)
{
    const std::uint8_t op = request[wire::kOp];
    const std::uint8_t address = request[wire::kAddress];
    // A request's last byte is 0; the reply puts the result there.
    valid = request[wire::kResult] == 0 && (op == wire::kOpRead || op == wire::kOpWrite);
    if (!valid)
        return {};
    const bool write = op == wire::kOpWrite;
    if (!write && address == kData && !held.empty()) {
        const std::uint8_t value = held.front();
        held.pop_front();
        return {op, address, value, wire::kDone};
    }
    std::uint8_t value = write ? request[wire::kValue] : 0;
    bool refused = false;
    valid = simulation.access(write, address, value, refused);
    if (!write && address == kStatus && !held.empty())
        value &= std::uint8_t(~kUploadEmpty);
    std::uint8_t result = wire::kDone;
    if (refused) {
        if (address > kStatus || (write && address == kStatus))
            result = wire::kNoSuchRegister;
        else
            result = write ? wire::kFull : wire::kEmpty;
    }
    return {op, address, write ? request[wire::kValue] : value, result};
}

std::string boardsFolder()
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/')
        return std::string(runtime) + "/talvoren-boards";
    return "/tmp/talvoren-boards-" + std::to_string(::geteuid());
}

[[noreturn]] void fail(const std::string &why)
{
    std::fprintf(stderr, "verilog_board: %s\n", why.c_str());
    std::exit(1);
}

// Creates the folder if needed and makes sure nobody else can enter it.
void makePrivateFolder(const std::string &path)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        fail("cannot create " + path + ": " + std::strerror(errno));
    struct stat info{};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()
        || (info.st_mode & 077) != 0)
        fail(path + " is not a folder that only you can enter; not serving there");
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
    if (::lstat(path.c_str(), &info) != 0)
        return;
    if (!S_ISSOCK(info.st_mode))
        fail(path + " exists and is not a socket");
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        fail(std::string("cannot make a socket: ") + std::strerror(errno));
    const sockaddr_un address = socketAddress(path);
    const bool live = ::connect(probe, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0
        || errno != ECONNREFUSED;
    ::close(probe);
    if (live)
        fail("a board is already served at " + path);
    ::unlink(path.c_str());
}

// Only a process of our own user may talk to the design.
bool peerIsUs(int fd)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer
        && peer.uid == ::geteuid();
}

struct Connection
{
    int fd;
    std::vector<std::uint8_t> pending; // a request not yet whole
};

void refuse(int fd, int &refused)
{
    // Four bytes fit a new socket's buffer; one that hung up already needs no word.
    if (peerIsUs(fd))
        (void)::send(fd, wire::kBusy.data(), wire::kBusy.size(), MSG_NOSIGNAL);
    ::close(fd);
    if (++refused == 1) {
        std::printf("refused a second terminal: another one holds the board, "
                    "and a board serves one terminal at a time\n");
        std::fflush(stdout);
    }
}

void letGo(int &refused)
{
    if (refused > 1) {
        std::printf("the terminal let go of the board; %d more connections were refused meanwhile\n",
                    refused - 1);
        std::fflush(stdout);
    }
    refused = 0;
}

constexpr char kUsage[] = "usage: verilog_board [--cycles-per-ms N] [--trace FILE.vcd] [NAME]";

struct Options
{
    std::string name = "Verilog Echo";
    long cyclesPerMs = kDefaultCyclesPerMs;
    const char *tracePath = nullptr;
};

Options parse(int argc, char *argv[])
{
    Options options;
    bool named = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--cycles-per-ms" && i + 1 < argc) {
            char *end = nullptr;
            options.cyclesPerMs = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || options.cyclesPerMs < 0 || options.cyclesPerMs > 1'000'000'000)
                fail("--cycles-per-ms takes a whole number from 0 to 1000000000");
        } else if (arg == "--trace" && i + 1 < argc) {
            options.tracePath = argv[++i];
        } else if (arg == "-h" || arg == "--help") {
            std::printf("%s\n", kUsage);
            std::exit(0);
        } else if (!named && !arg.empty() && arg[0] != '-') {
            options.name = arg;
            named = true;
        } else {
            fail(kUsage);
        }
    }
    if (options.name.empty() || options.name.find('/') != std::string::npos)
        fail("a board name is one file name: not empty, no '/'");
    return options;
}

} // namespace

int main(int argc, char *argv[])
{
    const Options options = parse(argc, argv);
    const std::string folder = boardsFolder();
    const std::string path = folder + '/' + options.name + wire::kSocketSuffix;
    if (path.size() >= sizeof(sockaddr_un::sun_path))
        fail(path + " is longer than a socket path may be; choose a shorter name");
    makePrivateFolder(folder);
    claim(path);

    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const sockaddr_un address = socketAddress(path);
    if (listener < 0 || ::bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
        || ::listen(listener, 8) != 0)
        fail("cannot serve at " + path + ": " + std::strerror(errno));
    struct stat bound{};
    ::lstat(path.c_str(), &bound);

    struct sigaction stop{};
    stop.sa_handler = requestStop;
    ::sigaction(SIGINT, &stop, nullptr);
    ::sigaction(SIGTERM, &stop, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    Simulation simulation(options.tracePath);
    Held held;
    // One terminal at a time: two would take each other's bytes from the one
    // design. The terminal's library lets go of a board within a second of its
    // last use, so the next terminal only has to wait for that.
    std::vector<Connection> connections;
    int refused = 0; // connections turned away while a terminal holds the board
    std::printf("Serving board '%s' at %s; Ctrl+C stops it.\n", options.name.c_str(), path.c_str());
    std::fflush(stdout);

    const auto started = Clock::now();
    // The clock keeps pace with the wall clock from here; bus accesses count too.
    auto paceFrom = started;
    std::uint64_t cyclesAtPaceFrom = simulation.cycles();
    while (!stopRequested) {
        int timeoutMs = 1;
        if (options.cyclesPerMs == 0) {
            for (std::uint64_t i = 0; i < kFreeRunBurst; ++i)
                simulation.tick();
            timeoutMs = 0;
        } else {
            const auto now = Clock::now();
            const auto elapsedUs = std::chrono::duration_cast<std::chrono::microseconds>(now - paceFrom).count();
            const std::uint64_t due = std::uint64_t(elapsedUs) * std::uint64_t(options.cyclesPerMs) / 1000;
            const std::uint64_t ran = simulation.cycles() - cyclesAtPaceFrom;
            std::uint64_t owed = due > ran ? due - ran : 0;
            const std::uint64_t catchUpMax = std::uint64_t(kCatchUpMax.count()) * std::uint64_t(options.cyclesPerMs);
            if (owed > catchUpMax) {
                // Too far behind: the time beyond the catch-up is let go.
                owed = catchUpMax;
                paceFrom = now;
                cyclesAtPaceFrom = simulation.cycles() + owed;
            }
            for (std::uint64_t i = 0; i < owed; ++i)
                simulation.tick();
        }

        std::vector<pollfd> watched{{listener, POLLIN, 0}};
        for (const Connection &c : connections)
            watched.push_back({c.fd, POLLIN, 0});
        if (::poll(watched.data(), watched.size(), timeoutMs) <= 0)
            continue;

        std::vector<int> gone;
        for (std::size_t i = 1; i < watched.size(); ++i) {
            if (!watched[i].revents)
                continue;
            Connection &c = connections[i - 1];
            static std::uint8_t buffer[4 + wire::kLongBlockMax];
            const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0) {
                if (n == 0 || (errno != EAGAIN && errno != EINTR))
                    gone.push_back(c.fd);
                continue;
            }
            c.pending.insert(c.pending.end(), buffer, buffer + n);
            std::size_t used = 0;
            for (std::size_t size; (size = requestSize(c.pending, used)) != 0 && c.pending.size() - used >= size;
                 used += size) {
                wire::Message request{};
                std::copy(c.pending.begin() + long(used), c.pending.begin() + long(used) + 4, request.begin());
                if (request[wire::kOp] == wire::kOpWriteBlock) {
                    if (!answerPut(simulation, c.fd, c.pending.data() + used, size - 4)) {
                        gone.push_back(c.fd);
                        break;
                    }
                    continue;
                }
                if (request[wire::kOp] == wire::kOpReadLong
                    || (request[wire::kOp] == wire::kOpReadBlock && request[wire::kResult] == 0)) {
                    if (!answerBlock(simulation, held, c.fd, request)) {
                        gone.push_back(c.fd);
                        break;
                    }
                    continue;
                }
                bool valid = false;
                const wire::Message reply = answer(simulation, held, request, valid);
                if (!valid || sendCounted(c.fd, reply.data(), reply.size()) != reply.size()) {
                    // A data read's byte that did not go out is read again next time.
                    if (valid && request[wire::kOp] == wire::kOpRead && request[wire::kAddress] == kData
                        && reply[wire::kResult] == wire::kDone)
                        held.push_front(reply[wire::kValue]);
                    gone.push_back(c.fd);
                    break;
                }
            }
            c.pending.erase(c.pending.begin(), c.pending.begin() + long(std::min(used, c.pending.size())));
        }
        for (int fd : gone) {
            ::close(fd);
            letGo(refused);
            for (auto it = connections.begin(); it != connections.end(); ++it) {
                if (it->fd == fd) {
                    connections.erase(it);
                    break;
                }
            }
        }

        // After the connections: a terminal that let go meanwhile frees the
        // board for the one that connects now.
        if (watched[0].revents & POLLIN) {
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0 && !connections.empty()) {
                refuse(fd, refused);
            } else if (fd >= 0) {
                if (peerIsUs(fd) && ::send(fd, wire::kGreeting.data(), wire::kGreeting.size(), MSG_NOSIGNAL) == 4)
                    connections.push_back({fd, {}});
                else
                    ::close(fd);
            }
        }
    }

    for (const Connection &c : connections)
        ::close(c.fd);
    ::close(listener);
    // Only our own socket: another server may have claimed the name since.
    struct stat now{};
    if (::lstat(path.c_str(), &now) == 0 && now.st_ino == bound.st_ino && now.st_dev == bound.st_dev)
        ::unlink(path.c_str());

    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    std::printf("Simulated %llu cycles in %.3f s: %.0f cycles per second.\n",
                static_cast<unsigned long long>(simulation.cycles()), seconds,
                double(simulation.cycles()) / seconds);
    return 0;
}
