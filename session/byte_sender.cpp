#include "session/byte_sender.h"

ByteSender::ByteSender(Exchange exchange, QObject *parent)
    : QObject(parent)
    , exchange_(std::move(exchange))
{
    next_.setSingleShot(true);
    connect(&next_, &QTimer::timeout, this, &ByteSender::runSlice);
}

void ByteSender::start(const QByteArray &bytes)
{
    if (running_)
        return;
    bytes_ = bytes;
    sent_ = 0;
    running_ = true;
    stopReason_.clear();
    fullSince_.invalidate();
    started_.start();
    next_.start(0);
}

void ByteSender::cancel()
{
    if (running_)
        finish(End::Cancelled, sent_);
}

double ByteSender::bytesPerSecond() const
{
    const qint64 ns = started_.isValid() ? started_.nsecsElapsed() : 0;
    return sent_ > 0 && ns > 0 ? double(sent_) * 1e9 / double(ns) : 0.0;
}

qint64 ByteSender::millisecondsLeft() const
{
    const double rate = bytesPerSecond();
    return rate > 0 ? qint64(double(bytes_.size() - sent_) * 1000.0 / rate) : -1;
}

void ByteSender::runSlice()
{
    const qsizetype sliceStart = sent_;
    QElapsedTimer slice;
    slice.start();
    while (running_ && sent_ < bytes_.size()) {
        const PutResult result = exchange_(static_cast<std::uint8_t>(bytes_[sent_]));
        switch (result.outcome) {
        case PutOutcome::Sent:
            ++sent_;
            fullSince_.invalidate();
            break;
        case PutOutcome::SentCloseFailed:
            // The board has this byte: it counts, but the link is in doubt.
            ++sent_;
            stopReason_ = result.reason;
            return finish(End::Failed, sliceStart);
        case PutOutcome::NotSent:
            stopReason_ = result.reason;
            return finish(End::Failed, sliceStart);
        case PutOutcome::DownloadFull:
            if (!fullSince_.isValid())
                fullSince_.start();
            if (fullSince_.elapsed() >= giveUpAfter_.count()) {
                stopReason_ = result.reason;
                return finish(End::StayedFull, sliceStart);
            }
            reportSlice(sliceStart);
            next_.start(kRetryAfter);
            return;
        }
        if (slice.elapsed() >= kSlice.count())
            break;
    }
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
    reportSlice(sliceStart);
    emit finished(end);
}

void ByteSender::reportSlice(qsizetype sliceStart)
{
    if (sent_ > sliceStart)
        emit bytesSent(bytes_.sliced(sliceStart, sent_ - sliceStart));
    emit progress();
}
