// The context-menu actions on the panes: Save As, recording the session, and
// where a send starts. This only wires PaneSaving, SessionRecorder and
// ByteSender to the window.
#include "session/session_tools.h"
#include "session/pane_saving.h"
#include "session/rule_engine.h"
#include "session/rule_views.h"
#include "session/send_progress.h"
#include "session/session_recorder.h"
#include "pane/terminal_pane.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QStatusBar>

using SessionDialogs::FileQuestion;

// The object is parented to the window, and the recorder, sender, transfer, rule engine and rule
// views are parented to it, so all of them go with the window. Each lambda captures this and reads
// port_ only when it is called.
SessionTools::SessionTools(const SessionPort &port)
    : QObject(port.window)
    , port_(port)
{
    setObjectName(QStringLiteral("sessionTools"));
    recorder_ = new SessionRecorder(this);
    recorder_->setObjectName(QStringLiteral("recorder"));
    ByteSender::BlockExchange putBytes;
    // A block writer is only handed on when the port offers one; otherwise the sender gets an
    // empty BlockExchange.
    if (port_.putBytes)
        putBytes = [this](const char *bytes, qsizetype count) { return port_.putBytes(bytes, count); };
    sender_ = new ByteSender(
        [this](std::uint8_t bData) {
            return port_.putByte(bData);
        },
        std::move(putBytes), this);
    sender_->setObjectName(QStringLiteral("sender"));

    // Beside the status line, whose texts stay as they are.
    lblRecording = new QLabel(tr("REC"));
    lblRecording->setObjectName(QStringLiteral("lblRecording"));
    lblRecording->setStyleSheet(QStringLiteral("QLabel { color: white; background: #c62828; font-weight: bold; padding: 0 4px; }"));
    lblRecording->setAccessibleName(tr("Recording"));
    lblRecording->hide();
    // A permanent widget sits at the right of the status bar, where temporary messages do not
    // cover it.
    port_.statusStrip->addPermanentWidget(lblRecording);

    connect(recorder_, &SessionRecorder::failed, this, &SessionTools::recorder_Failed);
    connect(sender_, &ByteSender::bytesSent, this, &SessionTools::sender_BytesSent);
    // The progress shows once it is visible or the send has run showProgressAfter_. With 500 ms, a
    // report at 200 ms is skipped and one at 600 ms shows it; after that it is visible, so every
    // report updates it.
    connect(sender_, &ByteSender::progress, this, [this] {
        if (sendProgress_ && (sendProgress_->isVisible() || sendStarted_.elapsed() >= showProgressAfter_.count()))
            sendProgress_->showProgress(*sender_);
    });
    connect(sender_, &ByteSender::finished, this, &SessionTools::sender_Finished);
    TransferSession::Link link;
    link.putByte = [this](std::uint8_t bData) { return port_.putByte(bData); };
    if (port_.putBytes)
        link.putBytes = [this](const char *bytes, qsizetype count) { return port_.putBytes(bytes, count); };
    if (port_.readWaiting)
        link.readWaiting = [this] { return port_.readWaiting(); };
    link.showSent = [this](const QByteArray &bytes) { port_.showSent(bytes); };
    transfer_ = new TransferSession(std::move(link), this);
    transfer_->setObjectName(QStringLiteral("transfer"));
    connect(transfer_, &TransferSession::finished, this, &SessionTools::transfer_Finished);
    rules_ = new RuleEngine(this, port_.statusStrip, QStringLiteral("rules"), this);
    ruleViews_ = new RuleViews(port_, rules_, this);
    // One match can change the recording and start a transfer, in that order.
    connect(rules_, &RuleEngine::matched, this, [this](const Rule &rule) {
        ruleRecords(rule);
        ruleTransfers(rule);
    });
    // Each of the three panes gets the same five actions, so actions_ holds fifteen.
    for (TerminalPane *pane : {port_.txtTerm, port_.txtOut, port_.txtIn})
        addSessionActions(pane);
}

bool SessionTools::isSending() const
{
    return sender_->isRunning();
}

void SessionTools::bytesCrossed(DataDirection direction, const QByteArray &bytes, CrossedAt at)
{
    // Recorded first, so every byte reaches the recording even while a transfer runs. During a
    // transfer, only received bytes go to the child, and the rules see nothing.
    recorder_->record(direction, bytes, at);
    // A transfer's bytes are the child's: a rule's answer would break into its protocol.
    if (transfer_->isRunning()) {
        if (direction == DataDirection::Received)
            transfer_->boardBytes(bytes);
        return;
    }
    rules_->bytesCrossed(direction, bytes);
}

void SessionTools::receivedShown()
{
    rules_->lookNow();
}

void SessionTools::sendStartedNow()
{
    sender_->sendNow();
}

void SessionTools::addSessionActions(TerminalPane *pane)
{
    // The pane owns each action. The connection uses this as its context, so it goes away with
    // SessionTools.
    const auto add = [this, pane](const QString &text, QLatin1String name, auto slot) {
        auto *action = new QAction(text, pane);
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, slot);
        pane->addAction(action);
        actions_.push_back(action);
    };
    add(tr("Save As..."), PaneActions::SaveAs, [this, pane] { savePane(pane); });
    add(tr("Record to File..."), PaneActions::Record, [this] { startRecording(); });
    add(tr("Stop Recording"), PaneActions::StopRecording, [this] { stopRecording(); });
    // Every pane sends what is typed into it, the receive pane too; so each can send.
    add(tr("Send File..."), PaneActions::SendFile, [this] { sendFile(); });
    add(tr("Send Clipboard"), PaneActions::SendClipboard, [this] { sendClipboard(); });
    // The states are worked out again each time any pane's menu opens, so they match the moment.
    connect(pane->contextMenu(), &QMenu::aboutToShow, this, &SessionTools::updateActions);
}

