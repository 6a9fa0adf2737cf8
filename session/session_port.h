// The one door between the window and the session tools: what a tool may ask
// of the window, and what the window tells it back. Form1 fills it in once;
// tests fill it with lambdas and bare panes.
#ifndef TALVOREN_SESSION_PORT_H
#define TALVOREN_SESSION_PORT_H

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>

class QStatusBar;
class QWidget;
class TerminalPane;

enum class DataDirection { Sent, Received };

// When bytes crossed the data register: read once for all that crossed together.
using CrossedAt = std::chrono::system_clock::time_point;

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

// The outcome of offering a run of bytes to the board in one exchange. Sent:
// `taken` (at least one) went and the channel closed; fewer than offered means
// the board filled or the library's time ran out, and the rest is the caller's.
// DownloadFull: the board took none. NotSent and SentCloseFailed as for a byte,
// with `taken` telling how many the board has all the same.
struct PutBlockResult
{
    PutOutcome outcome = PutOutcome::NotSent;
    qsizetype taken = 0;
    QString reason;
};

// The outcome of reading every byte the board has waiting, now. Not ok when the
// channel could not be had or an exchange failed; `reason` then tells which.
struct ReadResult
{
    bool ok = true;
    QString reason;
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
    // Offers up to `count` bytes in one exchange (the library's block write), or
    // is null where the library has none: then sends go byte by byte.
    std::function<PutBlockResult(const char *bytes, qsizetype count)> putBytes;
    // Shows bytes that went to the board, or came from it, in the panes that show
    // that direction; the window decides which.
    std::function<void(const QByteArray &)> showSent;
    std::function<void(const QByteArray &)> showReceived;
    // Reads every byte the board has waiting now, within a short bound, whatever
    // the poll's choices: shown, recorded and told as crossed as a poll's bytes.
    // May be null: then only the poll reads.
    std::function<ReadResult()> readWaiting;
};

#endif
