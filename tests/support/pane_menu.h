// A pane's context menu as the user finds it: its actions' states as they are
// when it shows, and triggering one of them by name.
#ifndef TALVOREN_TESTS_PANE_MENU_H
#define TALVOREN_TESTS_PANE_MENU_H

#include "pane/terminal_pane.h"

#include <QAction>
#include <QMenu>

namespace PaneMenu {

// The menu, its actions' states refreshed as a right-click does.
inline QMenu *shown(TerminalPane *pane)
{
    QMenu *menu = pane->contextMenu();
    emit menu->aboutToShow();
    return menu;
}

// The pane's action `name` (its menu's or its submenus'), as the menu shows it;
// null if the menu does not show it now.
inline QAction *shownAction(TerminalPane *pane, const QString &name)
{
    shown(pane);
    QAction *action = pane->action(name);
    return action && action->isVisible() ? action : nullptr;
}

// Triggers `name` as a click in the menu would; false if it is not shown or off.
inline bool trigger(TerminalPane *pane, const QString &name)
{
    QAction *action = shownAction(pane, name);
    if (!action || !action->isEnabled())
        return false;
    action->trigger();
    return true;
}

} // namespace PaneMenu

#endif
