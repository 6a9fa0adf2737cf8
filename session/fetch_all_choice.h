// "Fetch All Waiting Bytes": the choice, in every pane's context menu, that a
// poll empties the board instead of taking one byte. Off until the user turns
// it on; kept in QSettings. The window's polling asks isOn().
#ifndef TALVOREN_FETCH_ALL_CHOICE_H
#define TALVOREN_FETCH_ALL_CHOICE_H

#include <QLatin1String>
#include <QList>
#include <QObject>

class QAction;
class TerminalPane;

class FetchAllChoice : public QObject
{
    Q_OBJECT

public:
    static constexpr QLatin1String kSettingsKey{"receive/fetchAllWaitingBytes"};

    FetchAllChoice(const QList<TerminalPane *> &panes, QObject *parent);

    bool isOn() const { return on_; }
    // Keeps the choice and shows it in every pane's menu.
    void setOn(bool on);

signals:
    void toggled(bool on);

private:
    bool on_ = false;
    QList<QAction *> actions_; // one a pane
};

#endif
