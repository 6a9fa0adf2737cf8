// Places children at fixed positions given on a 6 x 13 font cell, scaled to the
// parent's font, and keeps the chosen edges at their distance when the parent
// is resized: the anchoring of a classic form designer.
#ifndef TALVOREN_ANCHOR_LAYOUT_H
#define TALVOREN_ANCHOR_LAYOUT_H

#include <QFont>
#include <QLayout>
#include <QList>
#include <QRect>

class AnchorLayout : public QLayout
{
    Q_OBJECT

public:
    // `baseSize`: the parent's designed client size, in base-cell pixels.
    AnchorLayout(QWidget *parent, QSize baseSize);
    ~AnchorLayout() override;

    // `baseRect` is in the parent's own coordinates (title and frame included).
    void place(QWidget *widget, QRect baseRect, Qt::Edges anchors);

    // The font cell the geometry is designed for.
    static constexpr QSize kBaseCell{6, 13};
    // How much larger the cell of `font` is than the base cell, per axis.
    static QSizeF cellScale(const QFont &font);
    // `base` scaled to the parent's font.
    QSize scaled(QSize base) const;
    QRect scaled(QRect base) const;

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    struct Entry
    {
        QLayoutItem *item;
        QRect baseRect;
        Qt::Edges anchors;
    };
    // The parent's cell, measured once per font: a layout pass scales every child.
    QSizeF cell() const;

    QList<Entry> entries_;
    QSize baseSize_;
    mutable QFont cellFont_;
    mutable QSizeF cell_;
};

#endif
