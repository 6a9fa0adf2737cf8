#include "window/fetch_all.h"
#include "window/form1.h"
#include "session/session_tools.h"
#include <QTimer>

#include <algorithm>

std::chrono::microseconds FetchAll::fetchTime(int intervalMs)
{
    const std::chrono::microseconds share{std::max(intervalMs, 1) * 100 * kIntervalShareTenths};
    return std::min(share, kMaxFetchTime);
}

void Form1::GetAllRegs(bool fBtn)
{
    const auto deadline = Deadline::clock::now() + FetchAll::fetchTime(tmrPoll->interval());
    QByteArray received;
    ComGetRegs(received, fBtn, fetchAllMaxBytes_, deadline);
    if (received.isEmpty())
        return;
    // One block per pane: the panes' cost goes with the bytes, not with the appends.
    showReceived(received);
    sessionTools->receivedShown();
}
