// A second terminal in a process of its own: it calls the library as the
// terminal does, one command a line on stdin, one answer a line on stdout.
//
//   poll NAME   open, status read, close, as one poll tick: "ok <status>" or "error <code>"
//   open NAME   open a channel and keep it: "ok" or "error <code>"
//   close       close the kept channel: "ok" or "error <code>"
//   term        QorTerm: "ok"
//
// It starts with QorInit and says "ready".

#include <qorutil.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

namespace {

QorHandle openBoard(const std::string &board, int32_t &err)
{
    std::array<char, QOR_NAME_SIZE> name{};
    board.copy(name.data(), name.size() - 1);
    QorHandle hif = nullptr;
    return QorOpenData(&hif, name.data(), &err, nullptr) ? hif : nullptr;
}

std::string failed(int32_t err)
{
    return "error " + std::to_string(err);
}

} // namespace

int main()
{
    int32_t err = 0;
    if (!QorInit(&err)) {
        std::printf("%s\n", failed(err).c_str());
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    QorHandle held = nullptr;
    std::string line;
    while (std::getline(std::cin, line)) {
        const std::string command = line.substr(0, line.find(' '));
        const std::string board = line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ') + 1);
        std::string answer = "ok";
        if (command == "poll") {
            const QorHandle hif = openBoard(board, err);
            uint8_t status = 0;
            if (!hif) {
                answer = failed(err);
            } else if (!QorGetReg(hif, QOR_REG_STATUS, &status, &err, nullptr)) {
                answer = failed(err);
                QorCloseData(hif, nullptr);
            } else {
                answer = "ok " + std::to_string(status);
                if (!QorCloseData(hif, &err))
                    answer = failed(err);
            }
        } else if (command == "open") {
            held = openBoard(board, err);
            if (!held)
                answer = failed(err);
        } else if (command == "close") {
            if (!QorCloseData(held, &err))
                answer = failed(err);
            held = nullptr;
        } else if (command == "term") {
            QorTerm();
        } else {
            answer = "unknown command";
        }
        std::printf("%s\n", answer.c_str());
        std::fflush(stdout);
    }
    return 0;
}
