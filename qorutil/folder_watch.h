#ifndef QORUTIL_FOLDER_WATCH_H
#define QORUTIL_FOLDER_WATCH_H

#include "file_descriptor.h"

#include <cstdint>
#include <string>

namespace qorutil {

// Counts the changes to the boards' folder: a file in it made, removed, renamed
// or given another owner or mode, or the folder itself moved or removed. While
// the count stands, a name in the folder still leads where it led when it was
// last looked at, so a terminal that opens its board on every poll need not look
// again. The kernel queues a change before the call that made it returns, so a
// board restarted under a name is seen by the very next open.
//
// A folder whose parents are renamed sees no change here; nor does anything
// while the system gives no watch (too many in use): callers look at the name
// from time to time whatever the count says.
class FolderWatch {
public:
    // Watches the folder at `path` from now on, unless it already does; takes in
    // the changes seen so far. False if the folder cannot be watched.
    bool follow(const std::string &path);
    // What poll() is to wait on for changes, or -1 while nothing is watched.
    int fd() const { return fd_.get(); }
    // Takes in the changes waiting on fd().
    void takeChanges();
    // Grows with every change taken in, and when watching stops or starts.
    std::uint64_t changes() const { return changes_; }
    // The folder watched, or empty.
    const std::string &path() const { return path_; }
    // Whether the folder at `path` is the one watched, as far as its name tells.
    bool isWatching(const std::string &path) const { return fd_.isOpen() && path == path_; }

private:
    void stop();

    FileDescriptor fd_;
    std::string path_;
    std::uint64_t changes_ = 0;
};

} // namespace qorutil

#endif // QORUTIL_FOLDER_WATCH_H
