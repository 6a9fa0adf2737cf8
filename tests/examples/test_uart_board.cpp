// The UART bridges, examples/uart_board.py and talvoren-uart-bridge, each bridging
// a serial port, here one end of a pseudo-terminal pair: the test holds the other
// end, as the board's UART would. Every test runs on both bridges.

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
#include <memory>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QString kBoard = QStringLiteral("UART test");

// The board's end of the serial line. The bridge gets the port as a link, as
// udev's /dev/serial/by-id/ names a USB adapter, so that a port plugged in again
// has the same name.
class BoardEnd
{
public:
    explicit BoardEnd(const QString &folder)
        : link_(folder + QLatin1String("/ttyTEST"))
    {
        QFile::link(line_.port(), link_);
    }

    QString portPath() const { return link_; }
    bool isValid() const { return line_.fd() >= 0 && QFileInfo(link_).isSymLink(); }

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
            char buffer[4096];
            const qsizetype wanted = std::min<qsizetype>(count - got.size(), sizeof buffer);
            const ssize_t n = ::read(line_.fd(), buffer, size_t(wanted));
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
    // And plugged in again: a new line under the same name.
    void plugIn()
    {
        line_.reopen();
        QFile::remove(link_);
        QFile::link(line_.port(), link_);
    }

private:
    SerialLine line_;
    QString link_;
};

// A client of the board's socket of our own, for what the library never sends.
class RawClient
{
public:
    // Greeted later: for a bridge that cannot answer yet (stopped), whose
    // listener still takes the connection.
    enum class Greeting { Now, Later };

    explicit RawClient(const QString &socketPath, Greeting greeting = Greeting::Now)
        : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(socketPath);
        std::copy(path.begin(), path.end(), address.sun_path);
        if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
            && greeting == Greeting::Now)
            takeGreeting();
    }
    void takeGreeting() { greeting_ = receive(4); }
    ~RawClient() { hangUp(); }
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    QByteArray greeting() const { return greeting_; }
    int version() const { return greeting_.startsWith("TVB") ? greeting_[3] : 0; }

    bool send(const QByteArray &bytes)
    {
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += n;
        }
        return true;
    }
    // Up to `count` bytes, as long as they come within a few seconds.
    QByteArray receive(qsizetype count)
    {
        QByteArray got;
        QDeadlineTimer deadline(5000);
        while (got.size() < count && !deadline.hasExpired()) {
            pollfd watched{fd_, POLLIN, 0};
            if (::poll(&watched, 1, 50) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::recv(fd_, buffer, size_t(std::min<qsizetype>(count - got.size(), sizeof buffer)), 0);
            if (n <= 0)
                break;
            got.append(buffer, n);
        }
        return got;
    }
    QByteArray ask(const QByteArray &request, qsizetype replySize = 4)
    {
        return send(request) ? receive(replySize) : QByteArray();
    }
    // Whether the board hangs up within a few seconds, whatever it sent before.
    bool hangsUpUnread()
    {
        QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired()) {
            pollfd watched{fd_, POLLRDHUP, 0};
            if (::poll(&watched, 1, 50) > 0 && (watched.revents & (POLLRDHUP | POLLHUP)))
                return true;
        }
        return false;
    }
    // Whether the board hangs up on us within a few seconds, with nothing said.
    bool isHungUpOn()
    {
        QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired()) {
            pollfd watched{fd_, POLLIN, 0};
            if (::poll(&watched, 1, 50) <= 0)
                continue;
            char byte = 0;
            const ssize_t n = ::recv(fd_, &byte, 1, 0);
            return n == 0 || (n < 0 && errno == ECONNRESET);
        }
        return false;
    }
    void hangUp()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
    QByteArray greeting_;
};

QByteArray request(char op, char address, int count)
{
    const char bytes[] = {op, address, char(count >> 8), char(count & 0xff)};
    return QByteArray(bytes, 4);
}

int countOf(const QByteArray &reply)
{
    return reply.size() < 4 ? -1 : (std::uint8_t(reply[2]) << 8 | std::uint8_t(reply[3]));
}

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

// Why a bridge cannot start serving.
enum class StartCase { NoSuchPort, PortHeld, ReservedName, NameWithSlash, NameTooLong, FolderOpen, FolderLink,
                       FolderIsFile, NameServed, NameIsFile };

} // namespace

