// Sending what the user writes: the send bar under each pane (F2, "Send
// Bytes...") and the twelve quick sends (Shift+F1 to Shift+F12, the "Quick Send"
// menu) with their repeats. Every send goes through SessionTools::startSend, the
// way a file goes: one exchange per byte, shown and recorded once.
#ifndef TALVOREN_SEND_TOOLS_H
#define TALVOREN_SEND_TOOLS_H

#include "session/send_history.h"
#include "session/session_tools.h"

#include <QElapsedTimer>
#include <QObject>

#include <map>
#include <vector>

class QAction;
class QLabel;
class QuickSends;
class SendBar;
class TerminalPane;

class SendTools : public QObject
{
    Q_OBJECT

public:
    // Progress shows only for a send that runs this long: a short line needs none.
    static constexpr std::chrono::milliseconds kProgressAfter{500};

    SendTools(const SessionPort &port, SessionTools *tools);

    // Opens (creating it once) the send bar of `pane`.
    SendBar *openSendBar(TerminalPane *pane);
    QuickSends *quickSends() const { return quick_; }
    // Sends quick slot `index` (0 to 11) as its key does.
    void quickSend(int index);

private:
    // Send Bytes..., the Quick Send menu, Stop Repeating and Quick Sends..., once a pane.
    void addActions(TerminalPane *pane);
    // The quick sends' texts and states, and Stop Repeating's, as the slots are now.
    void updateQuickActions();
    void sendFromBar(SendBar *bar, const QByteArray &bytes, const QString &what);
    bool startSend(const QByteArray &bytes, const QString &what);
    void editQuickSends();
    void editRules();
    void showRepeatMark(bool now);

    SessionPort port_;
    SessionTools *tools_;
    SendHistory history_;
    QuickSends *quick_;
    std::map<TerminalPane *, SendBar *> bars_;
    std::vector<QAction *> quickActions_; // kSlots a pane, in slot order
    std::vector<QAction *> stopActions_;
    std::vector<QAction *> useRulesActions_;
    QLabel *lblRepeating = nullptr;
    QElapsedTimer markShown_;

    friend class FaultCampaign;
    friend class BenchSendBar;
};

#endif
