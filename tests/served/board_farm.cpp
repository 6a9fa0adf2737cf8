/*
 * Serves many fake boards from one forked child process, so their sockets count against the
 * child's descriptor limit. The constructor builds one socket path per board in the folder, forks,
 * and the child binds and listens on each path, then writes either "ok" or the first failing path
 * with its errno text to a close-on-exec pipe. The parent reads that pipe and keeps any failure
 * text in error_. The child then polls listeners and connections in one list, greets each new
 * connection and answers four-byte requests as a loopback board would. The destructor kills and
 * reaps the child.
 */
#include "board_farm.h"

#include "qorutil/wire_protocol.h"

#include <qorutil.h>

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace wire = qorutil::wire;

namespace {

// The child's whole life: plain system calls only, it leaves by _exit.
[[noreturn]] void serveBoards(const std::vector<std::string> &paths, int ready)
{
    // Room for every listener and a few connections at once.
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // The soft limit is raised to the hard limit so all listeners plus connections fit; if even
    // that is too few, a later socket call fails and is reported through the pipe.
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);

    std::vector<pollfd> watched;
    // Kept parallel to watched: entry i of numbers is the board of watched[i], so every erase or
    // push touches both.
    std::vector<std::uint8_t> numbers; // each listener's board number, low byte
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, paths[i].data(), paths[i].size());
        if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
            || ::listen(fd, 8) != 0) {
            const std::string why = paths[i] + ": " + std::strerror(errno);
            ::write(ready, why.data(), why.size());
            ::_exit(1);
        }
        watched.push_back({fd, POLLIN, 0});
        // Only the low byte is kept, so board 300 answers data reads with 44.
        numbers.push_back(std::uint8_t(i));
    }
    ::write(ready, "ok", 2);
    ::close(ready);

    // Fixed before any connection is appended: indices below it are listeners, the rest
    // connections.
    const std::size_t listeners = watched.size();
    for (;;) {
        // An interrupted poll is simply retried; the infinite timeout means the loop only sleeps
        // in poll.
        if (::poll(watched.data(), watched.size(), -1) < 0)
            continue;
        for (std::size_t i = 0; i < watched.size(); ++i) {
            if (watched[i].revents == 0)
                continue;
            if (i < listeners) {
                const int connection = ::accept4(watched[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (connection >= 0) {
                    ::send(connection, wire::kGreeting.data(), wire::kGreeting.size(), MSG_NOSIGNAL);
                    watched.push_back({connection, POLLIN, 0});
                    // A connection inherits its listener's board number, so replies know which
                    // board they speak for.
                    numbers.push_back(numbers[i]);
                }
                continue;
            }
            wire::Message request{};
            // Requests are 4 bytes, sent in one go: a short read is a closed connection.
            if (::recv(watched[i].fd, request.data(), request.size(), MSG_WAITALL) != ssize_t(request.size())) {
                ::close(watched[i].fd);
                watched.erase(watched.begin() + std::ptrdiff_t(i));
                numbers.erase(numbers.begin() + std::ptrdiff_t(i));
                // After the erase the next entry has moved into slot i; stepping back makes the
                // loop examine it (at 0 the unsigned wrap is undone by ++i).
                --i;
                continue;
            }
            wire::Message reply = request;
            reply[wire::kResult] = wire::kDone;
            // A status read answers 0 and any other read the board number; writes are echoed with
            // a done result and their value is dropped.
            if (request[wire::kOp] == wire::kOpRead)
                reply[wire::kValue] = request[wire::kAddress] == QOR_REG_STATUS ? 0 : numbers[i];
            ::send(watched[i].fd, reply.data(), reply.size(), MSG_NOSIGNAL);
        }
    }
}

} // namespace

QByteArray BoardFarm::boardName(const QString &prefix, int number)
{
    // Four zero-padded decimal digits: prefix "Board " and number 7 give "Board 0007".
    return (prefix + QStringLiteral("%1").arg(number, 4, 10, QLatin1Char('0'))).toLatin1();
}

BoardFarm::BoardFarm(const QString &folder, const QString &prefix, int count)
{
    ::mkdir(QFile::encodeName(folder).constData(), 0700);
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i)
        paths.push_back(QFile::encodeName(folder + QLatin1Char('/') + boardName(prefix, i) + ".board").toStdString());

    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        error_ = QStringLiteral("no pipe");
        return;
    }
    // The pipe exists before the fork so both sides share it; each side closes the end it does not
    // use.
    child_ = ::fork();
    if (child_ == 0) {
        ::close(ready[0]);
        serveBoards(paths, ready[1]);
    }
    ::close(ready[1]);
    char answer[512] = {};
    // Read only when the fork succeeded; one byte is kept back so answer stays zero-terminated for
    // fromLocal8Bit.
    const ssize_t n = child_ > 0 ? ::read(ready[0], answer, sizeof answer - 1) : -1;
    ::close(ready[0]);
    // Success needs exactly the two bytes "ok"; a child that died without writing gives n of 0 and
    // the generic message.
    if (n != 2 || std::strncmp(answer, "ok", 2) != 0)
        error_ = n > 0 ? QString::fromLocal8Bit(answer) : QStringLiteral("the farm did not start");
}

BoardFarm::~BoardFarm()
{
    // child_ stays -1 when the pipe or the fork failed, so only a real child is killed and reaped.
    if (child_ > 0) {
        ::kill(child_, SIGKILL);
        ::waitpid(child_, nullptr, 0);
    }
}
