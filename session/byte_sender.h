// Sends a run of bytes (a file, the clipboard) through exchanges of the caller's:
// in blocks where it has a block exchange, else one by one as a typed byte goes.
// It sends in short slices on the event loop, so that the window, its polling
// and its keys go on between them. Bytes the board cannot take yet (its download
// register is full) are offered again a little later, until the board has
// stayed full for giveUpAfter().
#ifndef TALVOREN_BYTE_SENDER_H
#define TALVOREN_BYTE_SENDER_H

#include "session/session_port.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>

class ByteSender : public QObject
{
    Q_OBJECT

public:
    using Exchange = std::function<PutResult(std::uint8_t)>;
    using BlockExchange = std::function<PutBlockResult(const char *bytes, qsizetype count)>;
    enum class End {
        Done,
        Cancelled,
        Failed,     // an exchange failed, or its channel did not close
        StayedFull, // the board took nothing for giveUpAfter()
    };

    // The longest stretch the window's thread spends sending before it looks at
    // its events again.
    static constexpr std::chrono::milliseconds kSlice{5};
    // A full board is asked again after this long; its poll drains it meanwhile.
    static constexpr std::chrono::milliseconds kRetryAfter{5};
    static constexpr std::chrono::milliseconds kGiveUpAfter{10'000};
    // The most one block exchange is offered, and the most a slice sends: what a
    // slice hands to the panes to show stays as short as sending it.
    static constexpr qsizetype kMaxBlock = 16 * 1024;
    static constexpr qsizetype kMaxSliceBytes = 64 * 1024;

    explicit ByteSender(Exchange exchange, QObject *parent = nullptr);
    // `blockExchange` may be null: then byte by byte through `exchange`.
    ByteSender(Exchange exchange, BlockExchange blockExchange, QObject *parent = nullptr);

    // Starts sending `bytes` with the next turn of the event loop. Not while running.
    void start(const QByteArray &bytes);
    // Runs the slice that waits for the next turn at once: for an answer that
    // must not wait a turn. No-op unless a slice waits to run.
    void sendNow();
    // Stops before the next byte; raises finished(Cancelled). Nothing if not running.
    void cancel();

    bool isRunning() const { return running_; }
    qsizetype total() const { return bytes_.size(); }
    qsizetype sentCount() const { return sent_; }
    // Since the start; 0 until the first byte went.
    double bytesPerSecond() const;
    // At the rate so far; negative while no rate is known.
    qint64 millisecondsLeft() const;
    // Why the last send ended Failed or StayedFull, as the exchange told it.
    const QString &stopReason() const { return stopReason_; }
    // How long the board has refused the byte now waiting; 0 while it takes them.
    qint64 fullForMs() const { return fullSince_.isValid() ? fullSince_.elapsed() : 0; }

    std::chrono::milliseconds giveUpAfter() const { return giveUpAfter_; }
    void setGiveUpAfter(std::chrono::milliseconds wait) { giveUpAfter_ = wait; }

signals:
    // The bytes that went in the slice just run, in order; before progress() and finished().
    void bytesSent(const QByteArray &bytes);
    void progress();
    void finished(ByteSender::End end);

private:
    void runSlice();
    void finish(End end, qsizetype sliceStart);
    void reportSlice(qsizetype sliceStart);
    PutBlockResult offer(qsizetype sliceStart);

    Exchange exchange_;
    BlockExchange blockExchange_;
    QByteArray bytes_;
    qsizetype sent_ = 0;
    bool running_ = false;
    QTimer next_;
    QElapsedTimer started_;
    QElapsedTimer fullSince_;
    QString stopReason_;
    std::chrono::milliseconds giveUpAfter_ = kGiveUpAfter;
};

#endif
