// The one door between the window and the session tools: what a tool may ask
// of the window, and what the window tells it back. Form1 fills it in once;
// tests fill it with lambdas and bare panes.
#ifndef TALVOREN_SESSION_PORT_H
#define TALVOREN_SESSION_PORT_H

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

class QStatusBar;
class QWidget;
class TerminalPane;

enum class DataDirection { Sent, Received };

// The outcome of sending one byte the way a typed byte goes.
enum class PutOutcome {
    NotSent,         // no connection, open refused or a transfer error
    DownloadFull,    // the board has not taken the byte before; nothing was sent
    Sent,
    SentCloseFailed, // the board has the byte, but the channel did not close
};

struct PutResult
{
    PutOutcome outcome = PutOutcome::NotSent;
    // Why it was not plainly sent, as the status line told it; empty when it was.
    QString reason;

    // A byte that reached the register counts as sent however the close went.
    bool went() const { return outcome == PutOutcome::Sent || outcome == PutOutcome::SentCloseFailed; }
};

struct SessionPort
{
    QWidget *window = nullptr; // owns the tools, their dialogs and boxes
    TerminalPane *txtTerm = nullptr;
    TerminalPane *txtOut = nullptr;
    TerminalPane *txtIn = nullptr;
    QStatusBar *statusStrip = nullptr; // where marks go beside the status line
    // Sends one byte as a typed byte goes, and tells how that went.
    std::function<PutResult(std::uint8_t)> putByte;
    // Shows bytes that went to the board, or came from it, in the panes that show
    // that direction; the window decides which.
    std::function<void(const QByteArray &)> showSent;
    std::function<void(const QByteArray &)> showReceived;
};

#endif
