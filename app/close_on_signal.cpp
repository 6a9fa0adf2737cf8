#include "app/close_on_signal.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A signal handler may do next to nothing: it writes one byte, and the event loop
// does the closing.
volatile std::sig_atomic_t writeEnd = -1;

extern "C" void onSignal(int)
{
    const int savedErrno = errno;
    const char byte = 1;
    // A full socket already holds a close request; a second one adds nothing.
    [[maybe_unused]] const ssize_t written = ::write(writeEnd, &byte, 1);
    errno = savedErrno;
}

} // namespace

CloseOnSignal::CloseOnSignal(QWidget *window, std::initializer_list<int> signalNumbers)
    : window_(window)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pipe_) != 0) {
        qWarning("Cannot watch for close signals: %s", std::strerror(errno));
        return;
    }
    writeEnd = pipe_[0];
    notifier_ = new QSocketNotifier(pipe_[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &CloseOnSignal::closeWindow);

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : signalNumbers) {
        struct sigaction previous = {};
        if (::sigaction(number, &action, &previous) == 0)
            saved_.emplace_back(number, previous);
    }
}

CloseOnSignal::~CloseOnSignal()
{
    for (const auto &[number, previous] : saved_)
        ::sigaction(number, &previous, nullptr);
    writeEnd = -1;
    delete notifier_;
    for (const int fd : pipe_) {
        if (fd >= 0)
            ::close(fd);
    }
}

void CloseOnSignal::closeWindow()
{
    char bytes[16];
    while (::read(pipe_[1], bytes, sizeof bytes) > 0) {
    }
    if (window_)
        window_->close();
}
