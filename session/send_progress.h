// The progress of a file or clipboard send: bytes sent of all, bytes a second,
// time left, a board that keeps its register full, and Cancel. It leaves the
// window usable; it only reads the sender.
#ifndef TALVOREN_SEND_PROGRESS_H
#define TALVOREN_SEND_PROGRESS_H

#include <QElapsedTimer>
#include <QProgressDialog>

class ByteSender;

class SendProgress : public QProgressDialog
{
    Q_OBJECT

public:
    SendProgress(const QString &what, qsizetype leftOut, QWidget *parent);

    // Throttled to a few times a second: a new label text lays the dialog out again.
    void showProgress(const ByteSender &sender);
    void showProgressNow(const ByteSender &sender);

private:
    QString what_;
    qsizetype leftOut_;
    QElapsedTimer shown_;
};

#endif
