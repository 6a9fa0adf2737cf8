// "Quick Sends": the twelve slots in a grid, each a name, a content in the send
// bar's syntax, text or hex, a line end and a repeat interval. Content that
// cannot be read is tinted and says why; it is kept as typed.
#ifndef TALVOREN_QUICK_SENDS_DIALOG_H
#define TALVOREN_QUICK_SENDS_DIALOG_H

#include "session/quick_sends.h"

#include <QDialog>

#include <array>

class QComboBox;
class QLineEdit;
class QSpinBox;

class QuickSendsDialog : public QDialog
{
    Q_OBJECT

public:
    QuickSendsDialog(const QuickSends::Slots &quickSlots, QWidget *parent = nullptr);

    QuickSends::Slots quickSlots() const;

private:
    struct Row
    {
        QLineEdit *name;
        QLineEdit *content;
        QComboBox *mode;
        QComboBox *lineEnd;
        QSpinBox *repeat;
    };
    void check(const Row &row);

    std::array<Row, QuickSends::kSlots> rows_{};
};

#endif
