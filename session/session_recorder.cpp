#include "session/session_recorder.h"

#include <QFileInfo>
#include <QLocale>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The timeline is UTF-8 text, one byte a line: a control code stands as its
// Unicode picture (as in the panes), so no byte breaks a line; 0x80 to 0x9F have
// no picture and show only as hex.
QByteArray shownCharacter(std::uint8_t b)
{
    if (b < 0x20)
        return QString(QChar(char16_t(0x2400 + b))).toUtf8();
    if (b == 0x7F)
        return QString(QChar(char16_t(0x2421))).toUtf8();
    if (b >= 0x80 && b < 0xA0)
        return {};
    return QString(QChar(char16_t(b))).toUtf8();
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Why what stands at a path cannot take a recording, or empty if it can: a
// file, a pipe, or a character device such as /dev/null or a terminal.
QString unfitForRecording(mode_t mode)
{
    if (S_ISREG(mode) || S_ISFIFO(mode) || S_ISCHR(mode))
        return {};
    if (S_ISDIR(mode))
        return SessionRecorder::tr("it is a folder, not a file");
    if (S_ISSOCK(mode))
        return SessionRecorder::tr("it is a socket, not a file");
    if (S_ISBLK(mode))
        return SessionRecorder::tr("it is a disk device, not a file");
    return SessionRecorder::tr("it is not a file");
}

} // namespace

SessionRecorder::SessionRecorder(QObject *parent)
    : QObject(parent)
{
    for (int b = 0; b < 256; ++b)
        shown_[b] = shownCharacter(static_cast<std::uint8_t>(b));
    writeTimer_.setSingleShot(true);
    writeTimer_.setTimerType(Qt::PreciseTimer);
    connect(&writeTimer_, &QTimer::timeout, this, &SessionRecorder::writeThrough);
}

SessionRecorder::~SessionRecorder()
{
    // A window torn down while recording still keeps what was recorded.
    QSignalBlocker quiet(this);
    stop();
}

bool SessionRecorder::start(const QString &path, Format format)
{
    stop();
    error_.clear();
    const QByteArray name = QFile::encodeName(path);
    struct stat st{};
    if (::stat(name.constData(), &st) == 0 && !unfitForRecording(st.st_mode).isEmpty()) {
        error_ = unfitForRecording(st.st_mode);
        return false;
    }
    // Opened without blocking: a pipe that no program reads fails at once, and
    // one whose reader stops reading never holds the window in a write. Emptied
    // only once it is known to be a file.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        error_ = errno == ENXIO ? tr("no program reads from this pipe") : errnoText(errno);
        return false;
    }
    if (::fstat(fd, &st) != 0)
        error_ = errnoText(errno);
    else if (error_ = unfitForRecording(st.st_mode); error_.isEmpty() && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0)
        error_ = errnoText(errno);
    // Unbuffered: what writeThrough() hands over goes to the kernel at once.
    if (error_.isEmpty() && !file_.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle))
        error_ = file_.errorString();
    if (!error_.isEmpty()) {
        if (!file_.isOpen())
            ::close(fd);
        file_.close();
        return false;
    }
    path_ = path;
    regular_ = S_ISREG(st.st_mode);
    device_ = st.st_dev;
    inode_ = st.st_ino;
    format_ = format;
    stamper_ = ClockText::TimeStamper(ClockText::timeSeparator(QLocale()));
    pending_.clear();
    return true;
}

bool SessionRecorder::stop()
{
    if (!isRecording())
        return true;
    if (!writeThrough())
        return false;
    if (!pending_.isEmpty())
        return fail(tr("%1 did not take the last %n byte(s) before the recording stopped.", nullptr, int(pending_.size()))
                        .arg(path_));
    writeTimer_.stop();
    file_.close();
    return true;
}

bool SessionRecorder::isRecordingTo(const QString &path) const
{
    struct stat st{};
    return isRecording() && ::stat(QFile::encodeName(path).constData(), &st) == 0 && st.st_dev == device_
        && st.st_ino == inode_;
}

QByteArray SessionRecorder::timelineLine(DataDirection direction, std::uint8_t byte, const QString &time) const
{
    QByteArray line;
    appendLine(line, direction, byte, time.toLatin1());
    return line;
}

