// The far end of a serial line: a pseudo-terminal's master, whose slave a
// bridge opens as its port, as it would a board's UART.
#ifndef TALVOREN_SERIAL_LINE_H
#define TALVOREN_SERIAL_LINE_H

#include <QString>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

class SerialLine
{
public:
    SerialLine() { open(); }
    ~SerialLine() { close(); }
    SerialLine(const SerialLine &) = delete;
    SerialLine &operator=(const SerialLine &) = delete;

    // The slave's path; empty when no pseudo-terminal could be had.
    QString port() const { return port_; }
    int fd() const { return fd_; }

    // The line goes dead: the port's side fails from now on.
    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        port_.clear();
    }
    // Another line in its place, as a cable plugged in again: a new port.
    void reopen()
    {
        close();
        open();
    }

private:
    void open()
    {
        fd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0 || ::grantpt(fd_) != 0 || ::unlockpt(fd_) != 0)
            return;
        // Every byte as it is: no echo, no line editing, no CR/LF changes.
        termios raw{};
        ::tcgetattr(fd_, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(fd_, TCSANOW, &raw);
        port_ = QString::fromLocal8Bit(::ptsname(fd_));
    }

    int fd_ = -1;
    QString port_;
};

#endif
