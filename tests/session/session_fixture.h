// What the session tests do on a started window: take an action from a pane's
// context menu, and read the boxes it shows.
#ifndef TALVOREN_TESTS_SESSION_FIXTURE_H
#define TALVOREN_TESTS_SESSION_FIXTURE_H

#include "pane/terminal_pane.h"

#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QStringList>
#include <QWidget>

namespace SessionFixture {

// Triggers `action` of the pane's context menu, or of its Quick Send menu;
// false if the menu has no such action or it is off.
inline bool trigger(TerminalPane *pane, const QString &action)
{
    QMenu menu;
    emit pane->contextMenuAboutToShow(&menu);
    auto *a = menu.findChild<QAction *>(action);
    if (!a) {
        if (auto *quick = menu.findChild<QMenu *>(QStringLiteral("menuQuickSend")))
            a = quick->findChild<QAction *>(action);
    }
    if (!a || !a->isEnabled())
        return false;
    a->trigger();
    return true;
}

// Texts of the boxes the window shows now; dismisses them.
inline QStringList takeMessages(QWidget &window)
{
    QStringList texts;
    for (QMessageBox *box : window.findChildren<QMessageBox *>(QStringLiteral("sessionMessage"))) {
        if (box->isVisible())
            texts << box->text();
        box->close();
    }
    return texts;
}

} // namespace SessionFixture

#endif
