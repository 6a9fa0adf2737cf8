/*
 * Builds the hint bar: a stretching label, a Fetch All button and a close button in one row,
 * coloured with the palette's tooltip roles. It decides nothing itself. Each button's click is
 * passed on as fetchAllChosen() or closed(), and the owner acts on them.
 */
#include "session/fetch_all_hint.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

FetchAllHint::FetchAllHint(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("fetchAllHint"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    // Auto-fill with ToolTipBase paints the whole bar in the tooltip colour, which sets it apart
    // from the pane's own background.
    setBackgroundRole(QPalette::ToolTipBase);
    setForegroundRole(QPalette::ToolTipText);

    auto *text = new QLabel(tr("The board sends faster than one byte a poll."), this);
    text->setObjectName(QStringLiteral("fetchAllHintText"));
    // The label is given the same text role as the frame, so its text matches the tooltip
    // background.
    text->setForegroundRole(QPalette::ToolTipText);
    text->setToolTip(tr("Each poll takes one byte and more are waiting on the board. Fetching all waiting bytes "
                        "empties it on every poll; the choice is in the panes' context menu too."));
    // Short, to fit the window's designed width; the menu's entry has the whole name.
    auto *fetch = new QPushButton(tr("Fetch All"), this);
    fetch->setObjectName(QStringLiteral("fetchAllHintFetch"));
    fetch->setToolTip(tr("Fetch All Waiting Bytes"));
    auto *close = new QToolButton(this);
    close->setObjectName(QStringLiteral("fetchAllHintClose"));
    close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    // Auto-raise draws the close button flat until the pointer is over it.
    close->setAutoRaise(true);
    close->setToolTip(tr("Close; the hint does not come back"));
    // The button shows only an icon, so this name is what assistive tools read for it.
    close->setAccessibleName(tr("Close"));
    // Clicking the bar leaves the keyboard with the pane, which sends what is typed.
    for (QWidget *button : {static_cast<QWidget *>(fetch), static_cast<QWidget *>(close)})
        button->setFocusPolicy(Qt::NoFocus);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 2, 2, 2);
    // A stretch of 1 gives the label all spare width, which keeps both buttons at the right edge.
    row->addWidget(text, 1);
    row->addWidget(fetch);
    row->addWidget(close);

    // Signal-to-signal connections. The bool that clicked carries is dropped, since these signals
    // take none.
    connect(fetch, &QPushButton::clicked, this, &FetchAllHint::fetchAllChosen);
    connect(close, &QToolButton::clicked, this, &FetchAllHint::closed);
}
