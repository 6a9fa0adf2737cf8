/*
 * Reads received bytes from the board, one per timer tick or button press, and shows them in the
 * panes. With fetch-all on, GetAllRegs does the reading instead.
 */
#include "session/fetch_all_choice.h"
#include "session/session_tools.h"
#include "window/form1.h"
#include "window/interval_box.h"
#include "pane/terminal_pane.h"

#include <QComboBox>
#include <QTimer>

void Form1::GetReg(bool fBtn)
{
    if (fetchAll->isOn()) {
        GetAllRegs(fBtn);
        return;
    }
    std::uint8_t bData = 0;
    const bool took = ComGetReg(&bData, fBtn);
    // A board that has a byte for every tick may well have more waiting.
    if (!fBtn)
        fetchAll->pollTook(took);
    // A poll that took no byte shows nothing.
    if (!took)
        return;
    showReceived(QByteArray(1, static_cast<char>(bData)));
    sessionTools->receivedShown();
}

void Form1::tmrPoll_Tick()
{
    // Ticks poll only while an entry past the first is chosen in the connection box.
    if (cboConnection->currentIndex() > 0)
        GetReg(false);
}

void Form1::btnPoll_Click()
{
    GetReg(true);
}

void Form1::numPoll_ValueChanged()
{
    const int interval = numPoll->value();
    // An interval of 0 stops polling. Any other value restarts the timer at that many
    // milliseconds.
    if (interval == 0) {
        tmrPoll->stop();
        return;
    }
    tmrPoll->setInterval(interval);
    tmrPoll->start();
}
