// Sending a file or the clipboard: each byte as a typed byte goes, shown in the
// combined and transmit panes once the board has it.
#include "session/send_progress.h"
#include "session/session_tools.h"
#include "pane/terminal_pane.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using SessionDialogs::FileQuestion;

namespace {

// A send goes one byte an exchange; more than this would take the better part
// of a day, and is read into memory whole.
constexpr qint64 kMaxSendBytes = 64 * 1024 * 1024;

QString tooLarge()
{
    return SessionTools::tr("it holds more than %1 MiB").arg(kMaxSendBytes / (1024 * 1024));
}

// Why what is not a regular file is not sent: a pipe or a device may never end,
// or never give a byte.
QString notARegularFile(mode_t mode)
{
    if (S_ISDIR(mode))
        return SessionTools::tr("it is a folder, not a file");
    if (S_ISFIFO(mode))
        return SessionTools::tr("it is a pipe (FIFO), not a regular file");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return SessionTools::tr("it is a device, not a regular file");
    if (S_ISSOCK(mode))
        return SessionTools::tr("it is a socket, not a regular file");
    return SessionTools::tr("it is not a regular file");
}

// At most kMaxSendBytes + 1 bytes of the regular file at `path`; empty with the
// reason in `problem` for anything else. Opened without blocking, so that a
// pipe with no writer is told at once; its kind is that of what was opened.
QByteArray readForSending(const QString &path, QString *problem)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *problem = QString::fromLocal8Bit(std::strerror(errno));
        return {};
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *problem = file.errorString();
        return {};
    }
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
        *problem = QString::fromLocal8Bit(std::strerror(errno));
        return {};
    }
    if (!S_ISREG(st.st_mode)) {
        *problem = notARegularFile(st.st_mode);
        return {};
    }
    if (st.st_size > kMaxSendBytes) {
        *problem = tooLarge();
        return {};
    }
    // Whatever size it reported: files under /proc say 0, and a file may grow.
    QByteArray bytes;
    char chunk[64 * 1024];
    while (bytes.size() <= kMaxSendBytes) {
        const qint64 n = file.read(chunk, std::min<qint64>(qint64(sizeof chunk), kMaxSendBytes + 1 - bytes.size()));
        if (n < 0) {
            *problem = file.errorString();
            return {};
        }
        if (n == 0)
            break;
        bytes.append(chunk, n);
    }
    if (bytes.size() > kMaxSendBytes) {
        *problem = tooLarge();
        return {};
    }
    return bytes;
}

} // namespace

void SessionTools::sendFile()
{
    const FileQuestion question{FileQuestion::Mode::Open, tr("Send File"), {tr("All files (*)")}};
    askForFile_(port_.window, question, [this](const QString &path, int) {
        const QString name = QFileInfo(path).fileName();
        QString problem;
        const QByteArray bytes = readForSending(path, &problem);
        if (problem.isEmpty() && bytes.isEmpty())
            problem = tr("it is empty");
        if (!problem.isEmpty()) {
            SessionDialogs::tell(port_.window, QMessageBox::Warning, tr("Send File"), tr("Nothing sent from %1: %2.").arg(path, problem));
            return;
        }
        // A send may have started while the dialog was open (a quick send's repeat).
        if (!startSend(bytes, name, 0))
            SessionDialogs::tell(port_.window, QMessageBox::Information, tr("Send File"),
                                 tr("Nothing sent from %1: a send is running.").arg(path));
    });
}

void SessionTools::sendClipboard()
{
    // A character goes as the byte of its code, as when typed; beyond 0xff there is none.
    // Fetched only now, once: another program's text may be large.
    const QString text = QGuiApplication::clipboard()->text();
    if (text.size() > kMaxSendBytes) {
        SessionDialogs::tell(port_.window, QMessageBox::Information, tr("Send Clipboard"),
                             tr("Nothing sent: the clipboard holds more than %1 MiB of text.").arg(kMaxSendBytes / (1024 * 1024)));
        return;
    }
    QByteArray bytes;
    bytes.reserve(text.size());
    qsizetype leftOut = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c <= 0xFF) {
            bytes += static_cast<char>(c);
            continue;
        }
        ++leftOut;
        // A character beyond the 16-bit range is two code units, left out as one.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
    }
    if (bytes.isEmpty()) {
        SessionDialogs::tell(port_.window, QMessageBox::Information, tr("Send Clipboard"),
                             leftOut > 0 ? tr("Nothing sent: the clipboard holds only characters above 0xff (%1).").arg(leftOut)
                                         : tr("Nothing sent: the clipboard holds no text."));
        return;
    }
    if (!startSend(bytes, tr("the clipboard"), leftOut))
        SessionDialogs::tell(port_.window, QMessageBox::Information, tr("Send Clipboard"),
                             tr("Nothing sent: a send is running."));
}

