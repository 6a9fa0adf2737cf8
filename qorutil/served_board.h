#ifndef QORUTIL_SERVED_BOARD_H
#define QORUTIL_SERVED_BOARD_H

#include "board.h"
#include "file_descriptor.h"
#include "wire_protocol.h"

#include <chrono>
#include <cstdint>
#include <memory>

#include <sys/stat.h>

namespace qorutil {

// One connection to a board process. The library keeps it between channels on
// the board, so the terminal's open-access-close for every byte and every poll
// costs no connect; channels on the board share it.
class ServedConnection {
public:
    // Connects to the socket file open in `socketFile` (an O_PATH descriptor that
    // passed the checks; `file` is what fstat said of it) and waits for the
    // board's greeting. Null with a QOR_ error code in `code` if the board is not
    // there or not answering.
    static std::shared_ptr<ServedConnection> connect(int socketFile, const struct stat &file,
                                                     std::int32_t &code);

    ServedConnection(const ServedConnection &) = delete;
    ServedConnection &operator=(const ServedConnection &) = delete;

    // Whether `file` is the socket file this connection was made through: a
    // board started again under the same name has a new one.
    bool cameThrough(const struct stat &file) const;
    // False, and closed for good, once a request failed or the board hung up or
    // sent something unasked.
    bool isUsable();
    // The same, and in the same look whether `other` (a descriptor, or -1) has
    // something to read.
    bool isUsable(int other, bool &otherReady);
    // One request and its reply; on QOR_OK `reply` passed every check. Any
    // failure closes the connection: after a lost reply the stream can no longer
    // be trusted to line up with the requests.
    std::int32_t exchange(const wire::Message &request, wire::Message &reply);
    std::int32_t exchange(const wire::Message &request, wire::Message &reply,
                          std::chrono::steady_clock::time_point deadline);
    // The data register's waiting bytes, at most `capacity`: block reads from a
    // version 2 or 3 board, and a status read that shows it answered them in
    // step; a status and a data read a byte from a version 1 board. `count` says how many
    // bytes the board gave up, also on failure; none when its replies fell out of
    // step with the requests (it sent unasked or broke the protocol). A reply not
    // whole in `time` fails it as a board that does not answer.
    std::int32_t readBlock(std::uint8_t *data, std::int32_t capacity, std::int32_t &count, const BlockTime &time);
    // Writes `data` to the data register while the board has room, at most
    // `size` bytes: block writes to a version 3 board, a write a byte to an
    // older one. `taken` counts the bytes the board's replies confirmed, also on
    // failure.
    std::int32_t writeBlock(const std::uint8_t *data, std::int32_t size, std::int32_t &taken, const BlockTime &time);

private:
    // What waits on the connection between a reply and the next request.
    enum class Line { Quiet, Unasked, Gone };

    ServedConnection(int fd, const struct stat &file);
    // Closes the connection unless it is quiet.
    Line line();
    // One block read request and its reply, whole or as far as it came.
    // `outOfStep` is set when the board sent unasked or a reply that answers no
    // request of ours.
    std::int32_t exchangeBlock(std::int32_t wanted, std::uint8_t *data, std::int32_t &got,
                               std::chrono::steady_clock::time_point deadline, bool &outOfStep);
    // One block write request and its reply; `taken` as the reply says.
    std::int32_t exchangePut(const std::uint8_t *data, std::int32_t size, std::int32_t &taken,
                             std::chrono::steady_clock::time_point deadline);
    // A status read whose reply shows the board still answering in step.
    std::int32_t confirmInStep(std::chrono::steady_clock::time_point deadline, bool &outOfStep);
    // One byte as a version 1 board gives it; `got` is 0 when none waits.
    std::int32_t exchangeByte(std::uint8_t &value, std::int32_t &got,
                              std::chrono::steady_clock::time_point deadline);

    // How many bytes a long block request asks for. It starts as a block of
    // version 2 does and doubles while the board answers whole requests
    // quickly; it halves when a reply is slow, so a request to a board that
    // moves bytes slowly (a simulation) comes back long before the call's time
    // is up, and the board is not asked for more than it moves in that time.
    struct LongBlock {
        std::int32_t size = wire::kBlockMax;
        void learn(std::int32_t asked, std::int32_t moved, std::chrono::steady_clock::duration took);
    };

    // One reply of exactly `reply`'s size and nothing behind it, by the deadline.
    bool receiveReply(wire::Message &reply, std::chrono::steady_clock::time_point deadline);

    FileDescriptor fd_;
    // The wait a blocking receive keeps to (SO_RCVTIMEO), in milliseconds; 0 while unset.
    long receiveWaitMs_ = 0;
    dev_t device_;
    ino_t inode_;
    std::uint8_t version_ = wire::kVersion1;
    LongBlock longRead_;
    LongBlock longWrite_;
};

// A channel on a served board. Once its connection has failed it fails too,
// until it is closed; a channel opened later gets a new connection.
class ServedBoard final : public Board {
public:
    explicit ServedBoard(std::shared_ptr<ServedConnection> connection);

    std::int32_t readRegister(std::uint8_t addr, std::uint8_t &value) override;
    std::int32_t writeRegister(std::uint8_t addr, std::uint8_t value) override;
    std::int32_t readBlock(std::uint8_t *data, std::int32_t capacity, std::int32_t &count,
                           const BlockTime &time) override;
    std::int32_t writeBlock(const std::uint8_t *data, std::int32_t size, std::int32_t &taken,
                            const BlockTime &time) override;

private:
    std::shared_ptr<ServedConnection> connection_;
};

} // namespace qorutil

#endif // QORUTIL_SERVED_BOARD_H