void SessionTools::updateActions()
{
    const bool recording = recorder_->isRecording();
    // Sending is blocked by a send or a transfer alike.
    const bool idle = !sender_->isRunning() && !transfer_->isRunning();
    // Asked, not fetched: another program's text may be large, and a menu only needs to know.
    const QMimeData *held = QGuiApplication::clipboard()->mimeData();
    const bool text = held && held->hasText();
    for (QAction *action : actions_) {
        const QString name = action->objectName();
        // Record and Stop Recording swap visibility, the two send actions are enabled or disabled,
        // and Save As is never changed.
        if (name == PaneActions::Record)
            action->setVisible(!recording);
        else if (name == PaneActions::StopRecording)
            action->setVisible(recording);
        else if (name == PaneActions::SendFile)
            action->setEnabled(idle);
        else if (name == PaneActions::SendClipboard)
            action->setEnabled(idle && text);
    }
}

void SessionTools::savePane(TerminalPane *pane)
{
    const FileQuestion question{FileQuestion::Mode::Save, tr("Save %1 As").arg(pane->accessibleName()),
                                {tr("Bytes as they are (*)"), tr("Hex dump (*.txt)")}};
    askForFile_(port_.window, question, [this, pane](const QString &path, int filter) {
        // Saved over, the recording's file would be replaced and what it holds lost.
        if (recorder_->isRecordingTo(path)) {
            SessionDialogs::tell(port_.window, QMessageBox::Warning, tr("Save As"),
                                 tr("Could not save %1: the session is being recorded to it. Stop the recording "
                                    "first, or choose another file.").arg(path));
            return;
        }
        // What the pane holds when the file is chosen, bytes that came meanwhile included.
        const auto format = filter == 1 ? PaneSaving::Format::HexDump : PaneSaving::Format::Bytes;
        QString error;
        if (!PaneSaving::save(path, PaneSaving::contents(pane->text(), format), &error))
            SessionDialogs::tell(port_.window, QMessageBox::Warning, tr("Save As"),
                                 tr("Could not save %1: %2").arg(path, error));
    });
}

void SessionTools::startRecording()
{
    const FileQuestion question{FileQuestion::Mode::Save, tr("Record to File"),
                                {tr("Received bytes, raw (*)"),
                                 tr("One line a byte: time, direction, hex, character (*.txt)")}};
    askForFile_(port_.window, question, [this](const QString &path, int filter) {
        // Filter 1 is the timeline; any other index records the received bytes raw.
        const auto format = filter == 1 ? SessionRecorder::Format::Timeline : SessionRecorder::Format::ReceivedRaw;
        if (!recorder_->start(path, format)) {
            // start() ends any earlier recording before it tries the new file, so the label goes
            // even when one was running.
            lblRecording->hide();
            SessionDialogs::tell(port_.window, QMessageBox::Warning, tr("Record to File"),
                                 tr("Could not record to %1: %2").arg(path, recorder_->errorString()));
            return;
        }
        lblRecording->setToolTip(tr("Recording to %1").arg(path));
        lblRecording->show();
    });
}

void SessionTools::stopRecording()
{
    // The result is not checked here: a failed last write has already raised failed(), and
    // recorder_Failed tells the user.
    recorder_->stop();
    lblRecording->hide();
}

bool SessionTools::isRecording() const
{
    return recorder_->isRecording();
}

void SessionTools::ruleRecords(const Rule &rule)
{
    // A rule only stops a running recording and only starts one when none runs, so it never
    // replaces the user's. For example, "boot.TXT" gets the timeline, because the match ignores
    // case.
    if (rule.recording == Rule::Recording::Stop && recorder_->isRecording()) {
        stopRecording();
    } else if (rule.recording == Rule::Recording::Start && !recorder_->isRecording()) {
        // As Record to File's two kinds: a .txt file takes the timeline.
        const auto format = rule.recordFile.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive)
                                ? SessionRecorder::Format::Timeline
                                : SessionRecorder::Format::ReceivedRaw;
        // Told beside the status line, not in a box: a rule may go off often.
        if (!recorder_->start(rule.recordFile, format)) {
            rules_->tell(tr("Rules: %1 could not record to %2: %3")
                             .arg(rule.title(), rule.recordFile, recorder_->errorString()));
            return;
        }
        lblRecording->setToolTip(tr("Recording to %1").arg(rule.recordFile));
        lblRecording->show();
    }
}

void SessionTools::ruleTransfers(const Rule &rule)
{
    if (rule.transfer == Rule::Transfer::None)
        return;
    // Any transfer kind that is neither None, Xmodem nor Ymodem starts Zmodem.
    const auto kind = rule.transfer == Rule::Transfer::Xmodem   ? TransferSession::Kind::Xmodem
                      : rule.transfer == Rule::Transfer::Ymodem ? TransferSession::Kind::Ymodem
                                                                : TransferSession::Kind::Zmodem;
    QString problem;
    // Told beside the status line, as a rule's other troubles: no box breaks into a boot.
    if (!startTransfer({kind, TransferSession::Direction::Send, rule.transferFile, {}}, &problem))
        rules_->tell(tr("Rules: %1 could not start its transfer: %2").arg(rule.title(), problem));
}

void SessionTools::recorder_Failed(const QString &reason)
{
    // The recorder has already ended the recording; only the label and the message remain.
    lblRecording->hide();
    SessionDialogs::tell(port_.window, QMessageBox::Warning, tr("Recording stopped"),
                         tr("%1\nThe terminal goes on without recording.").arg(reason));
}
