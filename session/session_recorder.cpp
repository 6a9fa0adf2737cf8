#include "session/session_recorder.h"

#include <QLocale>

#include <cerrno>
#include <cstring>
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
    file_.setFileName(path);
    // Unbuffered: what writeThrough() hands over goes to the kernel at once.
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        error_ = file_.errorString();
        return false;
    }
    struct stat st{};
    if (::fstat(file_.handle(), &st) != 0) {
        error_ = QString::fromLocal8Bit(std::strerror(errno));
        file_.close();
        return false;
    }
    device_ = st.st_dev;
    inode_ = st.st_ino;
    format_ = format;
    stamper_ = ReportFormat::TimeStamper(ReportFormat::timeSeparator(QLocale()));
    pending_.clear();
    return true;
}

bool SessionRecorder::stop()
{
    if (!isRecording())
        return true;
    const bool written = writeThrough();
    writeTimer_.stop();
    file_.close();
    return written;
}

QByteArray SessionRecorder::timelineLine(DataDirection direction, std::uint8_t byte, const QString &time) const
{
    static constexpr char digits[] = "0123456789abcdef";
    QByteArray line = time.toLatin1();
    line += direction == DataDirection::Sent ? " TX " : " RX ";
    line += digits[byte >> 4];
    line += digits[byte & 0xF];
    line += ' ';
    line += shown_[byte];
    line += '\n';
    return line;
}

void SessionRecorder::record(DataDirection direction, std::uint8_t byte)
{
    if (!isRecording())
        return;
    if (format_ == Format::ReceivedRaw) {
        if (direction != DataDirection::Received)
            return;
        pending_ += static_cast<char>(byte);
    } else {
        pending_ += timelineLine(direction, byte, stamper_.text(std::chrono::system_clock::now()));
    }
    if (!writeTimer_.isActive()) {
        pendingSince_.start();
        writeTimer_.start(kWriteThrough);
    } else if (pendingSince_.elapsed() >= kWriteThrough.count()) {
        // The timer is late (a long handler held the thread): keep the promise here.
        writeThrough();
    }
}

bool SessionRecorder::writeThrough()
{
    writeTimer_.stop();
    if (!isRecording() || pending_.isEmpty())
        return isRecording();
    if (!stillAtItsPath())
        return fail(tr("%1 is gone: its folder was removed or renamed.").arg(file_.fileName()));
    if (file_.write(pending_) != pending_.size())
        return fail(tr("Could not write to %1: %2.").arg(file_.fileName(), file_.errorString()));
    // Devices and pipes have nothing to sync; a file on a disk must reach it.
    if (::fdatasync(file_.handle()) != 0 && errno != EINVAL && errno != EROFS)
        return fail(tr("Could not write to %1: %2.").arg(file_.fileName(), QString::fromLocal8Bit(std::strerror(errno))));
    pending_.clear();
    return true;
}

bool SessionRecorder::stillAtItsPath() const
{
    struct stat st{};
    if (::stat(QFile::encodeName(file_.fileName()).constData(), &st) != 0)
        return false;
    return st.st_dev == device_ && st.st_ino == inode_;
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
