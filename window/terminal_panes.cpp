#include "link/status_texts.h"
#include "window/form1.h"
#include "session/session_tools.h"
#include "window/pane_texts.h"
#include "pane/terminal_pane.h"

#include <QComboBox>
#include <QSplitter>

namespace {
QString oneCharacter(char32_t c)
{
    return QString::fromUcs4(&c, 1);
}
} // namespace

bool Form1::sendTypedCharacter(KeyPressEventArgs &e)
{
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
    txtOut->appendText(oneCharacter(e.KeyChar));
}

void Form1::txtOut_KeyPress(KeyPressEventArgs &e)
{
    if (!sendTypedCharacter(e)) {
        e.Handled = true;
        return;
    }
    txtTerm->appendText(oneCharacter(e.KeyChar), PaneDirection::Sent);
}

void Form1::txtIn_KeyPress(KeyPressEventArgs &e)
{
    // What is typed here is sent, but the receive pane shows only what was received.
    e.Handled = true;
    if (!sendTypedCharacter(e))
        return;
    txtTerm->appendText(oneCharacter(e.KeyChar), PaneDirection::Sent);
    txtOut->appendText(oneCharacter(e.KeyChar));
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
    switch (cboDisplay->currentIndex()) {
    case 0:
        showSplit(true, false);
        break;
    case 1:
        showSplit(false, true);
        break;
    case 2:
        showSplit(true, true);
        break;
    case 3:
        pnlSplit->hide();
        txtTerm->show();
        break;
    default:
        break;
    }
}

void Form1::btnClear_Click()
{
    txtTerm->resetText(PaneText::Term);
    txtOut->resetText(PaneText::Out);
    txtIn->resetText(PaneText::In);
}
