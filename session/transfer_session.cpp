#include "session/transfer_session.h"
#include "session/command_line.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace {

// The lines of the child's own words kept for the end's message.
constexpr qsizetype kLastLines = 3;
// A progress line longer than this is cut: a program may write anything.
constexpr qsizetype kMaxLine = 512;

QString protocolName(TransferSession::Kind kind)
{
    switch (kind) {
    case TransferSession::Kind::Xmodem:
        return QStringLiteral("XMODEM");
    case TransferSession::Kind::Ymodem:
        return QStringLiteral("YMODEM");
    case TransferSession::Kind::Zmodem:
        return QStringLiteral("ZMODEM");
    case TransferSession::Kind::Program:
        break;
    }
    return QString();
}

} // namespace

TransferSession::TransferSession(Link link, QObject *parent)
    : QObject(parent)
    , link_(std::move(link))
{
    connect(&reader_, &ShortWait::timeout, this, &TransferSession::readNow);
    writer_.setSingleShot(true);
    writer_.setTimerType(Qt::PreciseTimer);
    connect(&writer_, &QTimer::timeout, this, &TransferSession::pump);
    killer_.setSingleShot(true);
    connect(&killer_, &QTimer::timeout, this, [this] {
        if (child_)
            child_->kill();
    });
}

TransferSession::~TransferSession()
{
    if (child_) {
        child_->disconnect(this);
        child_->kill();
        child_->waitForFinished(1000);
    }
}

bool TransferSession::commandFor(const Job &job, QString *program, QStringList *arguments, QString *folder,
                                 QString *problem)
{
    arguments->clear();
    folder->clear();
    if (job.kind == Kind::Program) {
        // No shell: the line is split as a shell would, and run as it is.
        const QStringList words = CommandLine::split(job.commandLine, problem);
        if (words.isEmpty()) {
            if (problem->isEmpty())
                *problem = tr("the command line is empty");
            return false;
        }
        *program = words.front();
        *arguments = words.mid(1);
        return true;
    }
    const QFileInfo target(job.path);
    QString tool;
    // -vv: progress lines on standard error; -b: the bytes as they are.
    if (job.direction == Direction::Send) {
        if (!target.isFile()) {
            *problem = tr("%1 is not a file").arg(job.path);
            return false;
        }
        tool = job.kind == Kind::Xmodem ? QStringLiteral("sx") : job.kind == Kind::Ymodem ? QStringLiteral("sb")
                                                                                          : QStringLiteral("sz");
        *arguments << QStringLiteral("-vv") << QStringLiteral("-b");
        // 1 KiB blocks: what boot loaders take (U-Boot's loadx and loady).
        if (job.kind != Kind::Zmodem)
            *arguments << QStringLiteral("-k");
        // Run beside the file, so that the board is told its name and no more;
        // "--" keeps a name that starts with a dash a name.
        *folder = target.absolutePath();
        *arguments << QStringLiteral("--") << target.fileName();
    } else if (job.kind == Kind::Xmodem) {
        // XMODEM names no file: the user chose it, and agreed to replace it.
        if (target.fileName().isEmpty() || target.isDir()) {
            *problem = tr("%1 is not a file name").arg(job.path);
            return false;
        }
        tool = QStringLiteral("rx");
        *folder = target.absolutePath();
        *arguments << QStringLiteral("-vv") << QStringLiteral("-b") << QStringLiteral("-c") << QStringLiteral("-y")
                   << QStringLiteral("--") << target.fileName();
    } else {
        if (!target.isDir()) {
            *problem = tr("%1 is not a folder").arg(job.path);
            return false;
        }
        tool = job.kind == Kind::Ymodem ? QStringLiteral("rb") : QStringLiteral("rz");
        *folder = target.absoluteFilePath();
        // The board names the files: restricted to the folder chosen (-R), and a
        // file already there is kept, the new one renamed (-E).
        *arguments << QStringLiteral("-vv") << QStringLiteral("-b") << QStringLiteral("-R") << QStringLiteral("-E");
    }
    *program = QStandardPaths::findExecutable(tool);
    if (program->isEmpty()) {
        *problem = tr("%1 was not found; it comes with the lrzsz package").arg(tool);
        return false;
    }
    return true;
}

