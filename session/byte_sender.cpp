/*
 * Drives a send as a chain of single-shot timer turns. start() arms next_, and each runSlice()
 * offers bytes through offer() until the slice's time or byte budget is spent, then reports what
 * went and arms the timer again. bytesSent carries only the bytes the board took. finish() ends a
 * send however it stops: it stops the timer and reports the last slice before finished().
 * fullSince_ times how long the board has taken nothing, so only an unbroken stretch of refusals
 * reaches giveUpAfter_.
 */
#include "session/byte_sender.h"

#include <algorithm>

ByteSender::ByteSender(Exchange exchange, QObject *parent)
    : ByteSender(std::move(exchange), nullptr, parent)
{
}

ByteSender::ByteSender(Exchange exchange, BlockExchange blockExchange, QObject *parent)
    : QObject(parent)
    , exchange_(std::move(exchange))
    , blockExchange_(std::move(blockExchange))
{
    // Single-shot, so each slice decides whether and when the next runs, and a slice that finishes
    // leaves nothing armed.
    next_.setSingleShot(true);
    connect(&next_, &QTimer::timeout, this, &ByteSender::runSlice);
}

void ByteSender::start(const QByteArray &bytes)
{
    // Refused while running, so bytes_ and sent_ are never replaced under a slice that waits on
    // next_.
    if (running_)
        return;
    bytes_ = bytes;
    sent_ = 0;
    running_ = true;
    stopReason_.clear();
    fullSince_.invalidate();
    // started_ times the whole send for bytesPerSecond(). The delay of 0 means the first slice
    // runs only after start() has returned and the event loop turns.
    started_.start();
    next_.start(0);
}

void ByteSender::sendNow()
{
    // A slice runs only if one waits on next_; after finish() has stopped the timer, this does
    // nothing.
    if (!running_ || !next_.isActive())
        return;
    next_.stop();
    runSlice();
}

void ByteSender::cancel()
{
    // sliceStart equal to sent_ means no bytes are reported again; only progress() and finished()
    // are emitted.
    if (running_)
        finish(End::Cancelled, sent_);
}

double ByteSender::bytesPerSecond() const
{
    const qint64 ns = started_.isValid() ? started_.nsecsElapsed() : 0;
    // Example: 5000 bytes in 2 s gives 5000 * 1e9 / 2e9 = 2500 bytes a second.
    return sent_ > 0 && ns > 0 ? double(sent_) * 1e9 / double(ns) : 0.0;
}

qint64 ByteSender::millisecondsLeft() const
{
    const double rate = bytesPerSecond();
    // Example: 10000 bytes left at 2500 bytes a second gives 4000 ms.
    return rate > 0 ? qint64(double(bytes_.size() - sent_) * 1000.0 / rate) : -1;
}

PutBlockResult ByteSender::offer(qsizetype sliceStart)
{
    if (!blockExchange_) {
        // Without a block exchange each offer is the single byte at sent_, and a byte that went
        // counts as one taken.
        const PutResult one = exchange_(static_cast<std::uint8_t>(bytes_[sent_]));
        return {one.outcome, one.went() ? 1 : 0, one.reason};
    }
    // Example: with 100000 bytes, sent_ at 50000 and the slice begun at 10000, the count is
    // min(16384, 50000, 65536 - 40000) = 16384. The third term keeps a slice within
    // kMaxSliceBytes.
    const qsizetype count = std::min({kMaxBlock, bytes_.size() - sent_, kMaxSliceBytes - (sent_ - sliceStart)});
    PutBlockResult result = blockExchange_(bytes_.constData() + sent_, count);
    // The board cannot have more than it was offered.
    result.taken = std::clamp<qsizetype>(result.taken, 0, count);
    // A board that took nothing has no room: offered again later, not at once.
    if (result.outcome == PutOutcome::Sent && result.taken == 0)
        result.outcome = PutOutcome::DownloadFull;
    return result;
}

void ByteSender::runSlice()
{
    // The bytes from sliceStart to sent_ are what this slice reports, whichever way it ends.
    const qsizetype sliceStart = sent_;
    QElapsedTimer slice;
    slice.start();
    while (running_ && sent_ < bytes_.size()) {
        const PutBlockResult result = offer(sliceStart);
        // Whatever became of the exchange, the board has these.
        sent_ += result.taken;
        switch (result.outcome) {
        case PutOutcome::Sent:
            fullSince_.invalidate();
            break;
        case PutOutcome::SentCloseFailed:
            // The board has these bytes: they count, but the link is in doubt.
            stopReason_ = result.reason;
            return finish(End::Failed, sliceStart);
        case PutOutcome::NotSent:
            stopReason_ = result.reason;
            return finish(End::Failed, sliceStart);
        case PutOutcome::DownloadFull:
            // A board that took some bytes before filling has just made room, so its wait starts
            // afresh. A board that still takes nothing keeps the time of its first refusal.
            if (result.taken > 0 || !fullSince_.isValid())
                fullSince_.start();
            // Example: with 10000 ms and a retry every 5 ms, about 2000 offers in a row that take
            // nothing end the send StayedFull.
            if (fullSince_.elapsed() >= giveUpAfter_.count()) {
                stopReason_ = result.reason;
                return finish(End::StayedFull, sliceStart);
            }
            reportSlice(sliceStart);
            // The slice ends here instead of offering again at once to a full board.
            next_.start(kRetryAfter);
            return;
        }
        // Example: at 16384 bytes a block, the fourth block brings the slice to 65536 and ends it,
        // even inside 5 ms.
        if (slice.elapsed() >= kSlice.count() || sent_ - sliceStart >= kMaxSliceBytes)
            break;
    }
    // The send is done only when every byte went. Otherwise the rest waits a turn with delay 0, so
    // events run between slices.
    if (sent_ == bytes_.size())
        return finish(End::Done, sliceStart);
    reportSlice(sliceStart);
    next_.start(0);
}

void ByteSender::finish(End end, qsizetype sliceStart)
{
    next_.stop();
    running_ = false;
    fullSince_.invalidate();
    // The slice's bytes go out before finished(), so a listener that tears down on finished() has
    // already shown them.
    reportSlice(sliceStart);
    emit finished(end);
}

void ByteSender::reportSlice(qsizetype sliceStart)
{
    if (sent_ > sliceStart)
        emit bytesSent(bytes_.sliced(sliceStart, sent_ - sliceStart));
    emit progress();
}
