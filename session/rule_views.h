// What a rule's match does to the window beyond sending: the match drawn in its
// colour in the panes that show its bytes, the time column's spans counted from
// its row, and a desktop notification while the window is not the active one.
//
// A match is placed in a pane by counting back from the pane's end over the
// bytes of its direction, once the window has shown every byte that crossed
// (the next turn of the event loop). Where the pane's bytes there are not the
// match's (the user typed into the middle of it, or cleared it), nothing is
// drawn in that pane. A turn's matches are placed together: each pane's bytes
// are read and walked once for all of them.
#ifndef TALVOREN_RULE_VIEWS_H
#define TALVOREN_RULE_VIEWS_H

#include "session/rule_engine.h"
#include "session/session_port.h"
#include "pane/terminal_pane.h"

#include <QColor>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QTimer>

#include <deque>
#include <functional>
#include <vector>

class QSystemTrayIcon;

class RuleViews : public QObject
{
    Q_OBJECT

public:
    // At most this many matches wait to be drawn; beyond, the oldest go.
    static constexpr qsizetype kMaxWaiting = 10'000;
    // A rule notifies at most once in this long; the next tells how many it held back.
    static constexpr int kNotifyEveryMs = 5000;
    // Shows a notification: title, text. The desktop's, unless a test's.
    using Notify = std::function<void(const QString &, const QString &)>;

    RuleViews(const SessionPort &port, RuleEngine *engine, QObject *parent);
    void setNotify(Notify notify) { notify_ = std::move(notify); }

private:
    struct Waiting
    {
        QColor colour; // invalid: no highlight
        bool marks = false;
        DataDirection direction;
        RuleMatch match;
    };

    void matched(const Rule &rule, DataDirection direction, RuleMatch match, const QByteArray &bytes);
    void highlighted(const QList<RuleEngine::Highlighted> &matches);
    void placeSoon();
    void place();
    void placeInOwn(DataDirection direction, QList<TerminalPane::Highlight> &drawn);
    void placeInCombined(QList<TerminalPane::Highlight> &drawn);
    void notify(const Rule &rule, const QByteArray &bytes);
    void showOnDesktop(const QString &title, const QString &text);

    SessionPort port_;
    RuleEngine *engine_;
    std::deque<Waiting> waiting_;
    QTimer placeSoon_;
    // The colour of the rule that matched last: a turn's matches come rule by rule.
    QString colourSource_;
    QColor colour_;
    Notify notify_;
    QSystemTrayIcon *tray_ = nullptr;
    struct Told
    {
        QElapsedTimer last;
        int heldBack = 0;
    };
    QHash<quint64, Told> told_;
};

#endif
