// Fetching every byte the board says is waiting, within one channel: open, then
// status and data reads for as long as a byte waits (or the library's block read,
// which does the same in one call), then close. What one read brings is told as
// one block as it crosses; the tick's report names the last byte.
#include "link/optional_entries.h"
#include "link/report_format.h"
#include "link/status_texts.h"
#include "window/form1.h"

#include <QComboBox>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>

namespace {

// What one block read may store. Big enough that a call's overhead vanishes,
// small enough that a slow board still sees the deadline between calls.
constexpr qsizetype kBlock = 4096;

// What is left of the poll's time, for the library's wait for the board.
int32_t microsecondsUntil(std::chrono::steady_clock::time_point deadline)
{
    using std::chrono::microseconds;
    const auto left = std::chrono::duration_cast<microseconds>(deadline - std::chrono::steady_clock::now()).count();
    return static_cast<int32_t>(std::clamp<microseconds::rep>(left, 0, std::numeric_limits<int32_t>::max()));
}

} // namespace

bool Form1::ComGetRegs(QByteArray &received, bool fBtn, qsizetype cbMax, Deadline deadline, QString *pFailure)
{
    const auto failed = [pFailure](const QString &why) {
        if (pFailure)
            *pFailure = why;
        return false;
    };
    const QorHandle hif = ComOpen(fBtn);
    if (!hif)
        return failed(cboConnection->currentIndex() <= 0 ? QString(StatusText::NotConnected)
                                                         : QString(StatusText::ConnectionError));

    cbMax = std::max<qsizetype>(cbMax, 1);
    int32_t err = 0;
    const qsizetype start = received.size();
    const auto take = [this, &received](qsizetype from) {
        if (from < received.size())
            emit bytesCrossed(DataDirection::Received, received.sliced(from), std::chrono::system_clock::now());
    };
    const auto full = [&] { return received.size() - start >= cbMax || Deadline::clock::now() >= deadline; };

    if (const QorGetRegsWithinFunction getRegs = OptionalEntries::getRegs()) {
        for (;;) {
            const qsizetype at = received.size();
            const qsizetype want = std::min(kBlock, cbMax - (at - start));
            received.resize(at + want);
            int32_t count = 0;
            // The board's reply waits within the poll's time too: a board slow to
            // answer fails this poll rather than hold the window.
            const int32_t ok = getRegs(hif, QOR_REG_DATA, reinterpret_cast<std::uint8_t *>(received.data() + at),
                                       static_cast<int32_t>(want), &count, microsecondsUntil(deadline), &err,
                                       nullptr);
            // A count beyond what was asked for cannot be true; none of it is trusted.
            if (count < 0 || count > want)
                count = 0;
            received.resize(at + count);
            // Bytes stored before a failure have left the board: they are ours to show.
            take(at);
            if (!ok) {
                ComFail(hif, StatusText::DataTransferError);
                return failed(StatusText::DataTransferError);
            }
            if (count < want || full())
                break;
        }
    } else {
        for (;;) {
            std::uint8_t bStatus = 0;
            if (!QorGetReg(hif, QOR_REG_STATUS, &bStatus, &err, nullptr)) {
                ComFail(hif, StatusText::DataTransferError);
                return failed(StatusText::DataTransferError);
            }
            if (bStatus & QOR_STATUS_UPLOAD_EMPTY)
                break;
            std::uint8_t bData = 0;
            if (!QorGetReg(hif, QOR_REG_DATA, &bData, &err, nullptr)) {
                ComFail(hif, StatusText::DataTransferError);
                return failed(StatusText::DataTransferError);
            }
            received.append(static_cast<char>(bData));
            take(received.size() - 1);
            if (full())
                break;
        }
    }

    if (received.size() == start) {
        // An empty board is no failure, but a channel that does not close is.
        ComFail(hif, fBtn ? QString(StatusText::UploadEmpty) : QString());
        return true;
    }
    if (!ComClose(hif))
        return failed(StatusText::ConnectionError);
    Error(ReportFormat::byteReport(StatusText::ReceivedPrefix, static_cast<std::uint8_t>(received.back())));
    return true;
}
