/*
 * Holds the fetch-all flag, one checkable action per pane, and the life of the hint. After
 * construction the flag changes only in setOn(), which writes the setting, emits toggled and sets
 * every action. The actions' toggled signals lead back into setOn() with nothing left to change.
 * pollTook() counts polls in a row that took a byte. Once both kHintPolls and hintAfter_ are
 * reached, it puts a FetchAllHint on the receive pane. Choosing Fetch All or closing the hint
 * retires it for good through the kept setting.
 */
#include "session/fetch_all_choice.h"
#include "session/fetch_all_hint.h"
#include "pane/pane_actions.h"
#include "pane/settings_writes.h"
#include "pane/terminal_pane.h"

#include <QAction>
#include <QSettings>

FetchAllChoice::FetchAllChoice(const QList<TerminalPane *> &panes, TerminalPane *receivePane, QObject *parent)
    : QObject(parent)
    , on_(QSettings().value(kSettingsKey, false).toBool())
    , receivePane_(receivePane)
    , hintDone_(QSettings().value(kHintDoneKey, false).toBool())
{
    setObjectName(QStringLiteral("fetchAllChoice"));
    for (TerminalPane *pane : panes) {
        auto *action = new QAction(tr("Fetch All Waiting Bytes"), pane);
        action->setObjectName(PaneActions::FetchAll);
        action->setCheckable(true);
        action->setChecked(on_);
        // Every pane's action feeds the same slot, so a choice made in one pane's menu reaches all
        // the others.
        connect(action, &QAction::toggled, this, &FetchAllChoice::setOn);
        pane->addAction(action);
        actions_ << action;
    }
}

void FetchAllChoice::setOn(bool on)
{
    // Only a real change writes the setting and emits. The calls that come back from the actions
    // fall through to the loop, where setChecked on an action that already matches emits nothing.
    if (on != on_) {
        on_ = on;
        SettingsWrites::setValue(kSettingsKey, on);
        emit toggled(on);
        // Found in the menu: the hint has done its job.
        if (on && hint_)
            retireHint();
    }
    // The other panes' entries follow; each comes back here with nothing to change.
    for (QAction *action : std::as_const(actions_))
        action->setChecked(on);
}

void FetchAllChoice::pollTook(bool aByte)
{
    // Nothing is counted while fetching all, after the hint was retired, or while a hint exists.
    if (on_ || hintDone_ || hint_)
        return;
    if (!aByte) {
        pollsInARow_ = 0;
        return;
    }
    // The first poll of a run that takes a byte starts the clock. Example: at 20 polls a second,
    // the 20th poll comes near 1 s, under 2000 ms, so the hint waits until about the 40th.
    if (pollsInARow_++ == 0)
        runStarted_.start();
    if (pollsInARow_ >= kHintPolls && runStarted_.elapsed() >= hintAfter_.count())
        showHint();
}

bool FetchAllChoice::isHintShown() const
{
    return hint_ && hint_->isVisible();
}

void FetchAllChoice::showHint()
{
    hint_ = new FetchAllHint;
    connect(hint_, &FetchAllHint::fetchAllChosen, this, [this] { setOn(true); });
    connect(hint_, &FetchAllHint::closed, this, &FetchAllChoice::retireHint);
    receivePane_->addBottomBar(hint_);
    hint_->show();
}

void FetchAllChoice::retireHint()
{
    // hintDone_ is set and kept even when no bar exists, so neither pollTook() nor a later start
    // brings the hint back.
    hintDone_ = true;
    SettingsWrites::setValue(kHintDoneKey, true);
    if (hint_) {
        hint_->hide();
        hint_->deleteLater();
    }
}
