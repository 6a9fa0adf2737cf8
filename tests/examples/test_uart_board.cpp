// examples/uart_board.py bridging a serial port, here one end of a pseudo-terminal
// pair: the test holds the other end, as the board's UART would.

#include "reference_server.h"
#include "serial_line.h"
#include "link/qorutil.h"
#include "link/status_texts.h"
#include "window/form1.h"
#include "pane/terminal_pane.h"

#include <QComboBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

#include <array>

#include <poll.h>
#include <unistd.h>

namespace {

const QString kBoard = QStringLiteral("UART test");

// The board's end of the serial line.
class BoardEnd
{
public:
    QString portPath() const { return line_.port(); }

    bool send(const QByteArray &bytes) { return ::write(line_.fd(), bytes.data(), size_t(bytes.size())) == bytes.size(); }

    // What arrives within a few seconds, up to `count` bytes.
    QByteArray receive(qsizetype count)
    {
        QByteArray got;
        QDeadlineTimer deadline(5000);
        while (got.size() < count && !deadline.hasExpired()) {
            pollfd watched{line_.fd(), POLLIN, 0};
            if (::poll(&watched, 1, 50) <= 0)
                continue;
            char buffer[512];
            const ssize_t n = ::read(line_.fd(), buffer, sizeof buffer);
            if (n <= 0)
                break;
            got.append(buffer, n);
        }
        return got;
    }

    // What has arrived by now.
    QByteArray takeArrived()
    {
        QByteArray got;
        pollfd watched{line_.fd(), POLLIN, 0};
        while (::poll(&watched, 1, 0) > 0) {
            char buffer[4096];
            const ssize_t n = ::read(line_.fd(), buffer, sizeof buffer);
            if (n <= 0)
                break;
            got.append(buffer, n);
        }
        return got;
    }

    // As a USB serial adapter pulled out: the bridge's port fails from now on.
    void unplug() { line_.close(); }

private:
    SerialLine line_;
};

// The board's name as the library takes it: in a zero-filled buffer.
struct BoardName : std::array<char, QOR_NAME_SIZE>
{
    BoardName()
        : std::array<char, QOR_NAME_SIZE>{}
    {
        qstrncpy(data(), kBoard.toLatin1().constData(), size());
    }
};

QByteArray everyByte()
{
    QByteArray bytes;
    for (int b = 0; b < 256; ++b)
        bytes.append(char(b));
    return bytes;
}

} // namespace

class TestUartBoard : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void everyByteBothWaysThroughTheLibrary();
    void blockReadTakesWhatCameIn();
    void blockWriteGoesOutAsThePortTakesIt();
    void terminalTalksToThePort();
    void portThatDisappearsFailsTheLink();
    void terminalTellsAPortThatDisappeared();

private:
    void startWindow();
    void pickBoardAfterRefresh(QLatin1String outcome = StatusText::Connected);
    QString status() const { return form_->findChild<QLabel *>("lblStatus")->text(); }
    TerminalPane *pane(const char *name) const { return form_->findChild<TerminalPane *>(name); }

    std::unique_ptr<RuntimeFolder> runtime_;
    std::unique_ptr<BoardEnd> board_;
    std::unique_ptr<ReferenceServer> bridge_;
    std::unique_ptr<Form1> form_;
};

void TestUartBoard::init()
{
    runtime_ = std::make_unique<RuntimeFolder>();
    QVERIFY(runtime_->isValid());
    board_ = std::make_unique<BoardEnd>();
    QVERIFY(!board_->portPath().isEmpty());
    bridge_ = startBoardServer(QStringLiteral(TALVOREN_UART_PYTHON),
                               {QStringLiteral(TALVOREN_UART_BOARD), board_->portPath(),
                                QStringLiteral("--baud"), QStringLiteral("115200"),
                                QStringLiteral("--name"), kBoard});
    QVERIFY(bridge_);
}

void TestUartBoard::cleanup()
{
    form_.reset();
    bridge_.reset();
    board_.reset();
    runtime_.reset();
}

