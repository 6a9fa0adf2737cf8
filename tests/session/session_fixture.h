// What the session tests do on a started window: take an action from a pane's
// context menu, and read the boxes it shows.
#ifndef TALVOREN_TESTS_SESSION_FIXTURE_H
#define TALVOREN_TESTS_SESSION_FIXTURE_H

#include "pane_menu.h"
#include "pane/terminal_pane.h"

#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QStringList>
#include <QWidget>

namespace SessionFixture {

using PaneMenu::trigger;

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
