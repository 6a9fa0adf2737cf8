// The terminal's one window. Its members are spread over two folders by job:
// link/ holds the device link (status reports, data channel, connection list),
// window/ the building, start-up and shutdown, panes and receive polling.
// What goes beyond the designed window lives in session/, attached in one place.
#ifndef TALVOREN_FORM1_H
#define TALVOREN_FORM1_H

#include "session/session_port.h"

#include <qorutil.h>

#include <QWidget>
#include <chrono>
#include <cstddef>
#include <cstdint>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSplitter;
class QStatusBar;
class QTimer;
class FetchAllChoice;
class FramePacer;
class IntervalBox;
class SessionTools;
class TerminalPane;
struct KeyPressEventArgs;

class Form1 : public QWidget
{
    Q_OBJECT

public:
    Form1();
    ~Form1() override;

    void setVisible(bool visible) override;

signals:
    // Bytes crossed the data register together at `at` (one block read or write,
    // or one byte), whatever then became of the exchange.
    void bytesCrossed(DataDirection direction, const QByteArray &bytes, CrossedAt at);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void InitializeComponent();

    // Start-up and shutdown.
    void Form1_Load();
    void Form1_FormClosed();

    // Status reports: the status line holds only the last text.
    void Error();
    void Error(const QString &szSts);

    // Data channel and register exchange: one channel per byte moved.
    static bool String2sz(const QString &str, char *sz, std::size_t cbSz);
    // The selected connection's name as String2sz makes it, into `szName`
    // (QOR_NAME_SIZE bytes); made once a selection, not on every poll.
    bool selectedName(char *szName);
    void forgetSelectedName() { selectedName_.valid = false; }
    QorHandle ComOpen(bool fBtn);
    bool ComClose(QorHandle hif);
    bool ComFail(QorHandle hif, const QString &szSts);
    // `pOutcome`, if given, tells a byte that went from one whose channel then
    // failed to close; the result is true for both.
    bool ComPutReg(std::uint8_t bData, PutOutcome *pOutcome = nullptr);
    // Up to `count` bytes in one channel through the library's block write, as
    // far as the board takes them; the status line tells a failure as the byte
    // path does. Only where OptionalEntries::putRegs() has the block write.
    PutBlockResult ComPutRegs(const char *bytes, qsizetype count);
    bool ComGetReg(std::uint8_t *pbData, bool fBtn);
    // Every byte that waits, up to `cbMax` and until `deadline`, in one channel.
    // Appends each byte taken from the board to `received`, also those before a
    // failure: the caller shows them all. False when the channel could not be
    // had or an exchange failed; `pFailure`, if given, then tells which.
    using Deadline = std::chrono::steady_clock::time_point;
    bool ComGetRegs(QByteArray &received, bool fBtn, qsizetype cbMax, Deadline deadline, QString *pFailure = nullptr);

    // Connection list. A listing asks for the names of at most this many devices:
    // a library that claims billions would hold the window for good, and no one
    // picks a board out of a longer list.
    static constexpr int32_t kMaxListedDevices = 1024;
    void ComEnum();
    void btnRefresh_Click();
    void cboConnection_SelectedIndexChanged();

    // Terminal panes and keystroke sending.
    void txtTerm_KeyPress(KeyPressEventArgs &e);
    void txtOut_KeyPress(KeyPressEventArgs &e);
    void txtIn_KeyPress(KeyPressEventArgs &e);
    bool sendTypedCharacter(KeyPressEventArgs &e);
    static QByteArray typedByte(const KeyPressEventArgs &e);
    // Where a crossed byte shows: sent bytes in the combined and transmit panes,
    // received ones in the combined and receive panes. The session tools reach
    // these through their port.
    void showSent(const QByteArray &bytes, const TerminalPane *enteredBy = nullptr);
    void showReceived(const QByteArray &bytes);
    void cboDisplay_SelectedIndexChanged();
    void btnClear_Click();

    // Receive polling.
    void GetReg(bool fBtn);
    void tmrPoll_Tick();
    void btnPoll_Click();
    void numPoll_ValueChanged();
    // "Fetch All Waiting Bytes": a poll empties the board, within a bound.
    void GetAllRegs(bool fBtn);

    // The session tools (save, record, send) in the panes' context menus: the
    // one place they are attached to the window.
    void InitializeSessionTools();

    QObject *components = nullptr;
    QTimer *tmrPoll = nullptr;
    // What selectedName() made, for the entry at `index` of the list as it was.
    struct SelectedName {
        bool valid = false;
        bool fits = false;
        int index = -1;
        char name[QOR_NAME_SIZE] = {};
    } selectedName_;
    // The most bytes one poll takes in fetch-all mode; tests lower it.
    qsizetype fetchAllMaxBytes_ = 0;

    QWidget *panel1 = nullptr;
    QSplitter *pnlSplit = nullptr;
    TerminalPane *txtOut = nullptr;
    TerminalPane *txtIn = nullptr;
    TerminalPane *txtTerm = nullptr;

    QGroupBox *groupBox1 = nullptr;
    QLabel *label1 = nullptr;
    QComboBox *cboConnection = nullptr;
    QPushButton *btnRefresh = nullptr;
    QLabel *label2 = nullptr;
    IntervalBox *numPoll = nullptr;
    QPushButton *btnPoll = nullptr;
    QLabel *label4 = nullptr;
    QLabel *label3 = nullptr;
    QComboBox *cboDisplay = nullptr;
    QPushButton *btnClear = nullptr;

    QStatusBar *statusStrip1 = nullptr;
    QLabel *lblStatus = nullptr;

    SessionTools *sessionTools = nullptr;
    FetchAllChoice *fetchAll = nullptr;
    // Draws the window at most once a frame, however fast bytes and reports come.
    FramePacer *framePacer = nullptr;

    bool loaded_ = false;
    bool closed_ = false;

    // Tests reach the handlers directly where no user action stands for them
    // (a timer tick, a library call in isolation).
    friend class TestDeviceLink;
    friend class TestConnectionList;
    friend class TestStartup;
    friend class TestTerminalPanes;
    friend class TestReceivePolling;
    friend class TestWindowLayout;
    friend class BenchReceive;
    friend class SoakStream;
    friend class FaultCampaign;
    friend class BenchSend;
    friend class TestFetchAll;
    friend class BenchFetchAll;
    friend class TestRulesInWindow;
};

#endif
