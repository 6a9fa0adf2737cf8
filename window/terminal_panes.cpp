#include "link/status_texts.h"
#include "window/display_mode.h"
#include "window/form1.h"
#include "session/session_tools.h"
#include "window/pane_texts.h"
#include "pane/terminal_pane.h"

#include <QComboBox>
#include <QSplitter>

void Form1::showSent(const QByteArray &bytes, const TerminalPane *enteredBy)
{
    // A pane that a key was typed into has entered the character itself, at its caret.
    const QString sent = QString::fromLatin1(bytes);
    if (enteredBy != txtTerm)
        txtTerm->appendText(sent, PaneDirection::Sent);
    if (enteredBy != txtOut)
        txtOut->appendText(sent);
}

void Form1::showReceived(const QByteArray &bytes)
{
    // A byte is the ISO 8859-1 character of that code, never part of a UTF-8 sequence.
    const QString received = QString::fromLatin1(bytes);
    txtTerm->appendText(received, PaneDirection::Received);
    txtIn->appendText(received);
}

QByteArray Form1::typedByte(const KeyPressEventArgs &e)
{
    return QByteArray(1, static_cast<char>(e.KeyChar));
}

bool Form1::sendTypedCharacter(KeyPressEventArgs &e)
{
    if (sessionTools->isTransferring()) {
        Error(StatusText::TransferRunning);
        return false;
    }
    if (sessionTools->isSending()) {
        Error(StatusText::SendRunning);
        return false;
    }
    if (e.KeyChar > 0xFF) {
        Error(StatusText::NoByteForCharacter);
        return false;
    }
    return ComPutReg(static_cast<std::uint8_t>(e.KeyChar));
}

void Form1::txtTerm_KeyPress(KeyPressEventArgs &e)
{
    if (!sendTypedCharacter(e)) {
        e.Handled = true;
        return;
    }
    showSent(typedByte(e), txtTerm);
}

void Form1::txtOut_KeyPress(KeyPressEventArgs &e)
{
    if (!sendTypedCharacter(e)) {
        e.Handled = true;
        return;
    }
    showSent(typedByte(e), txtOut);
}

void Form1::txtIn_KeyPress(KeyPressEventArgs &e)
{
    // What is typed here is sent, but the receive pane shows only what was received.
    e.Handled = true;
    if (!sendTypedCharacter(e))
        return;
    showSent(typedByte(e));
}

void Form1::cboDisplay_SelectedIndexChanged()
{
    // Collapsing a panel hides its pane; the splitter then gives the other one all
    // the room and brings the old sizes back when both show again.
    const auto showSplit = [this](bool upper, bool lower) {
        txtOut->setHidden(!upper);
        txtIn->setHidden(!lower);
        pnlSplit->show();
        txtTerm->hide();
    };
    if (cboDisplay->currentIndex() < 0)
        return;
    switch (DisplayMode(cboDisplay->currentIndex())) {
    case DisplayMode::Tx:
        showSplit(true, false);
        break;
    case DisplayMode::Rx:
        showSplit(false, true);
        break;
    case DisplayMode::TxRxInTwo:
        showSplit(true, true);
        break;
    case DisplayMode::TxRxInOne:
        pnlSplit->hide();
        txtTerm->show();
        break;
    }
}

void Form1::btnClear_Click()
{
    txtTerm->resetText(PaneText::Term);
    txtOut->resetText(PaneText::Out);
    txtIn->resetText(PaneText::In);
}
