#include "folder_watch.h"

#include <cerrno>

#include <sys/inotify.h>
#include <unistd.h>

namespace qorutil {

namespace {

// Whatever can change where a name in the folder leads.
constexpr std::uint32_t kChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB
    | IN_DELETE_SELF | IN_MOVE_SELF;

} // namespace

bool FolderWatch::follow(const std::string &path)
{
    takeChanges();
    if (isWatching(path))
        return true;
    stop();
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return false;
    fd_.reset(fd);
    // The folder itself, never what a link of that name points to: that is what opens use.
    if (::inotify_add_watch(fd, path.c_str(), kChanges | IN_ONLYDIR | IN_DONT_FOLLOW) < 0) {
        stop();
        return false;
    }
    path_ = path;
    ++changes_;
    return true;
}

void FolderWatch::takeChanges()
{
    if (!fd_.isOpen())
        return;
    alignas(inotify_event) char events[4096];
    bool folderGone = false;
    for (;;) {
        const ssize_t n = ::read(fd_.get(), events, sizeof events);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            break;
        // A watch that cannot be read tells nothing from now on.
        if (n <= 0) {
            folderGone = true;
            break;
        }
        ++changes_;
        for (ssize_t at = 0; at < n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(events + at);
            // The watch no longer stands for the folder of that name; a lost
            // change is as good as any.
            if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_Q_OVERFLOW))
                folderGone = true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    if (folderGone)
        stop();
}

void FolderWatch::stop()
{
    if (fd_.isOpen())
        ++changes_;
    fd_.reset();
    path_.clear();
}

} // namespace qorutil
