// A board process that misbehaves on purpose, served from a thread of the test.
#ifndef TALVOREN_FAKE_BOARD_H
#define TALVOREN_FAKE_BOARD_H

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

class FakeBoard
{
public:
    // What the board does with each request once it has greeted.
    enum class Reply {
        Right,          // the loopback design's reply
        Silent,         // never answers
        Late,           // the right reply, well after the library's bound
        HangUp,         // closes the connection on reading the request
        HalfThenHangUp, // two bytes of the reply, then closes
        TooLong,        // the right reply and one byte more
        OtherOp,        // the reply of a write to a read, and of a read to a write
        OtherAddress,
        OtherValue,     // a write's reply with another value
        UnknownResult,
        Garbage,        // four bytes of noise
        StrayAfterReply, // the right reply, and a while later a read's reply nobody asked for
        // Reads and writes as Right; a block read's reply announces every byte
        // that waits, but
        BlockCutShort,   // sends half of them and hangs up
        BlockStalls,     // sends half of them, and the rest well after the library's bound
        BlockAndStray,   // sends them all, and in the same send a block reply nobody asked for
        BlockThenStray,  // sends them all, and a block reply nobody asked for before the next reply
        BlockDrips,      // sends the reply a byte at a time, kDripMs apart, its four first too
        BlockBytesDrip,  // sends the four and the first byte at once, the rest kDripMs apart
        BlockAfterAMoment, // sends them all kMomentMs after the request
        // Reads as Right; holds kDeepFifo bytes and serves writes as Right
        // until it holds kMidway or more, then on the next write request
        WriteHangsUpMidway, // reads half of it and hangs up
        WriteStallsMidway,  // reads half of it, and the rest well after the library's bound
        // A block write's reply with
        PutTakesMore,       // one byte more taken than sent
        PutFullYetTook,     // result full, and the bytes taken as done would have it
        // As Right, with kDeepFifo bytes, but a long block read or a block
        // write takes kSlowByteUs for every byte it moves, as a simulation may.
        Slow,
    };
    // Between the bytes of a dripping reply: far beyond a poll's share of time,
    // within the library's bound for one call.
    static constexpr int kDripMs = 200;
    // Slower than no time at all, well within the least a block reply is given.
    static constexpr int kMomentMs = 2;
    // Room for more than one long block write, so the second one breaks.
    static constexpr int kDeepFifo = 1 << 20;
    static constexpr int kMidway = 8;
    static constexpr int kSlowByteUs = 100;

    // Listens on `file` in `folder` (creating the folder, private) and greets every
    // connection with `greeting`; `hangUpAfterGreeting` closes it right after.
    FakeBoard(const QString &folder, const QString &file, const QByteArray &greeting,
              bool hangUpAfterGreeting, Reply reply);
    ~FakeBoard();

    FakeBoard(const FakeBoard &) = delete;
    FakeBoard &operator=(const FakeBoard &) = delete;

    bool isListening() const { return listener_ >= 0; }
    QString path() const { return path_; }
    // The op of every request so far, in order.
    QByteArray requests() const;
    // BlockStalls: how many of the late bytes the socket took; -1 before the try.
    int lateBytesTaken() const { return lateBytesTaken_; }
    // Every byte a write put in the FIFO, over all connections.
    QByteArray written() const;
    // Connections the board has finished with.
    int connectionsServed() const { return connectionsServed_; }

private:
    void run();
    void serve(int connection);
    // Exactly `size` bytes; false on a hang-up or a stop.
    bool receive(int fd, std::uint8_t *buffer, std::size_t size) const;
    // False once the test has asked the board to stop; true when `fd` is readable
    // or the time is up.
    bool waitReadable(int fd, int timeoutMs) const;
    // True if the time passed with nothing from `fd` (no request, no hang-up)
    // and no stop.
    bool quietFor(int fd, int timeoutMs) const;

    QString path_;
    QByteArray greeting_;
    bool hangUpAfterGreeting_;
    Reply reply_;
    int listener_ = -1;
    int stop_[2] = {-1, -1};
    std::thread thread_;
    mutable std::mutex mutex_;
    QByteArray requests_;
    QByteArray written_;
    std::atomic<int> lateBytesTaken_{-1};
    std::atomic<int> connectionsServed_{0};
};

#endif
