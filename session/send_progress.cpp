/*
 * Shows a non-modal progress dialog for a running send, built from what the ByteSender reports: a
 * bar in thousandths, byte counts, rate and time left, a note while the board stays full, and how
 * many characters were left out. showProgress may be called on every step of the send and rebuilds
 * the label only after kRefreshMs; showProgressNow always rebuilds and restarts that clock. Auto
 * close and auto reset are off, so the dialog keeps its last state until its owner closes it.
 */
#include "session/send_progress.h"
#include "session/byte_sender.h"

#include <QLocale>

namespace {

constexpr qint64 kRefreshMs = 250;

QString duration(qint64 ms)
{
    // Milliseconds round up to whole seconds: 1001 ms gives 2 s, "0:02"; 3,725,000 ms gives 3725
    // s, "1:02:05". Below an hour the minutes are not padded: 125 s gives "2:05".
    const qint64 s = (ms + 999) / 1000;
    return s >= 3600 ? QStringLiteral("%1:%2:%3").arg(s / 3600).arg(s / 60 % 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'))
                     : QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

SendProgress::SendProgress(const QString &what, qsizetype leftOut, QWidget *parent)
    : QProgressDialog(parent)
    , what_(what)
    , leftOut_(leftOut)
{
    setObjectName(QStringLiteral("sendProgress"));
    setWindowTitle(tr("Sending"));
    setWindowModality(Qt::NonModal);
    setAutoClose(false);
    setAutoReset(false);
    setCancelButtonText(tr("Cancel"));
    setMinimumWidth(360);
}

void SendProgress::showProgress(const ByteSender &sender)
{
    // An invalid timer means nothing was shown yet, so the first call always shows.
    if (!shown_.isValid() || shown_.elapsed() >= kRefreshMs)
        showProgressNow(sender);
}

void SendProgress::showProgressNow(const ByteSender &sender)
{
    shown_.start();
    const QLocale locale;
    // The bar counts in thousandths: files may hold more bytes than an int.
    setRange(0, 1000);
    // Example: 1,500,000 of 3,000,000 bytes gives 500; a total of zero shows an empty bar.
    setValue(sender.total() > 0 ? int(1000 * sender.sentCount() / sender.total()) : 0);

    QStringList lines;
    lines << tr("Sending %1").arg(what_);
    QString counts = tr("%1 of %2 bytes").arg(locale.toString(qint64(sender.sentCount())), locale.toString(qint64(sender.total())));
    if (sender.bytesPerSecond() > 0)
        counts += tr(", %1 bytes/s, %2 left").arg(locale.toString(qRound64(sender.bytesPerSecond())), duration(sender.millisecondsLeft()));
    lines << counts;
    // A board that drains at its own pace is full between bytes; say so only once it lasts.
    if (const qint64 full = sender.fullForMs(); full >= 1000)
        lines << tr("The board takes nothing: waiting %1 s of %2 s").arg(full / 1000).arg(sender.giveUpAfter().count() / 1000);
    if (leftOut_ > 0)
        lines << tr("%n character(s) above 0xff left out", nullptr, int(leftOut_));
    lines << tr("Keys typed meanwhile are not sent.");
    setLabelText(lines.join(QLatin1Char('\n')));
    // Shown on the first rebuild only; later rebuilds just change the texts.
    if (!isVisible())
        show();
}
