// "Fetch All Waiting Bytes": the choice, in every pane's context menu, that a
// poll empties the board instead of taking one byte. Off until the user turns
// it on; kept in QSettings. The window's polling asks isOn(), and tells each
// poll of one byte through pollTook(): a board that keeps bytes waiting gets a
// hint at the receive pane's bottom edge, until it is used or closed for good.
#ifndef TALVOREN_FETCH_ALL_CHOICE_H
#define TALVOREN_FETCH_ALL_CHOICE_H

#include <QElapsedTimer>
#include <QLatin1String>
#include <QList>
#include <QObject>
#include <QPointer>

#include <chrono>

class FetchAllHint;
class QAction;
class TerminalPane;

class FetchAllChoice : public QObject
{
    Q_OBJECT

public:
    static constexpr QLatin1String kSettingsKey{"receive/fetchAllWaitingBytes"};
    static constexpr QLatin1String kHintDoneKey{"receive/fetchAllHintDone"};
    // The hint comes once polls have taken a byte each this many times in a row,
    // for at least kHintAfter: a slow board that gives a byte now and then never
    // sees it.
    static constexpr int kHintPolls = 20;
    static constexpr std::chrono::milliseconds kHintAfter{2000};

    // `receivePane` is where the hint shows.
    FetchAllChoice(const QList<TerminalPane *> &panes, TerminalPane *receivePane, QObject *parent);

    bool isOn() const { return on_; }
    // Keeps the choice and shows it in every pane's menu.
    void setOn(bool on);
    // A poll of one byte ended: whether it took one.
    void pollTook(bool aByte);
    bool isHintShown() const;
    void setHintAfter(std::chrono::milliseconds after) { hintAfter_ = after; }

signals:
    void toggled(bool on);

private:
    void showHint();
    // Used or closed: never again.
    void retireHint();

    bool on_ = false;
    QList<QAction *> actions_; // one a pane
    TerminalPane *receivePane_;
    bool hintDone_ = false;
    QPointer<FetchAllHint> hint_;
    int pollsInARow_ = 0;
    QElapsedTimer runStarted_;
    std::chrono::milliseconds hintAfter_ = kHintAfter;
};

#endif