bool SessionTools::startSend(const QByteArray &bytes, const QString &what, qsizetype leftOut,
                             std::chrono::milliseconds showProgressAfter)
{
    if (sender_->isRunning() || transfer_->isRunning())
        return false;
    sendWhat_ = what;
    sendLeftOut_ = leftOut;
    sendCancelledBecause_.clear();
    sendProgress_ = new SendProgress(what, leftOut, port_.window);
    connect(sendProgress_, &QProgressDialog::canceled, this, [this] { cancelSend(QString()); });
    sender_->start(bytes);
    sendStarted_.start();
    showProgressAfter_ = showProgressAfter;
    if (showProgressAfter.count() <= 0)
        sendProgress_->showProgressNow(*sender_);
    return true;
}

void SessionTools::cancelSend(const QString &why)
{
    // Nothing more of a transfer may go to another board, or after the window.
    if (transfer_ && transfer_->isRunning())
        transfer_->abort(why.isEmpty() ? tr("The window closed.") : why);
    if (!sender_ || !sender_->isRunning())
        return;
    sendCancelledBecause_ = why;
    sender_->cancel();
}

void SessionTools::sender_BytesSent(const QByteArray &bytes)
{
    port_.showSent(bytes);
}

void SessionTools::sender_Finished(ByteSender::End end)
{
    if (sendProgress_) {
        sendProgress_->disconnect(this);
        sendProgress_->hide();
        sendProgress_->deleteLater();
        sendProgress_ = nullptr;
    }
    const QLocale locale;
    const QString went = tr("%1 of %2 bytes went to the board and show in the panes.")
                             .arg(locale.toString(qint64(sender_->sentCount())), locale.toString(qint64(sender_->total())));
    const QString leftOut = sendLeftOut_ > 0
        ? tr("\n%n character(s) above 0xff had no byte and were left out.", nullptr, int(sendLeftOut_))
        : QString();
    switch (end) {
    case ByteSender::End::Done:
        if (sendLeftOut_ > 0)
            SessionDialogs::tell(port_.window, QMessageBox::Information, tr("Sent"),
                                 tr("Sent %1: %2").arg(sendWhat_, went) + leftOut);
        break;
    case ByteSender::End::Cancelled:
        // The user's own Cancel and a closing window need no word; a change of connection does.
        if (!sendCancelledBecause_.isEmpty())
            SessionDialogs::tell(port_.window, QMessageBox::Information, tr("Send cancelled"),
                                 tr("Sending %1 was cancelled: %2\n%3").arg(sendWhat_, sendCancelledBecause_, went) + leftOut);
        break;
    case ByteSender::End::Failed: {
        // The status line has told what failed; the box repeats it beside the count.
        QString reason = sender_->stopReason();
        if (reason.endsWith(QLatin1Char('.')))
            reason.chop(1);
        SessionDialogs::tell(port_.window, QMessageBox::Warning, tr("Sending stopped"),
                             tr("Sending %1 stopped: %2.\n%3").arg(sendWhat_, reason, went) + leftOut);
        break;
    }
    case ByteSender::End::StayedFull:
        SessionDialogs::tell(port_.window, QMessageBox::Warning, tr("Sending stopped"),
                             tr("Sending %1 stopped: the board took no byte for %2 s (%3).\n%4")
                                     .arg(sendWhat_, QString::number(sender_->giveUpAfter().count() / 1000),
                                          sender_->stopReason(), went)
                             + leftOut);
        break;
    }
    sendCancelledBecause_.clear();
}
