#ifndef QORUTIL_FILE_DESCRIPTOR_H
#define QORUTIL_FILE_DESCRIPTOR_H

#include <cerrno>

#include <unistd.h>

namespace qorutil {

// A descriptor closed when it goes, so no early return leaks one: a library that
// lives in the terminal's process must never use up that process's descriptors.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1)
        : fd_(fd)
    {
    }
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;

    int get() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// Whether the call that just failed found no descriptor left, in the process or
// in the system: an error of its own, not a board that is missing.
inline bool descriptorsRanOut()
{
    return errno == EMFILE || errno == ENFILE;
}

} // namespace qorutil

#endif // QORUTIL_FILE_DESCRIPTOR_H
