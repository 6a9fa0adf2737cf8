// The session tools on a port of lambdas and bare panes, with no window class
// and no device library: a plain widget holding the three panes as the window
// makes them, a status strip, and a scripted board behind putByte (and behind
// putBytes, for a library with the block write). The tools are built on it as
// the window attaches them.
#ifndef TALVOREN_TESTS_PORT_FIXTURE_H
#define TALVOREN_TESTS_PORT_FIXTURE_H

#include "session/fetch_all_choice.h"
#include "session/send_tools.h"
#include "session/session_port.h"
#include "session/session_tools.h"
#include "pane/terminal_pane.h"

#include <QByteArray>
#include <QStatusBar>
#include <QString>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdint>

namespace PortFixture {

inline const QString kStartTerm = QStringLiteral(" > ");
inline const QString kStartOut = QStringLiteral("TX > ");
inline const QString kStartIn = QStringLiteral("RX > ");

// The board behind putByte. It changes partway, as the library double's does:
// once it has taken this many bytes (-1: never) its download register reads
// full, its writes fail, or its channel fails to close after the byte went.
// "Full, then drains" is fullAfter set, then set back to -1.
struct ScriptedBoard
{
    QByteArray taken;
    qsizetype fullAfter = -1;
    qsizetype writeFailsAfter = -1;
    qsizetype closeFailsAfter = -1;
    // How many bytes each block write was offered, in turn.
    QList<qsizetype> blocksOffered;
    // A poll's channel is open: the board can take nothing meanwhile.
    bool polling = false;
    qsizetype takenWhilePolling = 0;
};

// Whether the port offers the library's block write; without it sends go byte by byte.
enum class BlockWrite { Missing, Offered };

class PortWindow
{
public:
    explicit PortWindow(BlockWrite blockWrite = BlockWrite::Missing)
        : txtTerm(new TerminalPane)
        , txtOut(new TerminalPane)
        , txtIn(new TerminalPane)
        , statusStrip(new QStatusBar)
    {
        window.setObjectName(QStringLiteral("portWindow"));
        txtTerm->setObjectName(QStringLiteral("txtTerm"));
        txtOut->setObjectName(QStringLiteral("txtOut"));
        txtIn->setObjectName(QStringLiteral("txtIn"));
        statusStrip->setObjectName(QStringLiteral("statusStrip"));
        auto *layout = new QVBoxLayout(&window);
        for (QWidget *part : {static_cast<QWidget *>(txtTerm), static_cast<QWidget *>(txtOut),
                              static_cast<QWidget *>(txtIn), static_cast<QWidget *>(statusStrip)})
            layout->addWidget(part);
        window.resize(600, 600);

        txtTerm->resetText(kStartTerm);
        txtOut->resetText(kStartOut);
        txtIn->resetText(kStartIn);
        txtIn->setReadOnly(true);
        txtTerm->setAccessibleName(QStringLiteral("Terminal"));
        txtOut->setAccessibleName(QStringLiteral("Transmit"));
        txtIn->setAccessibleName(QStringLiteral("Receive"));
        txtTerm->setTellsDirections(true);
        for (TerminalPane *pane : {txtTerm, txtOut, txtIn})
            QObject::connect(pane, &TerminalPane::KeyPress, pane, [this, pane](KeyPressEventArgs &e) { typed(pane, e); });

        SessionPort port;
        port.window = &window;
        port.txtTerm = txtTerm;
        port.txtOut = txtOut;
        port.txtIn = txtIn;
        port.statusStrip = statusStrip;
        port.putByte = [this](std::uint8_t byte) { return put(byte); };
        if (blockWrite == BlockWrite::Offered)
            port.putBytes = [this](const char *bytes, qsizetype count) { return putBlock(bytes, count); };
        port.showSent = [this](const QByteArray &bytes) { showSent(bytes); };
        port.showReceived = [this](const QByteArray &bytes) { showReceived(bytes); };
        tools = new SessionTools(port);
        sendTools = new SendTools(port, tools);
        fetchAll = new FetchAllChoice({txtTerm, txtOut, txtIn}, txtIn, tools);
    }
    PortWindow(const PortWindow &) = delete;
    PortWindow &operator=(const PortWindow &) = delete;

    // Shows the window as the user finds it.
    bool show()
    {
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }

