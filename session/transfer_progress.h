// The progress of a transfer or a program on the board: the child's own
// progress lines, the bytes that crossed each way, Cancel; at the end, what
// happened, until the user closes it. It leaves the window usable.
#ifndef TALVOREN_TRANSFER_PROGRESS_H
#define TALVOREN_TRANSFER_PROGRESS_H

#include "session/transfer_session.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TransferProgress : public QDialog
{
    Q_OBJECT

public:
    TransferProgress(const QString &title, QWidget *parent);

    // Lines that come faster than a few a second (lrzsz redraws its count every
    // block) go in together: each append lays out and paints the whole dialog.
    void addToolLine(const QString &line);
    // Throttled to a few times a second: a new label text lays the dialog out again.
    void showCounts(const TransferSession &session);
    void showCountsNow(const TransferSession &session);
    void showEnd(TransferSession::End end, const QString &text, const TransferSession &session);
    bool hasEnded() const { return ended_; }
    QString outcomeText() const;
    QString toolText() const;

signals:
    void cancelRequested();

protected:
    // Escape and the title bar's close ask to cancel while it runs: the dialog is
    // where its end is told.
    void reject() override;
    void closeEvent(QCloseEvent *event) override;

private:
    void showToolLines();

    QLabel *lblCounts = nullptr;
    QLabel *lblOutcome = nullptr;
    QPlainTextEdit *txtTool = nullptr;
    QPushButton *btnCancel = nullptr;
    QElapsedTimer shown_;
    QStringList toolLines_;
    QElapsedTimer linesShown_;
    QTimer linesLater_;
    bool ended_ = false;
};

#endif
