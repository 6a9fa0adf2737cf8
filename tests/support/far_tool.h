// A program on the far end of a serial line (a pseudo-terminal's master, as
// SerialLine holds it): its standard input and output are pipes whose bytes are
// relayed to and from the line, as a board's UART driver would hand them over.
// Not the line itself: lrzsz flushes its terminal's input as it exits, which on
// the master would drop its own last answer before the bridge has read it.
// Its standard error goes to a file, and it runs in a folder of the caller's.
#ifndef TALVOREN_FAR_TOOL_H
#define TALVOREN_FAR_TOOL_H

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <atomic>
#include <thread>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

class FarTool
{
public:
    FarTool(int lineFd, const QStringList &command, const QString &folder, const QString &errorFile)
        : errorFile_(errorFile)
    {
        int toTool[2];
        int fromTool[2];
        if (::pipe2(toTool, O_CLOEXEC) != 0 || ::pipe2(fromTool, O_CLOEXEC) != 0)
            return;
        ::signal(SIGPIPE, SIG_IGN);
        spawn(command, folder, toTool[0], fromTool[1]);
        ::close(toTool[0]);
        ::close(fromTool[1]);
        toTool_ = toTool[1];
        fromTool_ = fromTool[0];
        // Never stuck on a full line: it gives up when told to stop.
        ::fcntl(lineFd, F_SETFL, ::fcntl(lineFd, F_GETFL) | O_NONBLOCK);
        relay_ = std::thread([this, lineFd] { relayLoop(lineFd); });
    }
    // Direct: the program's standard input and output are `fd` itself, with no
    // relay (a bare pseudo-terminal pair's ends).
    struct Direct {};
    FarTool(Direct, int fd, const QStringList &command, const QString &folder, const QString &errorFile)
        : errorFile_(errorFile)
    {
        spawn(command, folder, fd, fd);
    }
    ~FarTool()
    {
        stop_ = true;
        if (relay_.joinable())
            relay_.join();
        if (toTool_ >= 0)
            ::close(toTool_);
        if (fromTool_ >= 0)
            ::close(fromTool_);
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    FarTool(const FarTool &) = delete;
    FarTool &operator=(const FarTool &) = delete;

    bool started() const { return pid_ > 0; }
    // True once it has ended; its exit code then, or -1 for a signal.
    bool ended()
    {
        if (!ended_ && pid_ > 0) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                ended_ = true;
                exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
        }
        return ended_;
    }
    int exitCode() const { return exitCode_; }
    QByteArray errors() const
    {
        QFile file(errorFile_);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    // The program in `folder`, reading `in` and writing `out`, its errors to errorFile_.
    void spawn(const QStringList &command, const QString &folder, int in, int out)
    {
        // Built before the fork: the child only execs.
        std::vector<QByteArray> args;
        for (const QString &a : command)
            args.push_back(QFile::encodeName(a));
        std::vector<char *> argv;
        for (QByteArray &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const QByteArray dir = QFile::encodeName(folder);
        const QByteArray err = QFile::encodeName(errorFile_);
        pid_ = ::fork();
        if (pid_ == 0) {
            const int errFd = ::open(err.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (::chdir(dir.constData()) != 0 || errFd < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0
                || ::dup2(errFd, 2) < 0)
                ::_exit(126);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }

    bool relay(int to, const char *bytes, ssize_t n)
    {
        while (n > 0) {
            const ssize_t written = ::write(to, bytes, size_t(n));
            if (written < 0 && errno == EAGAIN && !stop_) {
                pollfd out{to, POLLOUT, 0};
                ::poll(&out, 1, 20);
                continue;
            }
            if (written <= 0)
                return false;
            bytes += written;
            n -= written;
        }
        return true;
    }

    // A thread of its own, as the far end is another machine: the window's
    // thread never carries the far end's bytes.
    void relayLoop(int lineFd)
    {
        bool programOpen = true;
        while (!stop_) {
            pollfd fds[2] = {{lineFd, POLLIN, 0}, {fromTool_, short(programOpen ? POLLIN : 0), 0}};
            if (::poll(fds, 2, 20) <= 0)
                continue;
            char buffer[16384];
            if (fds[0].revents & POLLIN) {
                const ssize_t n = ::read(lineFd, buffer, sizeof buffer);
                if (n > 0 && toTool_ >= 0 && !relay(toTool_, buffer, n)) {
                    ::close(toTool_);
                    toTool_ = -1;
                }
            }
            if (programOpen && (fds[1].revents & (POLLIN | POLLHUP))) {
                const ssize_t n = ::read(fromTool_, buffer, sizeof buffer);
                if (n <= 0)
                    programOpen = false; // it has ended
                else
                    relay(lineFd, buffer, n);
            }
        }
    }

    QString errorFile_;
    int toTool_ = -1;
    int fromTool_ = -1;
    std::atomic<bool> stop_{false};
    std::thread relay_;
    pid_t pid_ = -1;
    bool ended_ = false;
    int exitCode_ = -1;
};

#endif
