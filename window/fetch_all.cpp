#include "window/fetch_all.h"
#include "app/settings_writes.h"
#include "window/form1.h"
#include "pane/terminal_pane.h"

#include <QAction>
#include <QMenu>
#include <QSettings>
#include <QTimer>

#include <algorithm>

std::chrono::microseconds FetchAll::fetchTime(int intervalMs)
{
    const std::chrono::microseconds share{std::max(intervalMs, 1) * 100 * kIntervalShareTenths};
    return std::min(share, kMaxFetchTime);
}

void Form1::InitializeFetchAll()
{
    fetchAllMaxBytes_ = FetchAll::kMaxBytes;
    fetchAll_ = QSettings().value(FetchAll::SettingsKey, false).toBool();
    for (TerminalPane *pane : {txtTerm, txtOut, txtIn}) {
        connect(pane, &TerminalPane::contextMenuAboutToShow, this, [this](QMenu *menu) {
            menu->addSeparator();
            QAction *action = menu->addAction(tr("Fetch All Waiting Bytes"));
            action->setObjectName(QStringLiteral("fetchAllWaitingBytes"));
            action->setCheckable(true);
            action->setChecked(fetchAll_);
            connect(action, &QAction::toggled, this, [this](bool on) {
                fetchAll_ = on;
                SettingsWrites::setValue(FetchAll::SettingsKey, on);
            });
        });
    }
}

void Form1::GetAllRegs(bool fBtn)
{
    const auto deadline = Deadline::clock::now() + FetchAll::fetchTime(tmrPoll->interval());
    QByteArray received;
    ComGetRegs(received, fBtn, fetchAllMaxBytes_, deadline);
    if (received.isEmpty())
        return;
    // One block per pane: the panes' cost goes with the bytes, not with the appends.
    const QString text = QString::fromLatin1(received);
    txtTerm->appendText(text, PaneDirection::Received);
    txtIn->appendText(text);
}
