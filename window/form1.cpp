#include "link/optional_entries.h"
#include "window/display_mode.h"
#include "window/form1.h"
#include "session/fetch_all_choice.h"
#include "session/send_tools.h"
#include "session/transfer_tools.h"
#include "window/fetch_all.h"
#include "session/session_tools.h"
#include "window/frame_pacer.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

Form1::Form1()
{
    // The icon lives in Form1's own static library, which the linker does not pull
    // resources out of by itself.
    Q_INIT_RESOURCE(resources);
    InitializeComponent();
    InitializeSessionTools();
    framePacer = new FramePacer(this);
}

Form1::~Form1()
{
    // A window torn down without a close (the application quit under it) still
    // shuts the library down, but only if start-up got as far as starting it.
    if (loaded_ && !closed_)
        Form1_FormClosed();
    delete components;
}

void Form1::InitializeSessionTools()
{
    SessionPort port;
    port.window = this;
    port.txtTerm = txtTerm;
    port.txtOut = txtOut;
    port.txtIn = txtIn;
    port.statusStrip = statusStrip1;
    port.putByte = [this](std::uint8_t bData) {
        PutResult result;
        ComPutReg(bData, &result.outcome);
        // A failure has been told on the status line by now: that is its reason.
        if (result.outcome != PutOutcome::Sent)
            result.reason = lblStatus->text();
        return result;
    };
    if (OptionalEntries::putRegs())
        port.putBytes = [this](const char *bytes, qsizetype count) { return ComPutRegs(bytes, count); };
    port.showSent = [this](const QByteArray &bytes) { showSent(bytes); };
    port.showReceived = [this](const QByteArray &bytes) { showReceived(bytes); };
    // A transfer's reads: every waiting byte now, whatever the poll's choices.
    port.readWaiting = [this] {
        ReadResult result;
        QByteArray received;
        result.ok = ComGetRegs(received, false, FetchAll::kMaxBytes, Deadline::clock::now() + FetchAll::kMaxFetchTime,
                               &result.reason);
        if (!received.isEmpty())
            showReceived(received);
        return result;
    };
    sessionTools = new SessionTools(port);
    connect(this, &Form1::bytesCrossed, sessionTools, &SessionTools::bytesCrossed);
    // The send bar and the quick sends send through the session tools' sender.
    new SendTools(port, sessionTools);
    new TransferTools(port, sessionTools);
    fetchAll = new FetchAllChoice({txtTerm, txtOut, txtIn}, txtIn, sessionTools);
    fetchAllMaxBytes_ = FetchAll::kMaxBytes;
}

void Form1::setVisible(bool visible)
{
    // Qt has no load event: the first show runs it, and a failed start-up keeps
    // the window from ever appearing.
    if (visible && !loaded_) {
        loaded_ = true;
        Form1_Load();
        if (closed_)
            return;
        cboConnection->setFocus();
    }
    QWidget::setVisible(visible);
}

void Form1::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    if (event->isAccepted() && !closed_) {
        closed_ = true;
        Form1_FormClosed();
    }
}

void Form1::Form1_Load()
{
    cboConnection->setCurrentIndex(0);
    cboDisplay->setCurrentIndex(int(DisplayMode::TxRxInTwo));

    int32_t err = 0;
    if (!QorInit(&err)) {
        QMessageBox box(QMessageBox::Critical, tr("Error"),
                        tr("Failed to initialize Talvoren Pralm (QORUTIL.DLL)."), QMessageBox::Ok, this);
        box.exec();
        close();
        return;
    }
    ComEnum();
}

void Form1::Form1_FormClosed()
{
    // A send stops before the library goes; a recording keeps all it was given.
    sessionTools->cancelSend(QString());
    sessionTools->stopRecording();
    // No tick may reach the library once it has been shut down.
    tmrPoll->stop();
    QorTerm();
}
