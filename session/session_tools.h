// The panes' session actions: Save As, recording the session, sending a file
// or the clipboard. They know the window only through SessionPort; the work
// itself is done by PaneSaving, SessionRecorder and ByteSender.
#ifndef TALVOREN_SESSION_TOOLS_H
#define TALVOREN_SESSION_TOOLS_H

#include "session/session_port.h"
#include "session/byte_sender.h"
#include "session/session_dialogs.h"
#include "session/transfer_session.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

class QAction;
class QLabel;
class RuleEngine;
class RuleViews;
struct Rule;
class SendProgress;
class TransferProgress;
class SessionRecorder;
class TerminalPane;

class SessionTools : public QObject
{
    Q_OBJECT

public:
    explicit SessionTools(const SessionPort &port);

    bool isSending() const;
    // Stops a running send; `why`, if given, is told to the user.
    void cancelSend(const QString &why);
    // Stops the recording, keeping all it was given.
    void stopRecording();
    // Sends `bytes` as a file is sent; `leftOut` counts the characters that had
    // no byte. The progress shows once the send has run `showProgressAfter`, at
    // once by default. False, and nothing sent, while another send runs.
    bool startSend(const QByteArray &bytes, const QString &what, qsizetype leftOut,
                   std::chrono::milliseconds showProgressAfter = std::chrono::milliseconds(0));
    // The one sender of the window, for tools that send through startSend().
    const ByteSender *sender() const { return sender_; }
    // A started send's first slice goes now rather than with the next turn.
    void sendStartedNow();
    // The rules that watch the crossing bytes; they send through startSend().
    RuleEngine *rules() const { return rules_; }
    RuleViews *ruleViews() const { return ruleViews_; }
    bool isRecording() const;

    // A file transfer or a program on the board (TransferSession), callable
    // without dialogs; its progress shows at once. False, with the reason, while
    // a send or another transfer runs or when it cannot start.
    bool startTransfer(const TransferSession::Job &job, QString *problem);
    bool isTransferring() const;
    // Asks the running transfer to stop as its Cancel does.
    void cancelTransfer();
    const TransferSession *transfer() const { return transfer_; }

public slots:
    // Bytes crossed the data register together, at `at`.
    void bytesCrossed(DataDirection direction, const QByteArray &bytes, CrossedAt at);
    // A poll's bytes are in the panes and its channel is closed: the rules look
    // at them and answer before the poll returns to the event loop.
    void receivedShown();

private:
    void addSessionActions(TerminalPane *pane);
    // Record or Stop Recording; Send File and Send Clipboard off while a send runs.
    void updateActions();
    void savePane(TerminalPane *pane);
    void startRecording();
    void recorder_Failed(const QString &reason);
    void sendFile();
    void sendClipboard();
    void sender_BytesSent(const QByteArray &bytes);
    void sender_Finished(ByteSender::End end);
    void transfer_Finished(TransferSession::End end, const QString &text);
    // What a rule does to the recording.
    void ruleRecords(const Rule &rule);
    // What a rule's transfer action starts: a send of its file.
    void ruleTransfers(const Rule &rule);

    SessionPort port_;
    std::vector<QAction *> actions_; // of every pane
    SessionRecorder *recorder_ = nullptr;
    ByteSender *sender_ = nullptr;
    SendProgress *sendProgress_ = nullptr;
    TransferSession *transfer_ = nullptr;
    TransferProgress *transferProgress_ = nullptr;
    RuleEngine *rules_ = nullptr;
    RuleViews *ruleViews_ = nullptr;
    QLabel *lblRecording = nullptr;
    // What the running send is, and how many characters it had to leave out.
    QString sendWhat_;
    qsizetype sendLeftOut_ = 0;
    QString sendCancelledBecause_;
    QElapsedTimer sendStarted_;
    std::chrono::milliseconds showProgressAfter_{0};
    // The file dialogs; tests answer in their place.
    SessionDialogs::AskForFile askForFile_ = SessionDialogs::askForFile;

    friend class TestSessionTools;
    friend class TestTransfers;
    friend class BenchTransfer;
    friend class TestSessionInWindow;
    friend class FaultCampaign;
    friend class BenchSend;
};

#endif
