#ifndef QORUTIL_SERVED_BOARD_H
#define QORUTIL_SERVED_BOARD_H

#include "board.h"
#include "wire_protocol.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qorutil {

// One connection to a board process. The library keeps it from the first channel
// opened on the board until it fails, so the terminal's open-access-close for
// every byte and every poll costs no connect; channels on the board share it.
class ServedConnection {
public:
    // Connects to the socket at `path` and waits for the board's greeting; null
    // with a QOR_ error code in `code` if the board is not there or not answering.
    static std::shared_ptr<ServedConnection> connect(const std::string &path, std::int32_t &code);
    ~ServedConnection();

    ServedConnection(const ServedConnection &) = delete;
    ServedConnection &operator=(const ServedConnection &) = delete;

    // False, and closed for good, once a request failed or the board hung up or
    // sent something unasked.
    bool isUsable();
    // One request and its reply; on QOR_OK `reply` passed every check. Any
    // failure closes the connection: after a lost reply the stream can no longer
    // be trusted to line up with the requests.
    std::int32_t exchange(const wire::Message &request, wire::Message &reply);

private:
    explicit ServedConnection(int fd);
    void drop();

    int fd_;
};

// A channel on a served board. Once its connection has failed it fails too,
// until it is closed; a channel opened later gets a new connection.
class ServedBoard final : public Board {
public:
    explicit ServedBoard(std::shared_ptr<ServedConnection> connection);

    std::int32_t readRegister(std::uint8_t addr, std::uint8_t &value) override;
    std::int32_t writeRegister(std::uint8_t addr, std::uint8_t value) override;

private:
    std::shared_ptr<ServedConnection> connection_;
};

} // namespace qorutil

#endif // QORUTIL_SERVED_BOARD_H
