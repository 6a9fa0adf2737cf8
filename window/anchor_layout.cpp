/*
 * Each layout pass scales every stored base rectangle by the parent's font cell, then, per axis,
 * moves or stretches it by how far the parent's size differs from the scaled designed size,
 * according to its anchored edges. The cell is measured once per font and reused across passes.
 */
#include "window/anchor_layout.h"

#include <QFontMetricsF>
#include <QWidget>
#include <QWidgetItem>
#include <cmath>

AnchorLayout::AnchorLayout(QWidget *parent, QSize baseSize)
    : QLayout(parent)
    , baseSize_(baseSize)
{
    setContentsMargins(0, 0, 0, 0);
}

AnchorLayout::~AnchorLayout()
{
    // The layout owns its items, including the QWidgetItem that place creates.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void AnchorLayout::place(QWidget *widget, QRect baseRect, Qt::Edges anchors)
{
    addChildWidget(widget);
    entries_.append({new QWidgetItem(widget), baseRect, anchors});
    invalidate();
}

QSizeF AnchorLayout::cellScale(const QFont &font)
{
    // The average width of the Latin letters and the line height: the cell by
    // which classic form designers scale a layout.
    const QFontMetricsF metrics(font);
    const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    // The average letter width; if the 52 letters measure 312 pixels, the width is 6 and the x
    // scale 1.
    const qreal width = metrics.horizontalAdvance(letters) / letters.size();
    return {width / kBaseCell.width(), metrics.height() / kBaseCell.height()};
}

QSizeF AnchorLayout::cell() const
{
    const QFont font = parentWidget() ? parentWidget()->font() : QFont();
    // cell_ starts empty, so the first call always measures; later calls measure again only when
    // the parent's font changes.
    if (cell_.isEmpty() || font != cellFont_) {
        cellFont_ = font;
        cell_ = cellScale(font);
    }
    return cell_;
}

QSize AnchorLayout::scaled(QSize base) const
{
    const QSizeF scale = cell();
    return {qRound(base.width() * scale.width()), qRound(base.height() * scale.height())};
}

QRect AnchorLayout::scaled(QRect base) const
{
    const QSize topLeft = scaled(QSize(base.x(), base.y()));
    // Corners are scaled rather than sizes, so rectangles that meet in the design still meet: base
    // (6,13) to (12,26) at scale 1.5 gives (9,20) to (18,39), a 9 x 19 rectangle.
    const QSize bottomRight = scaled(QSize(base.x() + base.width(), base.y() + base.height()));
    return QRect(QPoint(topLeft.width(), topLeft.height()),
                 QPoint(bottomRight.width(), bottomRight.height()) - QPoint(1, 1));
}

void AnchorLayout::addItem(QLayoutItem *item)
{
    // Items added this way get an empty base rectangle and top-left anchors, so every pass places
    // them at zero size.
    entries_.append({item, QRect(), Qt::TopEdge | Qt::LeftEdge});
}

int AnchorLayout::count() const
{
    return static_cast<int>(entries_.size());
}

QLayoutItem *AnchorLayout::itemAt(int index) const
{
    return index >= 0 && index < entries_.size() ? entries_[index].item : nullptr;
}

QLayoutItem *AnchorLayout::takeAt(int index)
{
    if (index < 0 || index >= entries_.size())
        return nullptr;
    return entries_.takeAt(index).item;
}

QSize AnchorLayout::sizeHint() const
{
    return scaled(baseSize_);
}

QSize AnchorLayout::minimumSize() const
{
    // A zero minimum lets the parent shrink below the designed size; lengths are clamped at zero
    // then.
    return {0, 0};
}

void AnchorLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    // Anchors measure from the parent's own edges, whatever margins it keeps for a
    // title or frame.
    const QSize parentSize = parentWidget() ? parentWidget()->size() : rect.size();
    const QSize designed = scaled(baseSize_);
    // Example: a parent 150 wider than designed gives dx 150, added to the x of right-anchored
    // children and to the width of left-and-right-anchored ones.
    const int dx = parentSize.width() - designed.width();
    const int dy = parentSize.height() - designed.height();
    for (const Entry &entry : std::as_const(entries_)) {
        QRect r = scaled(entry.baseRect);
        const auto follow = [](int &pos, int &length, int delta, bool nearEdge, bool farEdge) {
            if (nearEdge && farEdge)
                length += delta;
            else if (farEdge)
                pos += delta;
        };
        int x = r.x(), y = r.y(), w = r.width(), h = r.height();
        follow(x, w, dx, entry.anchors & Qt::LeftEdge, entry.anchors & Qt::RightEdge);
        follow(y, h, dy, entry.anchors & Qt::TopEdge, entry.anchors & Qt::BottomEdge);
        const QRect placed(x, y, std::max(w, 0), std::max(h, 0));
        // Hidden children are placed too, so that a display mode shows them in place.
        if (QWidget *widget = entry.item->widget())
            widget->setGeometry(placed);
        else
            entry.item->setGeometry(placed);
    }
}
