// Sending a file or the clipboard: each byte as a typed byte goes, shown in the
// combined and transmit panes once the board has it.
#include "link/status_texts.h"
#include "session/send_progress.h"
#include "session/session_tools.h"
#include "pane/terminal_pane.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>

using SessionDialogs::FileQuestion;

namespace {

// A send goes one byte an exchange; more than this would take the better part
// of a day, and is read into memory whole.
constexpr qint64 kMaxSendBytes = 64 * 1024 * 1024;

} // namespace

void SessionTools::sendFile()
{
    const FileQuestion question{FileQuestion::Mode::Open, tr("Send File"), {tr("All files (*)")}};
    askForFile_(port_.window, question, [this](const QString &path, int) {
        const QString name = QFileInfo(path).fileName();
        QFile file(path);
        QString problem;
        QByteArray bytes;
        if (!file.open(QIODevice::ReadOnly))
            problem = file.errorString();
        else if (file.size() > kMaxSendBytes)
            problem = tr("it holds more than %1 MiB").arg(kMaxSendBytes / (1024 * 1024));
        else if (bytes = file.readAll(); file.error() != QFileDevice::NoError)
            problem = file.errorString();
        else if (bytes.isEmpty())
            problem = tr("it is empty");
        if (!problem.isEmpty()) {
            SessionDialogs::tell(port_.window, QMessageBox::Warning, tr("Send File"), tr("Nothing sent from %1: %2.").arg(path, problem));
            return;
        }
        startSend(bytes, name, 0);
    });
}

void SessionTools::sendClipboard()
{
    // A character goes as the byte of its code, as when typed; beyond 0xff there is none.
    QByteArray bytes;
    qsizetype leftOut = 0;
    for (const char32_t c : QGuiApplication::clipboard()->text().toUcs4()) {
        if (c > 0xFF)
            ++leftOut;
        else
            bytes += static_cast<char>(c);
    }
    if (bytes.isEmpty()) {
        SessionDialogs::tell(port_.window, QMessageBox::Information, tr("Send Clipboard"),
                             leftOut > 0 ? tr("Nothing sent: the clipboard holds only characters above 0xff (%1).").arg(leftOut)
                                         : tr("Nothing sent: the clipboard holds no text."));
        return;
    }
    startSend(bytes, tr("the clipboard"), leftOut);
}

void SessionTools::startSend(const QByteArray &bytes, const QString &what, qsizetype leftOut,
                             std::chrono::milliseconds showProgressAfter)
{
    if (sender_->isRunning())
        return;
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
}

void SessionTools::cancelSend(const QString &why)
{
    if (!sender_ || !sender_->isRunning())
        return;
    sendCancelledBecause_ = why;
    sender_->cancel();
}

void SessionTools::sender_BytesSent(const QByteArray &bytes)
{
    // In both panes as if typed into the receive pane: appended, never edited.
    const QString sent = QString::fromLatin1(bytes);
    port_.txtTerm->appendText(sent, PaneDirection::Sent);
    port_.txtOut->appendText(sent);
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
        QString reason = port_.statusLine->text();
        if (reason.endsWith(QLatin1Char('.')))
            reason.chop(1);
        SessionDialogs::tell(port_.window, QMessageBox::Warning, tr("Sending stopped"),
                             tr("Sending %1 stopped: %2.\n%3").arg(sendWhat_, reason, went) + leftOut);
        break;
    }
    case ByteSender::End::StayedFull:
        SessionDialogs::tell(port_.window, QMessageBox::Warning, tr("Sending stopped"),
                             tr("Sending %1 stopped: the board took no byte for %2 s (%3).\n%4")
                                     .arg(sendWhat_)
                                     .arg(sender_->giveUpAfter().count() / 1000)
                                     .arg(StatusText::DownloadFull, went)
                             + leftOut);
        break;
    }
    sendCancelledBecause_.clear();
}
