// The Transfer submenu of the transmit and combined panes: sending and receiving
// files with XMODEM, YMODEM and ZMODEM, and Run Program on Board. It asks for
// the file, folder or command line and hands the job to SessionTools.
#ifndef TALVOREN_TRANSFER_TOOLS_H
#define TALVOREN_TRANSFER_TOOLS_H

#include "session/send_history.h"
#include "session/session_tools.h"

#include <QObject>

#include <functional>
#include <vector>

class QAction;
class TerminalPane;

class TransferTools : public QObject
{
    Q_OBJECT

public:
    TransferTools(const SessionPort &port, SessionTools *tools);

    // Run Program's question: called with the command line once one is given.
    using CommandAnswer = std::function<void(const QString &commandLine)>;
    using AskForCommand = std::function<void(QWidget *parent, const QStringList &history, const CommandAnswer &answer)>;
    static void askForCommand(QWidget *parent, const QStringList &history, const CommandAnswer &answer);

    const SendHistory &programHistory() const { return history_; }

private:
    void addActions(TerminalPane *pane);
    void updateActions();
    void sendFile(TransferSession::Kind kind);
    void receive(TransferSession::Kind kind);
    void runProgram();
    void start(const TransferSession::Job &job);

    SessionPort port_;
    SessionTools *tools_;
    SendHistory history_;
    std::vector<QAction *> actions_;
    // The questions; tests answer in their place.
    SessionDialogs::AskForFile askForFile_ = SessionDialogs::askForFile;
    AskForCommand askForCommand_ = askForCommand;

    friend class TestTransfers;
    friend class BenchTransfer;
    friend class FaultCampaign;
};

#endif
