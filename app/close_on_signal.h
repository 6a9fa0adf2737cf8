// Closes a window when the process gets one of the given signals (SIGTERM from a
// session manager or `kill`, SIGINT from Ctrl+C in the starting shell), so the
// window shuts down as if the user had closed it: the library is shut down and
// the program exits 0, where the default action would kill it on the spot.
#ifndef TALVOREN_CLOSE_ON_SIGNAL_H
#define TALVOREN_CLOSE_ON_SIGNAL_H

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <csignal>
#include <initializer_list>
#include <vector>

class QSocketNotifier;

// One at a time: the signal handler has one place to write to.
class CloseOnSignal : public QObject
{
    Q_OBJECT

public:
    CloseOnSignal(QWidget *window, std::initializer_list<int> signalNumbers);
    // Gives the signals their earlier handling back.
    ~CloseOnSignal() override;

    CloseOnSignal(const CloseOnSignal &) = delete;
    CloseOnSignal &operator=(const CloseOnSignal &) = delete;

private:
    void closeWindow();

    QPointer<QWidget> window_;
    int pipe_[2] = {-1, -1};
    QSocketNotifier *notifier_ = nullptr;
    std::vector<std::pair<int, struct sigaction>> saved_;
};

#endif