QString TransferSession::describe(const Job &job)
{
    const QString name = QFileInfo(job.path).fileName();
    switch (job.kind) {
    case Kind::Program:
        return tr("Running %1").arg(job.commandLine);
    case Kind::Xmodem:
        if (job.direction == Direction::Receive)
            return tr("Receiving %1 with XMODEM").arg(name);
        break;
    case Kind::Ymodem:
    case Kind::Zmodem:
        if (job.direction == Direction::Receive)
            return tr("Receiving into %1 with %2").arg(QDir::toNativeSeparators(job.path), protocolName(job.kind));
        break;
    }
    return tr("Sending %1 with %2").arg(name, protocolName(job.kind));
}

qint64 TransferSession::childId() const
{
    return child_ && child_->state() != QProcess::NotRunning ? child_->processId() : 0;
}

bool TransferSession::start(const Job &job, QString *problem)
{
    if (running_) {
        *problem = tr("a transfer is running");
        return false;
    }
    QString program;
    QStringList arguments;
    QString folder;
    if (!commandFor(job, &program, &arguments, &folder, problem))
        return false;
    job_ = job;
    running_ = true;
    childGone_ = false;
    relaying_ = true;
    cancelAsked_ = false;
    stopEnd_ = End::Done;
    stopText_.clear();
    toBoardPending_.clear();
    errorLine_.clear();
    lastLines_.clear();
    toBoard_ = 0;
    fromBoard_ = 0;
    fullSince_.invalidate();
    failingSince_.invalidate();
    sinceMoved_.start();
    answerWait_ = std::chrono::microseconds(0);
    started_.start();

    if (child_)
        child_->deleteLater();
    child_ = new QProcess(this);
    child_->setProgram(program);
    child_->setArguments(arguments);
    if (!folder.isEmpty())
        child_->setWorkingDirectory(folder);
    connect(child_, &QProcess::readyReadStandardOutput, this, &TransferSession::readChildOutput);
    connect(child_, &QProcess::readyReadStandardError, this, [this] { readChildErrors(false); });
    connect(child_, &QProcess::finished, this, &TransferSession::childFinished);
    connect(child_, &QProcess::errorOccurred, this, &TransferSession::childError);
    child_->start(QIODevice::ReadWrite);
    scheduleRead();
    return true;
}

void TransferSession::cancel()
{
    if (!running_ || cancelAsked_)
        return;
    cancelAsked_ = true;
    if (childGone_)
        return;
    // lrzsz answers SIGTERM with its cancel sequence before it exits; the relay
    // carries that to the board.
    child_->terminate();
    killer_.start(kKillAfter);
}

void TransferSession::abort(const QString &why)
{
    if (running_)
        stopWith(End::Cancelled, why);
}

void TransferSession::boardBytes(const QByteArray &bytes)
{
    if (!running_ || !relaying_ || childGone_ || bytes.isEmpty())
        return;
    child_->write(bytes);
    // Into the pipe now, not at the loop's next turn: a stop-and-wait protocol
    // sends its next block only once it has the acknowledgement. A zero wait
    // never blocks; what the pipe cannot take yet goes as it drains. It may
    // also hand over the child's output, while the board's channel that
    // brought these bytes is still open: that waits for the pump's timer.
    feedingChild_ = true;
    child_->waitForBytesWritten(0);
    feedingChild_ = false;
    answerWait_ = std::chrono::microseconds(0);
    sinceMoved_.start();
    fromBoard_ += bytes.size();
    emit progress();
}