Q_DECLARE_METATYPE(StartCase)

class TestUartBoard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase_data();
    void init();
    void cleanup();

    void everyByteBothWaysThroughTheLibrary();
    void blockReadTakesWhatCameIn();
    void blockWriteGoesOutAsThePortTakesIt();
    void terminalTalksToThePort();
    void portThatDisappearsFailsTheLink();
    void portThatComesBackIsOpenedAgain();
    void terminalTellsAPortThatDisappeared();
    void bytesOfARefusedReplyWaitForTheNextRead();
    void garbageClientIsDroppedNotTheBridge_data();
    void garbageClientIsDroppedNotTheBridge();
    void terminalThatHungUpFreesTheBoardAtOnce();
    void longBlocksCarryEveryByteBothWays();
    void writesStopAtTheBacklogBound();
    void startThatCannotServeSaysWhy_data();
    void startThatCannotServeSaysWhy();
    void stopRemovesTheSocketACrashLeavesIt();

private:
    QStringList bridgeCommand(const QStringList &arguments) const;
    std::unique_ptr<ReferenceServer> startBridge(const QStringList &arguments) const;
    QString socketPath() const { return runtime_->boards() + QLatin1Char('/') + kBoard + QLatin1String(".board"); }
    // A terminal of our own writes a byte and the board gets it: the bridge serves.
    // While the board is busy it tries again for `busyForMs`, as a terminal's polls do.
    void libraryWritesThrough(char byte, int busyForMs = 0);
    void startWindow();
    void pickBoardAfterRefresh(QLatin1String outcome = StatusText::Connected);
    QString status() const { return form_->findChild<QLabel *>("lblStatus")->text(); }
    TerminalPane *pane(const char *name) const { return form_->findChild<TerminalPane *>(name); }

    std::unique_ptr<RuntimeFolder> runtime_;
    std::unique_ptr<BoardEnd> board_;
    std::unique_ptr<ReferenceServer> bridge_;
    std::unique_ptr<Form1> form_;
};

void TestUartBoard::initTestCase_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("script");
    QTest::newRow("talvoren-uart-bridge") << QStringLiteral(TALVOREN_UART_BRIDGE) << QStringList{};
#ifdef TALVOREN_UART_PYTHON
    QTest::newRow("uart_board.py") << QStringLiteral(TALVOREN_UART_PYTHON)
                                   << QStringList{QStringLiteral(TALVOREN_UART_BOARD)};
#endif
}

QStringList TestUartBoard::bridgeCommand(const QStringList &arguments) const
{
    QFETCH_GLOBAL(QString, program);
    QFETCH_GLOBAL(QStringList, script);
    return QStringList{program} + script + arguments;
}

// What the bridge says on stderr shows in its output() too.
std::unique_ptr<ReferenceServer> TestUartBoard::startBridge(const QStringList &arguments) const
{
    const QStringList command = bridgeCommand(arguments);
    return startBoardServer(command.front(), command.mid(1), QProcess::MergedChannels);
}

void TestUartBoard::init()
{
    runtime_ = std::make_unique<RuntimeFolder>();
    QVERIFY(runtime_->isValid());
    board_ = std::make_unique<BoardEnd>(runtime_->path());
    QVERIFY(board_->isValid());
    bridge_ = startBridge({board_->portPath(), QStringLiteral("--baud"), QStringLiteral("115200"),
                           QStringLiteral("--name"), kBoard});
    QVERIFY(bridge_);
}

void TestUartBoard::libraryWritesThrough(char byte, int busyForMs)
{
    BoardName name;
    int32_t err = 0;
    QorHandle hif = nullptr;
    QDeadlineTimer busy(busyForMs);
    while (!QorOpenData(&hif, name.data(), &err, nullptr) && err == QOR_ERR_BOARD_BUSY && !busy.hasExpired())
        QTest::qWait(20);
    QVERIFY2(hif, qPrintable(QStringLiteral("error %1").arg(err)));
    QVERIFY(QorPutReg(hif, QOR_REG_DATA, std::uint8_t(byte), &err, nullptr));
    QCOMPARE(board_->receive(1), QByteArray(1, byte));
    QVERIFY(QorCloseData(hif, &err));
}

