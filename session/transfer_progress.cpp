/*
 * Lays out the transfer dialog and throttles its updates. The child's lines wait in toolLines_ and
 * go into the text at most every 100 ms, either at once or through the single-shot linesLater_.
 * The byte counts are redrawn at most every 250 ms unless showCountsNow() is called. Until
 * showEnd() sets ended_, Cancel, Escape and the title bar's close only emit cancelRequested();
 * after that, Cancel reads Close and closing deletes the dialog.
 */
#include "session/transfer_progress.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The counts label is redrawn at most this often, and waiting tool lines are flushed at most every
// kLinesEveryMs.
constexpr qint64 kRefreshMs = 250;
constexpr qint64 kLinesEveryMs = 100;
// What the dialog keeps of the child's lines: lrzsz redraws its count often.
constexpr int kMaxLines = 500;

} // namespace

TransferProgress::TransferProgress(const QString &title, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("transferProgress"));
    setWindowTitle(title);
    setWindowModality(Qt::NonModal);
    // The dialog frees itself once it closes, so any pointer held to it dangles after that.
    setAttribute(Qt::WA_DeleteOnClose);

    auto *what = new QLabel(title, this);
    what->setTextFormat(Qt::PlainText);
    what->setWordWrap(true);
    lblCounts = new QLabel(this);
    lblCounts->setObjectName(QStringLiteral("lblCounts"));
    txtTool = new QPlainTextEdit(this);
    txtTool->setObjectName(QStringLiteral("txtTool"));
    txtTool->setReadOnly(true);
    // The text keeps at most kMaxLines blocks and drops the oldest ones first.
    txtTool->setMaximumBlockCount(kMaxLines);
    txtTool->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    txtTool->setAccessibleName(tr("The program's progress"));
    txtTool->setMinimumSize(420, 140);
    lblOutcome = new QLabel(this);
    lblOutcome->setObjectName(QStringLiteral("lblOutcome"));
    lblOutcome->setTextFormat(Qt::PlainText);
    lblOutcome->setWordWrap(true);
    lblOutcome->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblOutcome->setText(tr("Typed keys are held back until it ends."));
    btnCancel = new QPushButton(tr("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnCancel, &QPushButton::clicked, this, [this] {
        // Before the end, this button only asks to cancel; showEnd() turns it into Close.
        if (ended_)
            close();
        else
            emit cancelRequested();
    });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(what);
    layout->addWidget(lblCounts);
    layout->addWidget(txtTool, 1);
    layout->addWidget(lblOutcome);
    layout->addWidget(btnCancel, 0, Qt::AlignRight);

    linesLater_.setSingleShot(true);
    connect(&linesLater_, &QTimer::timeout, this, &TransferProgress::showToolLines);
}

void TransferProgress::addToolLine(const QString &line)
{
    toolLines_.append(line);
    // The first line, or one that comes 100 ms after the last flush, is shown at once. Otherwise
    // one timer covers the rest: after a flush at 0 ms, a line at 30 ms starts a 70 ms timer, and
    // lines at 50 and 60 ms only join the queue.
    if (!linesShown_.isValid() || linesShown_.elapsed() >= kLinesEveryMs)
        showToolLines();
    else if (!linesLater_.isActive())
        linesLater_.start(int(kLinesEveryMs - linesShown_.elapsed()));
}

void TransferProgress::showToolLines()
{
    // Every flush, timed or direct, restarts the 100 ms window and cancels a pending timer. An
    // empty queue restarts the window too.
    linesLater_.stop();
    linesShown_.start();
    if (toolLines_.isEmpty())
        return;
    // Only the last lines stay; the rest would be laid out to be dropped.
    if (toolLines_.size() > kMaxLines)
        toolLines_.remove(0, toolLines_.size() - kMaxLines);
    // One append for the whole batch, so the text is laid out once per flush rather than once per
    // line.
    txtTool->appendPlainText(toolLines_.join(QLatin1Char('\n')));
    toolLines_.clear();
}

void TransferProgress::showCounts(const TransferSession &session)
{
    if (!shown_.isValid() || shown_.elapsed() >= kRefreshMs)
        showCountsNow(session);
}

void TransferProgress::showCountsNow(const TransferSession &session)
{
    shown_.start();
    const QLocale locale;
    // Kept at least 1 ms so the rate never divides by zero. For example, 3000 bytes moved in 1500
    // ms shows 2000 bytes/s.
    const qint64 ms = std::max<qint64>(session.elapsedMs(), 1);
    const qint64 moved = session.bytesToBoard() + session.bytesFromBoard();
    lblCounts->setText(tr("%1 bytes to the board, %2 from it; %3 bytes/s")
                           .arg(locale.toString(session.bytesToBoard()), locale.toString(session.bytesFromBoard()),
                                locale.toString(moved * 1000 / ms)));
}

void TransferProgress::showEnd(TransferSession::End end, const QString &text, const TransferSession &session)
{
    ended_ = true;
    // Flushes the queued lines and redraws the counts past both throttles, so the final state
    // shows.
    showToolLines();
    showCountsNow(session);
    Q_UNUSED(end);
    lblOutcome->setText(text);
    btnCancel->setText(tr("Close"));
    btnCancel->setFocus();
}

QString TransferProgress::outcomeText() const
{
    return lblOutcome->text();
}

QString TransferProgress::toolText() const
{
    return txtTool->toPlainText();
}

void TransferProgress::reject()
{
    if (ended_)
        QDialog::reject();
    else
        emit cancelRequested();
}

void TransferProgress::closeEvent(QCloseEvent *event)
{
    if (ended_)
        return QDialog::closeEvent(event);
    // While the transfer runs, the window stays open and the close becomes a request to cancel.
    event->ignore();
    emit cancelRequested();
}