void TransferSession::readChildOutput()
{
    const QByteArray bytes = child_->readAllStandardOutput();
    if (!relaying_)
        return;
    toBoardPending_ += bytes;
    if (!writer_.isActive())
        pump();
}

void TransferSession::readChildErrors(bool toTheEnd)
{
    errorLine_ += child_->readAllStandardError();
    qsizetype from = 0;
    for (qsizetype i = 0; i < errorLine_.size(); ++i) {
        const char c = errorLine_[i];
        if (c != '\n' && c != '\r')
            continue;
        // The child's own text, in the locale's encoding, as a terminal would show it.
        const QString line = QString::fromLocal8Bit(errorLine_.sliced(from, std::min(i - from, kMaxLine))).trimmed();
        from = i + 1;
        if (line.isEmpty())
            continue;
        lastLines_.append(line);
        if (lastLines_.size() > kLastLines)
            lastLines_.removeFirst();
        emit toolLine(line);
    }
    errorLine_.remove(0, from);
    if (errorLine_.size() > kMaxLine * 4 || (toTheEnd && !errorLine_.isEmpty())) {
        errorLine_.append('\n');
        readChildErrors(false);
    }
}

PutBlockResult TransferSession::offer()
{
    if (!link_.putBytes) {
        const PutResult one = link_.putByte(static_cast<std::uint8_t>(toBoardPending_[0]));
        return {one.outcome, one.went() ? 1 : 0, one.reason};
    }
    const qsizetype count = std::min(kMaxBlock, toBoardPending_.size());
    PutBlockResult result = link_.putBytes(toBoardPending_.constData(), count);
    result.taken = std::clamp<qsizetype>(result.taken, 0, count);
    if (result.outcome == PutOutcome::Sent && result.taken == 0)
        result.outcome = PutOutcome::DownloadFull;
    return result;
}

void TransferSession::pump()
{
    if (pumping_ || !running_)
        return;
    if (feedingChild_) {
        if (!writer_.isActive())
            writer_.start(0);
        return;
    }
    pumping_ = true;
    QElapsedTimer slice;
    slice.start();
    bool full = false;
    while (relaying_ && !toBoardPending_.isEmpty()) {
        const PutBlockResult result = offer();
        if (result.taken > 0) {
            // The board has these, whatever became of the exchange.
            const QByteArray went = toBoardPending_.first(result.taken);
            link_.showSent(went);
            emit bytesSent(went);
            toBoardPending_.remove(0, result.taken);
            toBoard_ += result.taken;
            sinceMoved_.start();
            answerWait_ = kFirstAnswerWait;
            emit progress();
        }
        if (result.outcome == PutOutcome::NotSent || result.outcome == PutOutcome::SentCloseFailed) {
            pumping_ = false;
            if (failedLongEnough(result.reason))
                return;
            writer_.start(kRetryFailedAfter);
            return;
        }
        failingSince_.invalidate();
        if (result.outcome == PutOutcome::DownloadFull) {
            if (result.taken > 0 || !fullSince_.isValid())
                fullSince_.start();
            if (fullSince_.elapsed() >= kGiveUpAfter.count()) {
                pumping_ = false;
                return stopWith(End::BoardFailed, tr("the board took no byte for %1 s (%2)")
                                                      .arg(kGiveUpAfter.count() / 1000)
                                                      .arg(result.reason));
            }
            full = true;
            break;
        }
        fullSince_.invalidate();
        if (slice.elapsed() >= kSlice.count())
            break;
    }
    pumping_ = false;
    // The board's answer to what just went is read at once, not at the next tick.
    readNow();
    if (!running_ || !relaying_)
        return;
    if (!toBoardPending_.isEmpty())
        writer_.start(full ? kRetryFullAfter : std::chrono::milliseconds(0));
    else
        finishIfDone();
}

void TransferSession::readNow()
{
    if (!running_ || !relaying_ || !link_.readWaiting)
        return;
    const ReadResult read = link_.readWaiting();
    if (read.ok)
        failingSince_.invalidate();
    else if (failedLongEnough(read.reason))
        return;
    scheduleRead();
}

