// Where a transfer starts and ends in the window: its progress dialog, and what
// the end tells.
#include "session/session_tools.h"
#include "session/transfer_progress.h"

bool SessionTools::startTransfer(const TransferSession::Job &job, QString *problem)
{
    if (sender_->isRunning()) {
        *problem = tr("a send is running");
        return false;
    }
    if (!transfer_->start(job, problem))
        return false;
    // The dialog of the transfer before stays until its user closes it.
    transferProgress_ = new TransferProgress(TransferSession::describe(job), port_.window);
    connect(transferProgress_, &TransferProgress::cancelRequested, this, &SessionTools::cancelTransfer);
    connect(transfer_, &TransferSession::toolLine, transferProgress_, &TransferProgress::addToolLine);
    connect(transfer_, &TransferSession::progress, transferProgress_,
            [this, dialog = transferProgress_] { dialog->showCounts(*transfer_); });
    connect(transferProgress_, &QObject::destroyed, this, [this, dialog = transferProgress_] {
        if (transferProgress_ == dialog)
            transferProgress_ = nullptr;
    });
    transferProgress_->showCountsNow(*transfer_);
    transferProgress_->show();
    return true;
}

bool SessionTools::isTransferring() const
{
    return transfer_->isRunning();
}

void SessionTools::cancelTransfer()
{
    transfer_->cancel();
}

void SessionTools::transfer_Finished(TransferSession::End end, const QString &text)
{
    if (!transferProgress_)
        return;
    transfer_->disconnect(transferProgress_);
    transferProgress_->showEnd(end, text, *transfer_);
}