    // One byte as a typed byte goes, with the outcome and the status line's text
    // for it that the window gives.
    PutResult put(std::uint8_t byte)
    {
        const auto reached = [this](qsizetype after) { return after >= 0 && board.taken.size() >= after; };
        if (reached(board.fullAfter))
            return {PutOutcome::DownloadFull, QStringLiteral("Download register is full")};
        if (reached(board.writeFailsAfter))
            return {PutOutcome::NotSent, QStringLiteral("Data transfer error")};
        board.taken += static_cast<char>(byte);
        board.takenWhilePolling += board.polling;
        cross(DataDirection::Sent, byte);
        if (reached(board.closeFailsAfter))
            return {PutOutcome::SentCloseFailed, QStringLiteral("Connection error")};
        return {PutOutcome::Sent, QString()};
    }

    // Bytes in one exchange, as the window's block write goes: taken while the
    // board has room, told as one crossing; the outcome and the status line's
    // text as for a byte.
    PutBlockResult putBlock(const char *bytes, qsizetype count)
    {
        board.blocksOffered << count;
        const auto reached = [this](qsizetype after) { return after >= 0 && board.taken.size() >= after; };
        PutBlockResult result;
        bool broke = false;
        for (; result.taken < count && !reached(board.fullAfter); ++result.taken) {
            if ((broke = reached(board.writeFailsAfter)))
                break;
            board.taken += bytes[result.taken];
            board.takenWhilePolling += board.polling;
        }
        if (result.taken > 0)
            cross(DataDirection::Sent, QByteArray(bytes, result.taken));
        if (broke)
            result.reason = QStringLiteral("Data transfer error");
        else if (result.taken == 0)
            result = {PutOutcome::DownloadFull, 0, QStringLiteral("Download register is full")};
        else if (reached(board.closeFailsAfter))
            result = {PutOutcome::SentCloseFailed, result.taken, QStringLiteral("Connection error")};
        else
            result.outcome = PutOutcome::Sent;
        return result;
    }

    // Where the window shows crossed bytes.
    void showSent(const QByteArray &bytes)
    {
        const QString sent = QString::fromLatin1(bytes);
        txtTerm->appendText(sent, PaneDirection::Sent);
        txtOut->appendText(sent);
    }
    void showReceived(const QByteArray &bytes)
    {
        const QString received = QString::fromLatin1(bytes);
        txtTerm->appendText(received, PaneDirection::Received);
        txtIn->appendText(received);
    }

    // Bytes crossed the data register together, as the window's bytesCrossed tells the recorder.
    void cross(DataDirection direction, const QByteArray &bytes)
    {
        tools->bytesCrossed(direction, bytes, std::chrono::system_clock::now());
    }
    void cross(DataDirection direction, std::uint8_t byte) { cross(direction, QByteArray(1, static_cast<char>(byte))); }

    // Bytes the board gave, one a poll, as the window fetches and shows them.
    void receive(const QByteArray &bytes)
    {
        for (const char b : bytes)
            poll({QByteArray(1, b)});
    }

    // One poll as the window's fetch of all waiting bytes goes: each block read
    // crosses while the channel is open, then the panes show them all and the
    // session is told. No turn of the event loop happens here.
    void poll(const QList<QByteArray> &reads)
    {
        board.polling = true;
        QByteArray fetched;
        for (const QByteArray &read : reads) {
            cross(DataDirection::Received, read);
            fetched += read;
        }
        board.polling = false;
        showReceived(fetched);
        tools->receivedShown();
    }

    bool sendDone() const
    {
        return QTest::qWaitFor([this] { return !tools->isSending(); }, 30000);
    }

    // Declared first: the tools' port reaches it until the window is gone.
    ScriptedBoard board;
    QWidget window;
    TerminalPane *txtTerm;
    TerminalPane *txtOut;
    TerminalPane *txtIn;
    QStatusBar *statusStrip;
    SessionTools *tools = nullptr;
    SendTools *sendTools = nullptr;
    FetchAllChoice *fetchAll = nullptr;

private:
    // A key typed into a pane, as the window takes it: nothing goes while a send
    // runs; the pane it was typed into enters it itself, and the receive pane
    // shows only what was received.
    void typed(TerminalPane *pane, KeyPressEventArgs &e)
    {
        if (tools->isSending() || e.KeyChar > 0xFF || !put(static_cast<std::uint8_t>(e.KeyChar)).went()) {
            e.Handled = true;
            return;
        }
        const QString typedText(QChar(char16_t(e.KeyChar)));
        if (pane != txtTerm)
            txtTerm->appendText(typedText, PaneDirection::Sent);
        if (pane != txtOut)
            txtOut->appendText(typedText);
        if (pane == txtIn)
            e.Handled = true;
    }
};

} // namespace PortFixture

#endif