void TransferSession::scheduleRead()
{
    if (!running_ || !relaying_ || !link_.readWaiting)
        return;
    // Waits, never turns of the loop read back to back: the board's side needs
    // the processor to answer. Output still going is read behind by pump().
    std::chrono::microseconds next = kReadQuiet;
    if (answerWait_ > std::chrono::microseconds::zero() && answerWait_ < kReadEvery && toBoardPending_.isEmpty()) {
        next = answerWait_;
        answerWait_ *= 2;
    } else if (sinceMoved_.elapsed() < kQuietAfter.count()) {
        next = kReadEvery;
    }
    reader_.start(next);
}

bool TransferSession::failedLongEnough(const QString &reason)
{
    // A board that answered late once is still there (the library has kept what
    // crossed before the failure); one that fails every exchange for a while is not.
    if (!failingSince_.isValid())
        failingSince_.start();
    if (failingSince_.elapsed() < kFailingFor.count())
        return false;
    stopWith(End::BoardFailed, reason);
    return true;
}

void TransferSession::childFinished(int exitCode, QProcess::ExitStatus status)
{
    exitCode_ = exitCode;
    exitStatus_ = status;
    childGone_ = true;
    killer_.stop();
    // Its last words: the tail of its output still goes to the board.
    toBoardPending_ += child_->readAllStandardOutput();
    readChildErrors(true);
    if (!relaying_)
        return finish(stopEnd_, stopText_);
    if (!toBoardPending_.isEmpty() && !writer_.isActive())
        pump();
    else
        finishIfDone();
}

void TransferSession::childError(QProcess::ProcessError error)
{
    if (error != QProcess::FailedToStart || !running_)
        return;
    childGone_ = true;
    relaying_ = false;
    finish(End::ToolFailed, tr("%1 could not start: %2").arg(child_->program(), child_->errorString()));
}

void TransferSession::stopWith(End end, const QString &text)
{
    if (!relaying_)
        return;
    relaying_ = false;
    stopEnd_ = end;
    stopText_ = text;
    toBoardPending_.clear();
    writer_.stop();
    reader_.stop();
    if (childGone_)
        return finish(end, text);
    child_->kill();
}

void TransferSession::finishIfDone()
{
    if (!running_ || !childGone_ || !toBoardPending_.isEmpty() || !relaying_)
        return;
    const QString name = QFileInfo(child_->program()).fileName();
    if (cancelAsked_)
        return finish(End::Cancelled, toolError());
    if (exitStatus_ == QProcess::CrashExit)
        return finish(End::ToolFailed, tr("%1 ended abnormally.").arg(name) + toolError());
    if (exitCode_ != 0)
        return finish(End::ToolFailed, tr("%1 ended with exit status %2.").arg(name).arg(exitCode_) + toolError());
    if (job_.kind == Kind::Program)
        return finish(End::Done, tr("%1 ended with exit status 0.").arg(name));
    finish(End::Done, QString());
}

QString TransferSession::toolError() const
{
    return lastLines_.isEmpty() ? QString() : QStringLiteral("\n") + lastLines_.join(QLatin1Char('\n'));
}

void TransferSession::finish(End end, const QString &detail)
{
    if (!running_)
        return;
    QString text;
    switch (end) {
    case End::Done:
        text = tr("Done.");
        break;
    case End::Cancelled:
        text = tr("Cancelled.");
        break;
    case End::ToolFailed:
        text = tr("Failed:");
        break;
    case End::BoardFailed:
        text = tr("Stopped, the board failed:");
        break;
    }
    if (!detail.isEmpty())
        text += (detail.startsWith(QLatin1Char('\n')) ? QString() : QStringLiteral(" ")) + detail;
    running_ = false;
    relaying_ = false;
    reader_.stop();
    writer_.stop();
    killer_.stop();
    emit finished(end, text);
}
