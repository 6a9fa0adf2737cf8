// Runs the rules on the bytes that cross the data register. Bytes are
// gathered per direction while a poll's channel is open, and looked at once
// the window has shown them (lookNow), or else with the next turn of the event
// loop. A rule's answer goes through the session's one send path, so it shows
// and records as any send does, and its first slice goes before the poll
// returns to the event loop: a prompt is answered in the tick that fetched it. An answer that comes while a send runs waits in a
// short queue and goes when that send ends; one beyond the queue is dropped and
// told beside the status line.
//
// Loops: a rule that watches sent bytes and sends (or quick-sends) its own
// pattern would answer itself for ever. So bytes of a send a rule started are
// never looked at by any rule: a rule answers the board or the user, never
// another rule.
#ifndef TALVOREN_RULE_ENGINE_H
#define TALVOREN_RULE_ENGINE_H

#include "session/byte_sender.h"
#include "session/rule_matcher.h"
#include "session/rule_set.h"
#include "session/session_port.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QStatusBar;
class SessionTools;

class RuleEngine : public QObject
{
    Q_OBJECT

public:
    struct Highlighted
    {
        QString colour;
        DataDirection direction;
        RuleMatch match;
    };
    // Answers waiting for a running send, and delayed ones, at most.
    static constexpr int kMaxPending = 16;
    // Quick send `index` (0 to 11); returns why nothing went, or nothing.
    using QuickSend = std::function<QString(int index)>;

    // Reads the rules and the Use Rules switch kept under `group`.
    RuleEngine(SessionTools *tools, QStatusBar *strip, const QString &group, QObject *parent = nullptr);

    void setQuickSend(QuickSend quickSend) { quickSend_ = std::move(quickSend); }

    const QList<Rule> &rules() const { return rules_; }
    // Keeps the rules (at most kMaxRules) and starts their watching afresh.
    void setRules(const QList<Rule> &rules);
    // Stored rules that were beyond kMaxRules and not read.
    int rulesLeftOut() const { return leftOut_; }

    bool isOn() const { return on_; }
    // Off, nothing is looked at and waiting answers are dropped.
    void setOn(bool on);

    void bytesCrossed(DataDirection direction, const QByteArray &bytes);
    // The window has shown what a poll fetched and closed its channel: the
    // gathered bytes are looked at, and an answer they call for goes now.
    void lookNow();
    qsizetype pendingCount() const { return qsizetype(pending_.size()) + delayed_; }
    // How many bytes crossed each way so far: where a match stands in the stream.
    qint64 streamOffset(DataDirection direction) const
    {
        return direction == DataDirection::Sent ? sentOffset_ : receivedOffset_;
    }
    // Tells `text` beside the status line for a while.
    void tell(const QString &text);
    // The bytes kept of each direction for highlights, at most this many.
    static constexpr qsizetype kRecentKept = RuleMatcher::kMaxKept + 4096;
    // The stream's bytes [start, end) of `direction` while still kept; empty if not.
    QByteArrayView recentBytes(DataDirection direction, qint64 start, qint64 end) const;

signals:
    void rulesChanged();
    void onChanged(bool on);
    // A rule that does more than send matched: where, in its direction's stream,
    // and, for a rule that notifies, the match's bytes when they are still at
    // hand (empty if not; recentBytes() has them a while).
    void matched(const Rule &rule, DataDirection direction, RuleMatch match, const QByteArray &bytes);
    // Matches of rules that only highlight, a block's at once: the colour
    // (as the rule gives it), the direction and where, in match order.
    void highlighted(const QList<RuleEngine::Highlighted> &matches);
    // A once-rule switched itself off.
    void ruleWentOff(quint64 id);

private:
    struct Pending
    {
        QByteArray bytes;
        QString what;
    };
    struct Watch
    {
        int rule; // index into rules_
        RuleMatcher matcher;
    };

    void rebuild();
    void flush();
    void feed(DataDirection direction, const QByteArray &block, qint64 offset);
    void fire(int index, DataDirection direction, const RuleMatch &match);
    // A block's matches of rules that only highlight, told once the block is looked at.
    QList<Highlighted> highlighted_;
    // Gives rules that have none an id of their own.
    void number();
    void keepRecent(DataDirection direction, const QByteArray &block, qint64 offset);
    void answer(const Pending &pending);
    void sendNext();
    void sender_Finished(ByteSender::End end);

    SessionTools *tools_;
    QString group_;
    QList<Rule> rules_;
    int leftOut_ = 0;
    bool on_ = false;
    QuickSend quickSend_;
    std::vector<std::unique_ptr<Watch>> watches_;
    // Gathered bytes of one direction, and where each direction's stream is.
    DataDirection gatheredDirection_ = DataDirection::Received;
    QByteArray gathered_;
    qint64 gatheredOffset_ = 0;
    qint64 sentOffset_ = 0;
    qint64 receivedOffset_ = 0;
    QTimer flush_;
    std::deque<Pending> pending_;
    int delayed_ = 0;
    // Bumped when waiting answers are dropped, so that delayed ones know.
    quint64 generation_ = 0;
    // The running send is a rule's: its bytes feed no rule.
    bool ownSend_ = false;
    // The last bytes of each direction, while a rule highlights, marks or notifies.
    bool keepsRecent_ = false;
    QByteArray recent_[2];
    qint64 recentStart_[2] = {0, 0};
    QLabel *lblRules = nullptr;
    QTimer hideMark_;
};

#endif
