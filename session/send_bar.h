// The send bar along a pane's bottom edge: a line of text with escapes or of
// hex bytes, a line end to add, the count of bytes it gives or why it cannot be
// read. Enter asks for the send, Escape closes, Up and Down walk the history.
// Every key typed into it stays in it: none reaches the pane, which would send it.
#ifndef TALVOREN_SEND_BAR_H
#define TALVOREN_SEND_BAR_H

#include "session/send_syntax.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class SendHistory;

class SendBar : public QWidget
{
    Q_OBJECT

public:
    // Characters the input holds at most; a longer paste is refused whole, never cut.
    static constexpr int kMaxInput = 1 << 20;

    SendBar(SendHistory *history, QWidget *parent = nullptr);

    // `pal` with its base tinted, for input that cannot be read.
    static QPalette refusedPalette(QPalette pal);

    // Shows the bar with the last mode and line end chosen, and takes the focus.
    void open();
    SendSyntax::Parsed parsed() const { return parsed_; }
    QString input() const;
    SendSyntax::Mode mode() const;
    SendSyntax::LineEnd lineEnd() const;
    // Says something about the last send in place of the count, until the input changes.
    void tell(const QString &text);
    void clearInput();

signals:
    // Enter with input that reads and gives bytes; `what` names it for the user.
    void sendRequested(const QByteArray &bytes, const QString &what);
    // Escape: the owner may stop something first (true) instead of closing.
    void escapePressed(bool *handled);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void reparse();
    void send();
    void closeBar();
    void walk(bool older);
    void keepChoices() const;

    SendHistory *history_;
    QLineEdit *input_;
    QComboBox *mode_;
    QComboBox *lineEnd_;
    QLabel *count_;
    SendSyntax::Parsed parsed_;
};

#endif