void TestUartBoard::cleanup()
{
    form_.reset();
    QorTerm();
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

// The cable back in: the next terminal that opens the board gets the port again,
// and the bridge tells both on its way.
void TestUartBoard::portThatComesBackIsOpenedAgain()
{
    QVERIFY(QorInit(nullptr));
    BoardName name;
    int32_t err = 0;
    QorHandle hif = nullptr;
    QVERIFY(QorOpenData(&hif, name.data(), &err, nullptr));
    board_->unplug();
    std::uint8_t status = 0;
    QVERIFY(!QorGetReg(hif, QOR_REG_STATUS, &status, &err, nullptr));
    QVERIFY(QorCloseData(hif, &err));
    QTRY_VERIFY(bridge_->output().contains((board_->portPath() + QLatin1String(" is gone: ")).toUtf8()));
    QVERIFY(!QorOpenData(&hif, name.data(), &err, nullptr));

    board_->plugIn();
    QVERIFY(QorOpenData(&hif, name.data(), &err, nullptr));
    QTRY_VERIFY(bridge_->output().contains((board_->portPath() + QLatin1String(" is back\n")).toUtf8()));
    QVERIFY(QorPutReg(hif, QOR_REG_DATA, 'A', &err, nullptr));
    QCOMPARE(board_->receive(1), QByteArray("A"));
    QVERIFY(board_->send("B"));
    status = QOR_STATUS_UPLOAD_EMPTY;
    QDeadlineTimer deadline(5000);
    while ((status & QOR_STATUS_UPLOAD_EMPTY) && !deadline.hasExpired())
        QVERIFY2(QorGetReg(hif, QOR_REG_STATUS, &status, &err, nullptr), qPrintable(QString::number(err)));
    std::uint8_t data = 0;
    QVERIFY2(QorGetReg(hif, QOR_REG_DATA, &data, &err, nullptr), qPrintable(QString::number(err)));
    QCOMPARE(data, std::uint8_t('B'));
    QVERIFY(QorCloseData(hif, &err));
    QorTerm();
    QCOMPARE(bridge_->output().count(" is gone: "), 1);
}

// A terminal that stops reading its replies: the bridge gives up on the reply it
// cannot send and hangs up; the bytes that reply held wait for the next read, in
// order, and none of those the socket took comes twice.
void TestUartBoard::bytesOfARefusedReplyWaitForTheNextRead()
{
    QByteArray pattern;
    for (int i = 0; i < 3000; ++i)
        pattern.append(char(i % 251));
    QVERIFY(board_->send(pattern));
    QByteArray first;
    {
        RawClient client(socketPath());
        QVERIFY(client.version() >= 2);
        // A block read of one byte for every byte, all at once, none of their
        // replies read: the socket fills long before the last.
        QByteArray requests;
        for (int i = 0; i < pattern.size(); ++i)
            requests += QByteArray("B\x00\x01\x00", 4);
        QVERIFY(client.send(requests));
        QVERIFY(client.hangsUpUnread());
        const QByteArray replies = client.receive(5 * pattern.size());
        for (qsizetype at = 0; at + 4 < replies.size(); at += 4 + replies[at + 2]) {
            QCOMPARE(replies.mid(at, 2), QByteArray("B\x00", 2));
            first += replies.mid(at + 4, replies[at + 2]);
        }
    }
    QVERIFY2(first.size() < pattern.size(), "the bridge sent every reply");
    QVERIFY(QorInit(nullptr));
    BoardName name;
    int32_t err = 0;
    QorHandle hif = nullptr;
    QVERIFY(QorOpenData(&hif, name.data(), &err, nullptr));
    QByteArray rest(pattern.size(), '\0');
    int32_t count = 0;
    QByteArray second;
    QDeadlineTimer deadline(5000);
    while (first.size() + second.size() < pattern.size() && !deadline.hasExpired()) {
        QVERIFY(QorGetRegs(hif, QOR_REG_DATA, reinterpret_cast<std::uint8_t *>(rest.data()), int32_t(rest.size()),
                           &count, &err, nullptr));
        second += rest.left(count);
    }
    QVERIFY(QorCloseData(hif, &err));
    QCOMPARE(first.size() + second.size(), pattern.size());
    QVERIFY(first + second == pattern);
}

// What no library sends: the bridge hangs up on that client, lets nothing of it
// reach the port, and serves the next terminal.
void TestUartBoard::garbageClientIsDroppedNotTheBridge_data()
{
    QTest::addColumn<QByteArray>("garbage");
    QTest::addColumn<bool>("hangsUpItself"); // the client goes before the bridge could tell
    QTest::addColumn<int>("version"); // the first protocol in which it is garbage

    QTest::newRow("unknown op") << QByteArray("XYZW") << false << 1;
    QTest::newRow("read whose last byte is set") << QByteArray("R\x01\x00\x07", 4) << false << 1;
    QTest::newRow("write whose last byte is set") << QByteArray("W\x00\x41\x01", 4) << false << 1;
    QTest::newRow("block read whose last byte is set") << QByteArray("B\x00\x10\x01", 4) << false << 2;
    QTest::newRow("a flood of 0xFF") << QByteArray(256 * 1024, '\xff') << false << 1;
    QTest::newRow("half a write, then gone") << QByteArray("W\x00", 2) << true << 1;
    QTest::newRow("block write cut off") << request('P', 0, 100) + QByteArray(10, 'x') << true << 3;
}

void TestUartBoard::garbageClientIsDroppedNotTheBridge()
{
    QFETCH(QByteArray, garbage);
    QFETCH(bool, hangsUpItself);
    QFETCH(int, version);
    {
        RawClient client(socketPath());
        QVERIFY2(client.version() >= 1, client.greeting().toHex().constData());
        if (client.version() < version)
            QSKIP("this bridge speaks an older protocol, in which these bytes mean something");
        client.send(garbage);
        if (hangsUpItself)
            client.hangUp();
        else
            QVERIFY(client.isHungUpOn());
    }
    // A client that hung up itself may still hold the board for a moment.
    QVERIFY(QorInit(nullptr));
    libraryWritesThrough('z', hangsUpItself ? 1000 : 0);
    QorTerm();
    QCOMPARE(board_->takeArrived(), QByteArray());
}

// A client that sent a few bytes and hung up lets go of the board before the next
// one connects, even when the bridge learns of all three in one wake-up (it was
// stopped meanwhile, as a busy machine may hold it): the next one is greeted, not
// turned away.
void TestUartBoard::terminalThatHungUpFreesTheBoardAtOnce()
{
    const pid_t bridge = pid_t(bridge_->processId());
    RawClient first(socketPath());
    QVERIFY2(first.version() >= 1, first.greeting().toHex().constData());
    QCOMPARE(::kill(bridge, SIGSTOP), 0);
    first.send(QByteArray("W\x00", 2));
    first.hangUp();
    RawClient next(socketPath(), RawClient::Greeting::Later);
    QCOMPARE(::kill(bridge, SIGCONT), 0);
    next.takeGreeting();
    QVERIFY2(next.version() >= 1, next.greeting().constData());
}

// A block write of many kilobytes and block reads of the rest: every byte once, in
// order, each block within what was asked.
void TestUartBoard::longBlocksCarryEveryByteBothWays()
{
    RawClient client(socketPath());
    if (client.version() < 3)
        QSKIP("long blocks are protocol 3");
    QByteArray pattern;
    for (int i = 0; pattern.size() < 200 * 1024; ++i)
        pattern.append(char(i % 251));

    QByteArray atPort;
    qsizetype sent = 0;
    QDeadlineTimer deadline(20000);
    while (sent < pattern.size() && !deadline.hasExpired()) {
        const QByteArray block = pattern.mid(sent, 65535);
        const QByteArray reply = client.ask(request('P', 0, int(block.size())) + block);
        QCOMPARE(reply.left(2), QByteArray("P\x00", 2));
        QVERIFY(countOf(reply) <= block.size());
        sent += countOf(reply);
        atPort += board_->takeArrived();
    }
    atPort += board_->receive(pattern.size() - atPort.size());
    QCOMPARE(atPort.size(), pattern.size());
    QVERIFY(atPort == pattern);

    QByteArray fromPort;
    qsizetype given = 0;
    deadline.setRemainingTime(20000);
    while (fromPort.size() < pattern.size() && !deadline.hasExpired()) {
        if (given < pattern.size()) {
            const qsizetype n = std::min<qsizetype>(4096, pattern.size() - given);
            QVERIFY(board_->send(pattern.mid(given, n)));
            given += n;
        }
        const QByteArray header = client.ask(request('L', 0, 40000));
        QCOMPARE(header.left(2), QByteArray("L\x00", 2));
        QVERIFY(countOf(header) <= 40000);
        fromPort += client.receive(countOf(header));
    }
    QCOMPARE(fromPort.size(), pattern.size());
    QVERIFY(fromPort == pattern);
    // Nothing more: a count of 0, done.
    QCOMPARE(client.ask(request('L', 0, 10)), QByteArray("L\x00\x00\x00", 4));
    // Only the data register is a stream.
    QCOMPARE(client.ask(request('L', 1, 10)), QByteArray("L\x01\x00\x00", 4));
    QCOMPARE(client.ask(request('P', 1, 2) + "ab"), QByteArray("P\x01\x00\x00", 4));
}

// A board end that reads nothing: the bridge takes writes only up to a bound,
// says it is full, and gives the port every byte it took, in order, once read.
void TestUartBoard::writesStopAtTheBacklogBound()
{
    RawClient client(socketPath());
    if (client.version() < 3)
        QSKIP("the block write is protocol 3");
    const QByteArray block(65535, 'q');
    qsizetype taken = 0;
    int lastTaken = -1;
    for (int i = 0; i < 1000 && lastTaken != 0; ++i) {
        const QByteArray reply = client.ask(request('P', 0, int(block.size())) + block);
        QCOMPARE(reply.left(2), QByteArray("P\x00", 2));
        lastTaken = countOf(reply);
        taken += lastTaken;
    }
    QCOMPARE(lastTaken, 0);
    QCOMPARE(client.ask(QByteArray("R\x01\x00\x00", 4)), QByteArray("R\x01\x03\x00", 4)); // download full, upload empty
    QCOMPARE(client.ask(QByteArray("W\x00\x41\x00", 4)), QByteArray("W\x00\x41\x02", 4)); // full
    qInfo("the port and the bridge took %lld bytes before it said full", (long long)taken);

    const QByteArray atPort = board_->receive(taken);
    QCOMPARE(atPort.size(), taken);
    QVERIFY(atPort == QByteArray(taken, 'q'));
    QCOMPARE(board_->takeArrived(), QByteArray());
    QCOMPARE(client.ask(QByteArray("R\x01\x00\x00", 4)), QByteArray("R\x01\x02\x00", 4));
}

void TestUartBoard::startThatCannotServeSaysWhy_data()
{
    QTest::addColumn<StartCase>("startCase");
    QTest::addColumn<QString>("said"); // %1 the port, %2 the boards folder, %3 the board's socket

    QTest::newRow("no such port") << StartCase::NoSuchPort << QStringLiteral("cannot open %1: ");
    QTest::newRow("port held by another bridge") << StartCase::PortHeld << QStringLiteral("cannot open %1: ");
    QTest::newRow("reserved name") << StartCase::ReservedName
                                   << QStringLiteral("'Loopback 1' is the name of an entry the terminal lists "
                                                     "already; choose another");
    QTest::newRow("name with a slash") << StartCase::NameWithSlash
                                       << QStringLiteral("a board name is one file name: not empty, no '/'");
    QTest::newRow("name too long") << StartCase::NameTooLong
                                   << QStringLiteral("%3 is longer than a socket path may be; choose a shorter name");
    QTest::newRow("folder open to others")
        << StartCase::FolderOpen
        << QStringLiteral("%2 is open to others (mode 0755), so the terminal ignores it; chmod 700 it. "
                          "Not serving there");
    QTest::newRow("folder is a link")
        << StartCase::FolderLink
        << QStringLiteral("%2 is a link; the terminal only looks in a real folder. Not serving there");
    QTest::newRow("folder is a file") << StartCase::FolderIsFile
                                      << QStringLiteral("%2 is not a folder; not serving there");
    QTest::newRow("name served already") << StartCase::NameServed
                                         << QStringLiteral("a board is already served at %3");
    QTest::newRow("a file under the board's name") << StartCase::NameIsFile
                                                   << QStringLiteral("%3 exists and is not a socket");
}

void TestUartBoard::startThatCannotServeSaysWhy()
{
    QFETCH(StartCase, startCase);
    QFETCH(QString, said);
    // A runtime folder of this start's own, but for the name the bridge of init() serves.
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    QString runtimePath = runtime.path();
    SerialLine line;
    QString port = line.port();
    QString name = QStringLiteral("Other UART");
    switch (startCase) {
    case StartCase::NoSuchPort:
        port = runtime.path() + QLatin1String("/ttyNONE");
        break;
    case StartCase::PortHeld:
        port = board_->portPath();
        break;
    case StartCase::ReservedName:
        name = QStringLiteral("Loopback 1");
        break;
    case StartCase::NameWithSlash:
        name = QStringLiteral("UART/1");
        break;
    case StartCase::NameTooLong:
        name = QString(120, QLatin1Char('u'));
        break;
    case StartCase::FolderOpen:
        QVERIFY(QDir(runtimePath).mkdir(QStringLiteral("talvoren-boards")));
        QVERIFY(::chmod(QFile::encodeName(runtimePath + "/talvoren-boards").constData(), 0755) == 0);
        break;
    case StartCase::FolderLink:
        QVERIFY(QDir(runtimePath).mkdir(QStringLiteral("elsewhere")));
        QVERIFY(QFile::link(runtimePath + "/elsewhere", runtimePath + "/talvoren-boards"));
        break;
    case StartCase::FolderIsFile: {
        QFile file(runtimePath + "/talvoren-boards");
        QVERIFY(file.open(QIODevice::WriteOnly));
        break;
    }
    case StartCase::NameServed:
        runtimePath = runtime_->path();
        name = kBoard;
        break;
    case StartCase::NameIsFile: {
        QVERIFY(QDir(runtimePath).mkpath(QStringLiteral("talvoren-boards")));
        QVERIFY(::chmod(QFile::encodeName(runtimePath + "/talvoren-boards").constData(), 0700) == 0);
        QFile file(runtimePath + "/talvoren-boards/" + name + ".board");
        QVERIFY(file.open(QIODevice::WriteOnly));
        break;
    }
    }
    const QString folder = runtimePath + QLatin1String("/talvoren-boards");
    const QString expected = QString(said)
                                 .replace(QLatin1String("%1"), port)
                                 .replace(QLatin1String("%2"), folder)
                                 .replace(QLatin1String("%3"), folder + QLatin1Char('/') + name + ".board");

    QProcess bridge;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimePath);
    bridge.setProcessEnvironment(environment);
    const QStringList command = bridgeCommand({port, QStringLiteral("--name"), name});
    bridge.start(command.front(), command.mid(1));
    QVERIFY(bridge.waitForFinished(30000));
    const QString stderrText = QString::fromUtf8(bridge.readAllStandardError());
    QVERIFY2(stderrText.startsWith(expected), qPrintable(stderrText));
    QCOMPARE(stderrText.count(QLatin1Char('\n')), 1);
    QCOMPARE(bridge.exitCode(), 1);
    QCOMPARE(bridge.readAllStandardOutput(), QByteArray());
    // It touched nothing it found.
    if (startCase == StartCase::NameServed || startCase == StartCase::NameIsFile)
        QVERIFY(QFileInfo::exists(folder + "/" + name + ".board"));
    if (startCase == StartCase::NameServed) {
        QVERIFY(QorInit(nullptr));
        libraryWritesThrough('s');
    }
}

// Ctrl+C removes the board's socket; a crash leaves it behind, and the next
// start under the name clears it away.
void TestUartBoard::stopRemovesTheSocketACrashLeavesIt()
{
    QVERIFY(QFileInfo::exists(socketPath()));
    bridge_->kill();
    QVERIFY(QFileInfo::exists(socketPath()));

    board_->plugIn();
    const auto again = startBridge({board_->portPath(), QStringLiteral("--name"), kBoard});
    QVERIFY(again);
    QVERIFY(QorInit(nullptr));
    libraryWritesThrough('c');
    QorTerm();
    QCOMPARE(again->interrupt(), 0);
    QVERIFY(!QFileInfo::exists(socketPath()));
    QVERIFY(QFileInfo::exists(runtime_->boards()));
}

QTEST_MAIN(TestUartBoard)
#include "test_uart_board.moc"
