/*
 * Builds a Transfer submenu on the transmit pane and the combined pane, with one action for each
 * protocol and direction, plus Run Program on Board. Each action asks its question through a
 * replaceable function (askForFile_ or askForCommand_), builds a TransferSession::Job from the
 * answer and passes it to SessionTools::startTransfer. If that refuses, the reason is shown in a
 * warning box. Just before a pane's context menu opens, every action is enabled only when neither
 * a send nor a transfer is running.
 */
#include "session/transfer_tools.h"
#include "pane/pane_actions.h"
#include "pane/terminal_pane.h"

#include <QAction>
#include <QInputDialog>
#include <QMenu>

using SessionDialogs::FileQuestion;
using Kind = TransferSession::Kind;
using Direction = TransferSession::Direction;

// Parented to `tools`, so Qt deletes this object together with the SessionTools that owns it.
TransferTools::TransferTools(const SessionPort &port, SessionTools *tools)
    : QObject(tools)
    , port_(port)
    , tools_(tools)
    , history_(QStringLiteral("transfer/programs"))
{
    setObjectName(QStringLiteral("transferTools"));
    // The panes that show what is sent; the receive pane shows only what came.
    for (TerminalPane *pane : {port_.txtTerm, port_.txtOut})
        addActions(pane);
}

void TransferTools::addActions(TerminalPane *pane)
{
    // The submenu is parented to the pane, so it is deleted with that pane; the menu and its menu
    // action carry the same object name.
    auto *menu = new QMenu(tr("Transfer"), pane);
    menu->setObjectName(PaneActions::TransferMenu);
    menu->menuAction()->setObjectName(PaneActions::TransferMenu);
    pane->addAction(menu->menuAction());
    // `slot` is a generic parameter because each call below passes a different lambda type. Every
    // action goes into actions_, so updateActions can reach the actions of both panes.
    const auto add = [this, pane, menu](const QString &text, const QString &name, auto slot) {
        auto *action = new QAction(text, pane);
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, slot);
        // The pane knows it by name, the submenu shows it.
        pane->addAction(action);
        menu->addAction(action);
        actions_.push_back(action);
    };
    add(tr("Send File with XMODEM..."), PaneActions::SendXmodem, [this] { sendFile(Kind::Xmodem); });
    add(tr("Send File with YMODEM..."), PaneActions::SendYmodem, [this] { sendFile(Kind::Ymodem); });
    add(tr("Send File with ZMODEM..."), PaneActions::SendZmodem, [this] { sendFile(Kind::Zmodem); });
    menu->addSeparator();
    add(tr("Receive with XMODEM..."), PaneActions::ReceiveXmodem, [this] { receive(Kind::Xmodem); });
    add(tr("Receive with YMODEM..."), PaneActions::ReceiveYmodem, [this] { receive(Kind::Ymodem); });
    add(tr("Receive with ZMODEM..."), PaneActions::ReceiveZmodem, [this] { receive(Kind::Zmodem); });
    menu->addSeparator();
    add(tr("Run Program on Board..."), PaneActions::RunProgram, [this] { runProgram(); });
    // The enabled state is set again each time either pane's context menu is about to show, and it
    // covers the actions of both panes.
    connect(pane->contextMenu(), &QMenu::aboutToShow, this, &TransferTools::updateActions);
}

void TransferTools::updateActions()
{
    // startTransfer refuses a job of its own while a send runs; this only greys the entries out
    // first.
    const bool idle = !tools_->isSending() && !tools_->isTransferring();
    for (QAction *action : actions_)
        action->setEnabled(idle);
}

void TransferTools::sendFile(Kind kind)
{
    // Program jobs never come here, so any kind other than XMODEM or YMODEM is named ZMODEM.
    const QString caption = tr("Send File with %1").arg(kind == Kind::Xmodem   ? QStringLiteral("XMODEM")
                                                         : kind == Kind::Ymodem ? QStringLiteral("YMODEM")
                                                                                : QStringLiteral("ZMODEM"));
    // The answer's int argument is not used; the Job fields are, in order, kind, direction, path
    // and command line.
    askForFile_(port_.window, FileQuestion{FileQuestion::Mode::Open, caption, {tr("All files (*)")}},
                [this, kind](const QString &path, int) { start({kind, Direction::Send, path, {}}); });
}

// For YMODEM and ZMODEM, commandFor needs a folder, because the board names the files. For XMODEM
// it needs a file name that is not a folder.
void TransferTools::receive(Kind kind)
{
    // XMODEM carries no file name: the user names the file.
    const FileQuestion question = kind == Kind::Xmodem
        ? FileQuestion{FileQuestion::Mode::Save, tr("Receive with XMODEM into"), {tr("All files (*)")}}
        : FileQuestion{FileQuestion::Mode::Folder,
                       tr("Receive with %1 into folder").arg(kind == Kind::Ymodem ? QStringLiteral("YMODEM")
                                                                                  : QStringLiteral("ZMODEM")),
                       {}};
    askForFile_(port_.window, question,
                [this, kind](const QString &path, int) { start({kind, Direction::Receive, path, {}}); });
}

void TransferTools::runProgram()
{
    // prepend reverses the order in which entries() yields the entries, and the dialog pre-fills
    // its first item.
    QStringList history;
    for (const SendHistory::Entry &entry : history_.entries())
        history.prepend(entry.text);
    askForCommand_(port_.window, history, [this](const QString &commandLine) {
        // A blank line is kept out of the history but still started; commandFor then fails it with
        // "the command line is empty", and a warning reports that.
        if (!commandLine.trimmed().isEmpty())
            history_.add({commandLine, SendSyntax::Mode::Text});
        start({Kind::Program, Direction::Send, QString(), commandLine});
    });
}

void TransferTools::start(const TransferSession::Job &job)
{
    QString problem;
    // A refusal reads, for example, "Sending boot.img with YMODEM did not start: a transfer is
    // running."
    if (!tools_->startTransfer(job, &problem))
        SessionDialogs::tell(port_.window, QMessageBox::Warning, TransferSession::describe(job),
                             tr("%1 did not start: %2.").arg(TransferSession::describe(job), problem));
}

void TransferTools::askForCommand(QWidget *parent, const QStringList &history, const CommandAnswer &answer)
{
    // The dialog deletes itself when closed, and open() returns at once, so runProgram ends before
    // any answer arrives. textValueSelected fires only on acceptance; `answer` is captured by
    // value, and the connection ends with the dialog.
    auto *dialog = new QInputDialog(parent);
    dialog->setObjectName(QStringLiteral("runProgramDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(tr("Run Program on Board"));
    dialog->setLabelText(tr("Command line, run without a shell (for one: sh -c '...'); its standard input and "
                            "output are the board:"));
    dialog->setComboBoxEditable(true);
    dialog->setComboBoxItems(history);
    dialog->setTextValue(history.value(0));
    QObject::connect(dialog, &QInputDialog::textValueSelected, dialog,
                     [answer](const QString &text) { answer(text); });
    dialog->open();
}
