#ifndef QORUTIL_SERVED_BOARD_H
#define QORUTIL_SERVED_BOARD_H

#include "board.h"
#include "wire_protocol.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qorutil {

// A board that another process serves on a Unix-domain socket: one connection,
// opened with the channel and closed with it, so a board sees each channel begin
// and end and a restarted board process is simply met on the next open.
class ServedBoard final : public Board {
public:
    // Connects to the socket at `path` and waits for the board's greeting; null
    // with a QOR_ error code in `code` if the board is not there or not answering.
    static std::unique_ptr<ServedBoard> connect(const std::string &path, std::int32_t &code);
    ~ServedBoard() override;

    std::int32_t readRegister(std::uint8_t addr, std::uint8_t &value) override;
    std::int32_t writeRegister(std::uint8_t addr, std::uint8_t value) override;

private:
    explicit ServedBoard(int fd);

    // One request and its reply; on QOR_OK `reply` passed every check.
    std::int32_t exchange(const wire::Message &request, wire::Message &reply);

    int fd_;
    // Set by the first failure: after a lost reply the stream cannot be trusted
    // to line up with requests again, so the channel stays failed until closed.
    bool broken_ = false;
};

} // namespace qorutil

#endif // QORUTIL_SERVED_BOARD_H
