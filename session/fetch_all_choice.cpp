#include "session/fetch_all_choice.h"
#include "pane/pane_actions.h"
#include "pane/terminal_pane.h"

#include <QAction>
#include <QSettings>

FetchAllChoice::FetchAllChoice(const QList<TerminalPane *> &panes, QObject *parent)
    : QObject(parent)
    , on_(QSettings().value(kSettingsKey, false).toBool())
{
    setObjectName(QStringLiteral("fetchAllChoice"));
    for (TerminalPane *pane : panes) {
        auto *action = new QAction(tr("Fetch All Waiting Bytes"), pane);
        action->setObjectName(PaneActions::FetchAll);
        action->setCheckable(true);
        action->setChecked(on_);
        connect(action, &QAction::toggled, this, &FetchAllChoice::setOn);
        pane->addAction(action);
        actions_ << action;
    }
}

void FetchAllChoice::setOn(bool on)
{
    if (on != on_) {
        on_ = on;
        QSettings().setValue(kSettingsKey, on);
        emit toggled(on);
    }
    // The other panes' entries follow; each comes back here with nothing to change.
    for (QAction *action : std::as_const(actions_))
        action->setChecked(on);
}
