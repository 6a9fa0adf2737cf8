// A file transfer, or any program, with its standard input and output on the
// board. lrzsz speaks XMODEM, YMODEM and ZMODEM (sx/sb/sz, rx/rb/rz); this is
// only the relay: every byte that arrives from the board goes to the child's
// standard input, everything the child writes goes to the board through the
// window's send path, and the child's standard error is its progress.
#ifndef TALVOREN_TRANSFER_SESSION_H
#define TALVOREN_TRANSFER_SESSION_H

#include "session/session_port.h"
#include "session/short_wait.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>

class TransferSession : public QObject
{
    Q_OBJECT

public:
    enum class Kind { Xmodem, Ymodem, Zmodem, Program };
    enum class Direction { Send, Receive };
    enum class End {
        Done,
        Cancelled,   // the user's Cancel, or the connection went from under it
        ToolFailed,  // the child ended with an error of its own, or could not start
        BoardFailed, // a write or read of the board failed, or it stayed full
    };

    struct Job
    {
        Kind kind = Kind::Ymodem;
        Direction direction = Direction::Send;
        // The file to send; the folder to receive into (XMODEM: the file to write).
        QString path;
        // Run Program's command line, split as a shell would but run without one.
        QString commandLine;
    };

    // What the window lends a transfer: the same exchanges a send uses.
    struct Link
    {
        std::function<PutResult(std::uint8_t)> putByte;
        std::function<PutBlockResult(const char *, qsizetype)> putBytes; // may be null
        std::function<ReadResult()> readWaiting;                        // may be null
        std::function<void(const QByteArray &)> showSent;
    };

    // While the child waits for the board, the board is read this often, and
    // half as often once nothing has crossed either way for kQuietAfter. Bytes
    // that just went are answered soonest: a stop-and-wait protocol's
    // acknowledgement comes from a fast board well within a millisecond, so
    // after a write the board is read again kFirstAnswerWait later, then at
    // waits that double up to kReadEvery.
    static constexpr std::chrono::milliseconds kReadEvery{1};
    static constexpr std::chrono::microseconds kFirstAnswerWait{100};
    static constexpr std::chrono::milliseconds kQuietAfter{50};
    static constexpr std::chrono::milliseconds kReadQuiet{2};
    // The longest stretch of writing before the window looks at its events again.
    static constexpr std::chrono::milliseconds kSlice{5};
    static constexpr std::chrono::milliseconds kRetryFullAfter{1};
    static constexpr std::chrono::milliseconds kGiveUpAfter{10'000};
    // A failed exchange is tried again; only a board that fails every exchange
    // this long has failed the transfer.
    static constexpr std::chrono::milliseconds kFailingFor{1'000};
    static constexpr std::chrono::milliseconds kRetryFailedAfter{5};
    // A child asked to stop that has not ended by then is killed.
    static constexpr std::chrono::milliseconds kKillAfter{5'000};
    static constexpr qsizetype kMaxBlock = 16 * 1024;

    explicit TransferSession(Link link, QObject *parent = nullptr);
    ~TransferSession() override;

    // The program and arguments that run `job`, and the folder to run them in;
    // false with the reason in `problem` for a job that cannot run.
    static bool commandFor(const Job &job, QString *program, QStringList *arguments, QString *folder,
                           QString *problem);
    // What the job is, for titles: "Sending boot.img with YMODEM".
    static QString describe(const Job &job);

    // Starts the child; false (with the reason) if it cannot, or one runs.
    bool start(const Job &job, QString *problem);
    // Asks the child to stop; lrzsz then sends its cancel sequence, which goes to
    // the board before the end.
    void cancel();
    // Nothing more goes to the board (it is no longer this transfer's): the child
    // is killed, and the transfer ends Cancelled with `why`.
    void abort(const QString &why);
    // Bytes arrived from the board.
    void boardBytes(const QByteArray &bytes);

    bool isRunning() const { return running_; }
    const Job &job() const { return job_; }
    qint64 bytesToBoard() const { return toBoard_; }
    qint64 bytesFromBoard() const { return fromBoard_; }
    qint64 elapsedMs() const { return started_.isValid() ? started_.elapsed() : 0; }
    // The child's process id while it runs; 0 otherwise.
    qint64 childId() const;

signals:
    // The bytes the board took just now, in order.
    void bytesSent(const QByteArray &bytes);
    // One line of the child's standard error, as it wrote it (a line that a
    // carriage return ends too: lrzsz redraws its progress that way).
    void toolLine(const QString &line);
    // Bytes crossed either way.
    void progress();
    // The child is gone and nothing more will cross. `text` says what happened.
    void finished(TransferSession::End end, const QString &text);

private:
    void readChildOutput();
    void readChildErrors(bool toTheEnd);
    void childFinished(int exitCode, QProcess::ExitStatus status);
    void childError(QProcess::ProcessError error);
    void pump();
    void readNow();
    void scheduleRead();
    // Starts or goes on timing failed exchanges; true once they have failed the transfer.
    bool failedLongEnough(const QString &reason);
    PutBlockResult offer();
    // A failed exchange: the child is killed; the end comes when it is gone.
    void stopWith(End end, const QString &text);
    void finishIfDone();
    // `detail` follows what the end is: "Failed: " and the like.
    void finish(End end, const QString &detail);
    QString toolError() const;

    Link link_;
    Job job_;
    QProcess *child_ = nullptr;
    bool running_ = false;
    bool childGone_ = false;
    bool relaying_ = true; // false once nothing more may go to the board
    bool cancelAsked_ = false;
    bool pumping_ = false;
    // Bytes from the board are going into the child's pipe: no exchange with
    // the board may start, as the channel they came by may still be open.
    bool feedingChild_ = false;
    End stopEnd_ = End::Done;
    QString stopText_;
    int exitCode_ = 0;
    QProcess::ExitStatus exitStatus_ = QProcess::NormalExit;
    QByteArray toBoardPending_;
    QByteArray errorLine_;
    QStringList lastLines_;
    qint64 toBoard_ = 0;
    qint64 fromBoard_ = 0;
    QElapsedTimer started_;
    QElapsedTimer fullSince_;
    QElapsedTimer failingSince_;
    QElapsedTimer sinceMoved_;
    std::chrono::microseconds answerWait_{0}; // the next wait for an answer; none once answered
    ShortWait reader_;
    QTimer writer_;
    QTimer killer_;
};

#endif
