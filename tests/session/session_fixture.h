// What the session tests do, on the port's bare window or on the started window
// alike: take an action from a pane's context menu, and read the boxes it shows.
#ifndef TALVOREN_TESTS_SESSION_FIXTURE_H
#define TALVOREN_TESTS_SESSION_FIXTURE_H

#include "pane_menu.h"
#include "pane/terminal_pane.h"

#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QStringList>
#include <QTest>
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

// The window shows no box for an empty `expected`, else one box that says it; dismisses them.
inline void checkMessage(QWidget &window, const QString &expected)
{
    const QStringList messages = takeMessages(window);
    if (expected.isEmpty()) {
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join(QLatin1Char('\n'))));
    } else {
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages[0].contains(expected), qPrintable(messages[0]));
    }
}

} // namespace SessionFixture

#endif
