#include "window/status_line_fit.h"

#include <QChildEvent>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QSizeGrip>
#include <QStatusBar>

#include <algorithm>

StatusLineFit::StatusLineFit(QStatusBar *strip, QLabel *label)
    : QObject(strip)
    , strip_(strip)
    , label_(label)
{
    strip_->installEventFilter(this);
    label_->installEventFilter(this);
    // The size grip shows only once the window does, and hides while it is maximized.
    if (auto *grip = strip_->findChild<QSizeGrip *>())
        grip->installEventFilter(this);
    fit();
}

bool StatusLineFit::eventFilter(QObject *watched, QEvent *event)
{
    // Sizes change with the strip's width, the size grip and the label's font,
    // never with its text.
    const QEvent::Type type = event->type();
    // A widget added beside the label later (a recording mark) takes room when it shows.
    if (watched == strip_ && type == QEvent::ChildAdded) {
        if (auto *child = qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child()); child && child != label_)
            child->installEventFilter(this);
    }
    if ((watched == strip_ && type == QEvent::Resize) || (watched == label_ && type == QEvent::FontChange)
        || (watched != strip_ && watched != label_ && (type == QEvent::Show || type == QEvent::Hide)))
        fit();
    return QObject::eventFilter(watched, event);
}

void StatusLineFit::fit()
{
    const int height = label_->sizeHint().height();
    // What the strip keeps for itself (its spacings, the size grip) is what its
    // layout needs beside a label of no width.
    label_->setFixedSize(0, height);
    int kept = 0;
    if (QLayout *layout = strip_->layout()) {
        // Its nested rows measure afresh only in a layout pass.
        layout->activate();
        kept = layout->minimumSize().width();
    }
    label_->setFixedSize(std::max(strip_->width() - kept, 0), height);
}
