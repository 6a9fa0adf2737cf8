// A spin box for whole milliseconds in which a typed value outside the range goes
// to the nearer bound (a plain QSpinBox refuses the digit that overflows it). It
// reads the digits of any locale, as it shows them, and Latin ones.
#ifndef TALVOREN_INTERVAL_BOX_H
#define TALVOREN_INTERVAL_BOX_H

#include <QSpinBox>

class IntervalBox : public QSpinBox
{
    Q_OBJECT

public:
    explicit IntervalBox(QWidget *parent = nullptr);

    QValidator::State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;

protected:
    int valueFromText(const QString &text) const override;
};

#endif