void TestUartBoard::startWindow()
{
    form_ = std::make_unique<Form1>();
    form_->show();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
}

void TestUartBoard::pickBoardAfterRefresh(QLatin1String outcome)
{
    auto *connection = form_->findChild<QComboBox *>("cboConnection");
    QTest::mouseClick(form_->findChild<QPushButton *>("btnRefresh"), Qt::LeftButton);
    const int entry = connection->findText(kBoard);
    QVERIFY(entry > 1);
    connection->setCurrentIndex(entry);
    QCOMPARE(status(), QString(outcome));
}

// One channel, as the terminal's exchanges would make it: every byte value goes
// out on the port unchanged, and every byte the port receives is read back.
void TestUartBoard::everyByteBothWaysThroughTheLibrary()
{
    QVERIFY(QorInit(nullptr));
    BoardName name;
    int32_t err = 0;
    QorHandle hif = nullptr;
    QVERIFY(QorOpenData(&hif, name.data(), &err, nullptr));

    const QByteArray bytes = everyByte();
    for (const char b : bytes) {
        std::uint8_t status = QOR_STATUS_DOWNLOAD_FULL;
        QDeadlineTimer deadline(5000);
        while ((status & QOR_STATUS_DOWNLOAD_FULL) && !deadline.hasExpired())
            QVERIFY(QorGetReg(hif, QOR_REG_STATUS, &status, &err, nullptr));
        QVERIFY(QorPutReg(hif, QOR_REG_DATA, std::uint8_t(b), &err, nullptr));
    }
    QCOMPARE(board_->receive(bytes.size()), bytes);

    QVERIFY(board_->send(bytes));
    QByteArray received;
    QDeadlineTimer deadline(5000);
    while (received.size() < bytes.size() && !deadline.hasExpired()) {
        std::uint8_t status = 0;
        QVERIFY(QorGetReg(hif, QOR_REG_STATUS, &status, &err, nullptr));
        if (status & QOR_STATUS_UPLOAD_EMPTY)
            continue;
        std::uint8_t data = 0;
        QVERIFY(QorGetReg(hif, QOR_REG_DATA, &data, &err, nullptr));
        received.append(char(data));
    }
    QCOMPARE(received, bytes);
    // Nothing more waits, and a read says so.
    std::uint8_t data = 0;
    QVERIFY(!QorGetReg(hif, QOR_REG_DATA, &data, &err, nullptr));
    QCOMPARE(err, QOR_ERR_FIFO_EMPTY);

    QVERIFY(QorCloseData(hif, &err));
    QorTerm();
}

// More than a reply holds, in bursts the bridge reads in blocks: every byte once,
// in order, and a block read while nothing came in stores none.
void TestUartBoard::blockReadTakesWhatCameIn()
{
    QVERIFY(QorInit(nullptr));
    BoardName name;
    int32_t err = 0;
    QorHandle hif = nullptr;
    QVERIFY(QorOpenData(&hif, name.data(), &err, nullptr));

    QByteArray buffer(1024, '\0');
    int32_t count = -1;
    QVERIFY(QorGetRegs(hif, QOR_REG_DATA, reinterpret_cast<std::uint8_t *>(buffer.data()), 1024, &count, &err,
                       nullptr));
    QCOMPARE(count, 0);

    const QByteArray bytes = everyByte().repeated(4);
    QVERIFY(board_->send(bytes));
    QByteArray received;
    QDeadlineTimer deadline(5000);
    while (received.size() < bytes.size() && !deadline.hasExpired()) {
        QVERIFY(QorGetRegs(hif, QOR_REG_DATA, reinterpret_cast<std::uint8_t *>(buffer.data()),
                           int32_t(buffer.size()), &count, &err, nullptr));
        received += buffer.left(count);
    }
    QCOMPARE(received, bytes);
    QVERIFY(QorGetRegs(hif, QOR_REG_DATA, reinterpret_cast<std::uint8_t *>(buffer.data()), 1024, &count, &err,
                       nullptr));
    QCOMPARE(count, 0);
    QVERIFY(QorCloseData(hif, &err));
    QorTerm();
}