void SessionRecorder::appendLine(QByteArray &to, DataDirection direction, std::uint8_t byte,
                                 const QByteArray &time) const
{
    static constexpr char digits[] = "0123456789abcdef";
    to += time;
    to += direction == DataDirection::Sent ? " TX " : " RX ";
    to += digits[byte >> 4];
    to += digits[byte & 0xF];
    to += ' ';
    to += shown_[byte];
    to += '\n';
}

void SessionRecorder::record(DataDirection direction, const QByteArray &bytes, CrossedAt at)
{
    if (!isRecording() || bytes.isEmpty())
        return;
    if (format_ == Format::ReceivedRaw) {
        if (direction != DataDirection::Received)
            return;
        pending_ += bytes;
    } else {
        // The bytes crossed together: one time text serves them all.
        const QByteArray time = stamper_.text(at).toLatin1();
        for (const char b : bytes)
            appendLine(pending_, direction, static_cast<std::uint8_t>(b), time);
    }
    if (!writeTimer_.isActive()) {
        pendingSince_.start();
        writeTimer_.start(kWriteThrough);
    } else if (pendingSince_.elapsed() >= kWriteThrough.count() || pending_.size() > kMaxWaiting) {
        // The timer is late (a long handler held the thread): keep the promise here.
        writeThrough();
    }
}

bool SessionRecorder::writeThrough()
{
    writeTimer_.stop();
    if (!isRecording() || pending_.isEmpty())
        return isRecording();
    if (const QString gone = whatBecameOfTheFile(); !gone.isEmpty())
        return fail(gone);
    // A pipe takes what it has room for; the rest waits for the next turn.
    qsizetype written = 0;
    while (written < pending_.size()) {
        const ssize_t n = ::write(file_.handle(), pending_.constData() + written, std::size_t(pending_.size() - written));
        if (n > 0)
            written += n;
        else if (n < 0 && errno == EAGAIN)
            break;
        else if (n == 0 || errno != EINTR)
            return fail(writeFailed(n < 0 ? errno : EIO));
    }
    pending_.remove(0, written);
    if (!pending_.isEmpty()) {
        if (pending_.size() > kMaxWaiting)
            return fail(tr("%1 took no more: %2 bytes waited for it (a pipe that nobody reads?).")
                            .arg(path_, QLocale().toString(qint64(pending_.size()))));
        pendingSince_.start();
        writeTimer_.start(kWriteThrough);
        return true;
    }
    // Devices and pipes have nothing to sync; a file on a disk must reach it.
    if (::fdatasync(file_.handle()) != 0 && errno != EINVAL && errno != EROFS)
        return fail(writeFailed(errno));
    return true;
}

QString SessionRecorder::writeFailed(int error) const
{
    const QString failed = tr("Could not write to %1: %2.").arg(path_, errnoText(error));
    return regular_ ? failed + QLatin1Char(' ') + tr("What was recorded before is in the file.") : failed;
}

// Empty while the path still leads to the file opened; else what became of it,
// and of what was recorded, as far as can be told.
QString SessionRecorder::whatBecameOfTheFile() const
{
    struct stat st{};
    const bool pathLeads = ::stat(QFile::encodeName(path_).constData(), &st) == 0;
    if (pathLeads && st.st_dev == device_ && st.st_ino == inode_)
        return {};
    // A file with no name left is deleted once closed; one with a name lives on elsewhere.
    const bool kept = ::fstat(file_.handle(), &st) == 0 && st.st_nlink > 0;
    if (!QFileInfo(QFileInfo(path_).absolutePath()).isDir())
        return kept ? tr("%1 is gone: its folder was renamed or moved; what was recorded is in it there.").arg(path_)
                    : tr("%1 is gone: its folder was removed, and what was recorded with it.").arg(path_);
    if (pathLeads)
        return kept ? tr("%1 now leads to another file (its link was repointed, or it was moved and another put in its "
                         "place); what was recorded is in the file it was.").arg(path_)
                    : tr("%1 was replaced by another file, and what was recorded went with the old one.").arg(path_);
    return kept ? tr("%1 was renamed or moved; what was recorded is in it.").arg(path_)
                : tr("%1 was deleted, and what was recorded with it.").arg(path_);
}

bool SessionRecorder::fail(const QString &reason)
{
    error_ = reason;
    pending_.clear();
    writeTimer_.stop();
    file_.close();
    emit failed(reason);
    return false;
}
