#include "link/status_texts.h"
#include "window/form1.h"
#include "session/session_tools.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <algorithm>
#include <cstring>

void Form1::ComEnum()
{
    Error();
    {
        // The rebuild itself is no selection; the test runs once position 0 is chosen.
        const QSignalBlocker quiet(cboConnection);
        cboConnection->clear();
        cboConnection->addItem(ConnectionEntry::NotConnected);
        cboConnection->addItem(ConnectionEntry::AutoDetect);
        cboConnection->setCurrentIndex(-1);
    }
    cboConnection->setCurrentIndex(0);

    int32_t err = 0;
    const int32_t n = ToskGetDevCount(&err);
    char szName[QOR_NAME_SIZE] = {};
    for (int32_t i = 0; i < std::min(n, kMaxListedDevices); ++i) {
        if (!ToskGetDevName(i, szName, &err))
            continue;
        // Read within the buffer even when the library left no zero in it; Latin-1
        // keeps every byte, so the name goes back to the library unchanged.
        const auto length = static_cast<qsizetype>(strnlen(szName, sizeof szName));
        cboConnection->addItem(QString::fromLatin1(szName, length));
    }

    if (n <= 0) {
        cboConnection->setCurrentIndex(1);
        return;
    }
    // Position d + 1: with a library that counts its default from 1 that is the
    // default device; past the end of the list, "Auto Detect" stands in for it.
    const qint64 d = std::max<qint64>(ToskGetDefaultDev(&err), 0);
    const qint64 position = d + 1;
    cboConnection->setCurrentIndex(position < cboConnection->count() ? static_cast<int>(position) : 1);
}

void Form1::btnRefresh_Click()
{
    sessionTools->cancelSend(tr("The connections were listed again."));
    ComEnum();
}

void Form1::cboConnection_SelectedIndexChanged()
{
    // No byte of a running send may go to another board.
    sessionTools->cancelSend(tr("The connection changed."));
    const QorHandle hif = ComOpen(true);
    if (!hif)
        return;
    Error(StatusText::Connected);
    ComClose(hif);
}