// More than the line's buffer holds: each call takes what the port takes, and
// every byte goes out once, in order.
void TestUartBoard::blockWriteGoesOutAsThePortTakesIt()
{
    QVERIFY(QorInit(nullptr));
    BoardName name;
    int32_t err = 0;
    QorHandle hif = nullptr;
    QVERIFY(QorOpenData(&hif, name.data(), &err, nullptr));

    const QByteArray bytes = everyByte().repeated(256);
    QByteArray arrived;
    qsizetype written = 0;
    QDeadlineTimer deadline(20000);
    while (arrived.size() < bytes.size() && !deadline.hasExpired()) {
        int32_t taken = -1;
        QVERIFY(QorPutRegs(hif, QOR_REG_DATA, reinterpret_cast<const std::uint8_t *>(bytes.constData()) + written,
                           int32_t(bytes.size() - written), &taken, &err, nullptr));
        QVERIFY(taken >= 0 && taken <= bytes.size() - written);
        written += taken;
        arrived += board_->takeArrived();
    }
    QCOMPARE(written, bytes.size());
    QCOMPARE(arrived, bytes);
    QVERIFY(QorCloseData(hif, &err));
    QorTerm();
}

void TestUartBoard::terminalTalksToThePort()
{
    startWindow();
    pickBoardAfterRefresh();
    if (QTest::currentTestFailed())
        return;

    QTest::keyClicks(pane("txtOut"), QStringLiteral("AT"));
    QTest::keyClick(pane("txtOut"), Qt::Key_Return);
    QCOMPARE(board_->receive(3), QByteArray("AT\r"));

    const QString rxBefore = pane("txtIn")->text();
    QVERIFY(board_->send("OK\r\n"));
    QTRY_COMPARE(pane("txtIn")->text(), rxBefore + "OK\r\n");
}

void TestUartBoard::portThatDisappearsFailsTheLink()
{
    QVERIFY(QorInit(nullptr));
    BoardName name;
    int32_t err = 0;
    QorHandle hif = nullptr;
    QVERIFY(QorOpenData(&hif, name.data(), &err, nullptr));
    board_->unplug();

    // The bridge hangs up rather than answer for a port it no longer has.
    std::uint8_t status = 0;
    QVERIFY(!QorGetReg(hif, QOR_REG_STATUS, &status, &err, nullptr));
    QCOMPARE(err, QOR_ERR_LINK_BROKEN);
    QVERIFY(QorCloseData(hif, &err));
    // And it takes no new connection while the port is gone.
    QVERIFY(!QorOpenData(&hif, name.data(), &err, nullptr));
    QCOMPARE(err, QOR_ERR_LINK_BROKEN);
    QorTerm();
}

void TestUartBoard::terminalTellsAPortThatDisappeared()
{
    startWindow();
    form_->findChild<QSpinBox *>("numPoll")->setValue(0);
    pickBoardAfterRefresh();
    if (QTest::currentTestFailed())
        return;
    const QString outBefore = pane("txtOut")->text();
    const QString termBefore = pane("txtTerm")->text();
    board_->unplug();

    // The first key press meets the port gone in the middle of its exchange,
    // the next one cannot open the board; neither byte shows.
    QTest::keyClick(pane("txtOut"), 'x');
    QCOMPARE(status(), QString(StatusText::DataTransferError));
    QTest::keyClick(pane("txtOut"), 'y');
    QCOMPARE(status(), QString(StatusText::ConnectionError));
    QCOMPARE(pane("txtOut")->text(), outBefore);
    QCOMPARE(pane("txtTerm")->text(), termBefore);

    // The board stays listed while its bridge runs; picking it tells the same.
    pickBoardAfterRefresh(StatusText::ConnectionError);
}

QTEST_MAIN(TestUartBoard)
#include "test_uart_board.moc"
