// Keeps a session in a file: every byte that crosses the data register, as it
// crosses, in one of two formats. Bytes wait in memory at most kWriteThrough
// before they are written and synced to the disk, so a crash or a power cut
// loses no more than that. A file that cannot be written any more (full disk,
// folder removed) ends the recording and says why; the caller goes on.
#ifndef TALVOREN_SESSION_RECORDER_H
#define TALVOREN_SESSION_RECORDER_H

#include "session/session_port.h"
#include "pane/clock_text.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <chrono>
#include <cstdint>
#include <sys/types.h>

class SessionRecorder : public QObject
{
    Q_OBJECT

public:
    enum class Format {
        ReceivedRaw, // the received bytes only, as they came
        Timeline,    // one line a byte, both ways: "14:03:27.0512 TX 41 A"
    };

    // Leaves room under the promised 100 ms for a timer that fires late.
    static constexpr std::chrono::milliseconds kWriteThrough{50};

    explicit SessionRecorder(QObject *parent = nullptr);
    ~SessionRecorder() override;

    // What a target that takes nothing (a pipe nobody reads) may have waiting
    // here before the recording ends.
    static constexpr qsizetype kMaxWaiting = 1024 * 1024;

    // Starts a new file at `path` (an old one is emptied), ending any recording
    // before. It may also be a pipe with a reader or a device such as /dev/null;
    // nothing else. False if it cannot be recorded to: errorString() says why.
    bool start(const QString &path, Format format);
    // Writes what waits and closes the file. False if that last write failed;
    // failed() has then been raised.
    bool stop();

    bool isRecording() const { return file_.isOpen(); }
    QString path() const { return path_; }
    // Whether `path` leads to the file being recorded, by whatever name or link.
    bool isRecordingTo(const QString &path) const;
    Format format() const { return format_; }
    QString errorString() const { return error_; }

    // One line of the timeline for a byte crossing at the given time text, '\n' ended.
    QByteArray timelineLine(DataDirection direction, std::uint8_t byte, const QString &time) const;

public slots:
    // Bytes crossed the data register together at `at`: in the timeline each
    // has its line, all with that time.
    void record(DataDirection direction, const QByteArray &bytes, CrossedAt at);

signals:
    // The recording ended by itself; `reason` tells why, for the user.
    void failed(const QString &reason);

private:
    void appendLine(QByteArray &to, DataDirection direction, std::uint8_t byte, const QByteArray &time) const;
    bool writeThrough();
    bool fail(const QString &reason);
    QString whatBecameOfTheFile() const;
    QString writeFailed(int error) const;

    QFile file_;
    QString path_;
    bool regular_ = false;
    Format format_ = Format::ReceivedRaw;
    QString error_;
    ClockText::TimeStamper stamper_;
    QByteArray pending_;
    QElapsedTimer pendingSince_;
    QTimer writeTimer_;
    // The file that was opened, to see that its path still leads to it.
    dev_t device_ = 0;
    ino_t inode_ = 0;
    // What the timeline shows for each byte after its hex digits.
    std::array<QByteArray, 256> shown_;
};

#endif
