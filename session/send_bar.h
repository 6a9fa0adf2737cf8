// The send bar along a pane's bottom edge: a line of text with escapes or of
// hex bytes, a line end to add, the count of bytes it gives or why it cannot be
// read. Enter asks for the send, Escape closes, Up and Down walk the history.
// Every key typed into it stays in it: none reaches the pane, which would send it.
// A line edit lays out and paints its whole text on every key and every frame, so
// the bar keeps a long input itself, whole, and the line shows its start and length.
#ifndef TALVOREN_SEND_BAR_H
#define TALVOREN_SEND_BAR_H

#include "session/send_syntax.h"

#include <QClipboard>
#include <QWidget>

class QAction;
class QComboBox;
class QContextMenuEvent;
class QDropEvent;
class QLabel;
class QLineEdit;
class SendHistory;

class SendBar : public QWidget
{
    Q_OBJECT

public:
    // Characters the input holds at most; a longer paste is refused whole, never cut.
    static constexpr int kMaxInput = 1 << 20;
    // Characters the line edit holds itself at most; a longer input is held by the
    // bar and shown as its start and length. At about a microsecond a character, a
    // key and its repaint stay within a few milliseconds up to here.
    static constexpr int kMaxShown = 4096;

    SendBar(SendHistory *history, QWidget *parent = nullptr);

    // `pal` with its base tinted, for input that cannot be read.
    static QPalette refusedPalette(QPalette pal);

    // Shows the bar with the last mode and line end chosen, and takes the focus.
    void open();
    SendSyntax::Parsed parsed() const { return parsed_; }
    QString input() const;
    // Replaces the whole input; refuses (false, and says so) one longer than kMaxInput.
    bool setInput(const QString &text);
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
    void lineChanged(const QString &text);
    void reparse();
    void refuse(qsizetype length);
    void hold(const QString &text);
    void stopHolding();
    bool takeKey(QKeyEvent *key);
    bool takeShortcut(QKeyEvent *key) const;
    bool takeDrop(QDropEvent *drop);
    void showMenu(QContextMenuEvent *event);
    void pasteFrom(QClipboard::Mode mode);
    // Who takes text typed, pasted or dropped: the line edit, which it fits, or the bar.
    enum class Taken { ByLine, ByBar, Refused };
    Taken takeInserted(const QString &text);
    void send();
    void closeBar();
    void walk(bool older);
    void keepChoices() const;

    SendHistory *history_;
    QLineEdit *input_;
    QComboBox *mode_;
    QComboBox *lineEnd_;
    QLabel *count_;
    QAction *clearHeld_;
    SendSyntax::Parsed parsed_;
    // The input while it is longer than kMaxShown; the line edit shows `summary_`.
    QString held_;
    QString summary_;
    bool holding_ = false;
};

#endif
