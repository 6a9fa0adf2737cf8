// Keeps the status line's label at a fixed size: one text line high, as wide as
// its status strip leaves room for. A label whose size is fixed lays nothing out
// when its text changes (Qt relays out only around widgets that may grow), so a
// new report costs the repaint of the label alone; a text too long for the
// window is cut at the label's edge instead of widening the strip.
#ifndef TALVOREN_STATUS_LINE_FIT_H
#define TALVOREN_STATUS_LINE_FIT_H

#include <QObject>

class QLabel;
class QStatusBar;

class StatusLineFit : public QObject
{
    Q_OBJECT

public:
    // `label` is a normal (not permanent) widget of `strip`.
    StatusLineFit(QStatusBar *strip, QLabel *label);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fit();

    QStatusBar *strip_;
    QLabel *label_;
};

#endif
