// Boards served by other processes, through the library's C interface only: the
// reference board server, and stand-ins that misbehave in every way a peer can.

#include "board_listing.h"
#include "reference_server.h"
#include "board_farm.h"
#include "fake_board.h"
#include "qorutil/wire_protocol.h"

#include <qorutil.h>

#include <QByteArrayList>
#include <QDir>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QtTest>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Reply = FakeBoard::Reply;

constexpr int32_t kUntouched = -1;
// The account that owns nothing of ours.
constexpr uid_t kNobody = 65534;
const QByteArrayList kBuiltIn = {"Loopback 1", "Loopback 2", "Stream 1 (streaming)"};
const QByteArray kGreeting(reinterpret_cast<const char *>(qorutil::wire::kGreeting.data()),
                           qsizetype(qorutil::wire::kGreeting.size()));
const QByteArray kBusy(reinterpret_cast<const char *>(qorutil::wire::kBusy.data()),
                       qsizetype(qorutil::wire::kBusy.size()));
const QByteArray kGreetingVersion1(reinterpret_cast<const char *>(qorutil::wire::kGreetingVersion1.data()),
                                   qsizetype(qorutil::wire::kGreetingVersion1.size()));
const QByteArray kGreetingVersion2 = QByteArray(kGreetingVersion1).replace(3, 1, "\x02");
const QByteArray kGreetingVersion3 = QByteArray(kGreetingVersion1).replace(3, 1, "\x03");

// The handle, or null with the error code in err.
QorHandle openBoard(const QByteArray &name, int32_t &err)
{
    std::array<char, QOR_NAME_SIZE> buffer{};
    std::copy(name.begin(), name.end(), buffer.begin());
    QorHandle handle = nullptr;
    err = kUntouched;
    return QorOpenData(&handle, buffer.data(), &err, nullptr) ? handle : nullptr;
}

QorHandle openBoard(const QByteArray &name)
{
    int32_t err = kUntouched;
    return openBoard(name, err);
}

// The register's value, or -1 with the error code in err.
int readReg(QorHandle handle, uint8_t addr, int32_t &err)
{
    uint8_t value = 0x5A;
    err = kUntouched;
    if (QorGetReg(handle, addr, &value, &err, nullptr))
        return value;
    // A failed read leaves the caller's byte alone.
    return value == 0x5A ? -1 : -2;
}

int readReg(QorHandle handle, uint8_t addr)
{
    int32_t err = kUntouched;
    return readReg(handle, addr, err);
}

bool writeReg(QorHandle handle, uint8_t addr, uint8_t value, int32_t &err)
{
    err = kUntouched;
    return QorPutReg(handle, addr, value, &err, nullptr) != 0;
}

bool writeReg(QorHandle handle, uint8_t addr, uint8_t value)
{
    int32_t err = kUntouched;
    return writeReg(handle, addr, value, err);
}

// Reads the data register until it refuses; err gets the refusal's code.
QByteArray drain(QorHandle handle, int32_t &err)
{
    QByteArray bytes;
    int value = 0;
    while (bytes.size() < 4096 && (value = readReg(handle, QOR_REG_DATA, err)) >= 0)
        bytes.append(char(value));
    return bytes;
}

QByteArray drain(QorHandle handle)
{
    int32_t err = kUntouched;
    return drain(handle, err);
}

// One QorGetRegs call: whether it worked, its code, and the bytes it stored
// (also on failure).
struct Block
{
    bool ok = false;
    int32_t err = kUntouched;
    QByteArray bytes;
};

Block readBlock(QorHandle handle, int32_t capacity)
{
    Block block;
    QByteArray buffer(capacity, '\0');
    int32_t count = kUntouched;
    block.ok = QorGetRegs(handle, QOR_REG_DATA, reinterpret_cast<uint8_t *>(buffer.data()), capacity, &count,
                          &block.err, nullptr) != 0;
    block.bytes = count >= 0 && count <= capacity ? buffer.left(count) : QByteArray("<count out of bounds>");
    return block;
}

// One QorPutRegs call: whether it worked, its code, and how many bytes the
// board took (also on failure).
struct Put
{
    bool ok = false;
    int32_t err = kUntouched;
    int32_t taken = kUntouched;
};

Put putBlock(QorHandle handle, const QByteArray &bytes)
{
    Put put;
    put.ok = QorPutRegs(handle, QOR_REG_DATA, reinterpret_cast<const uint8_t *>(bytes.constData()),
                        int32_t(bytes.size()), &put.taken, &put.err, nullptr) != 0;
    return put;
}

// Bytes whose pattern repeats only every 32 128 bytes, so a byte lost or
// written twice shows, also across a long block.
QByteArray counted(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) % 256);
    return bytes;
}

// Lowers this process's descriptor limit for as long as it lives.
class DescriptorLimit
{
public:
    explicit DescriptorLimit(rlim_t soft)
    {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = soft;
        set_ = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    DescriptorLimit(const DescriptorLimit &) = delete;
    DescriptorLimit &operator=(const DescriptorLimit &) = delete;
    bool isSet() const { return set_; }

private:
    rlimit saved_{};
    bool set_ = false;
};

// Takes every descriptor left while it lives, as a process that leaks them would.
class DescriptorHog
{
public:
    DescriptorHog()
    {
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            taken_.push_back(fd);
    }
    ~DescriptorHog()
    {
        for (const int fd : taken_)
            ::close(fd);
    }
    DescriptorHog(const DescriptorHog &) = delete;
    DescriptorHog &operator=(const DescriptorHog &) = delete;

private:
    std::vector<int> taken_;
};

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

} // namespace

class TestServedBoards : public QObject
{
    Q_OBJECT

public:
    enum class Step { Open, ReadStatus, WriteData, ReadBlock, WriteBlock };
    Q_ENUM(Step)
    enum class NotABoard {
        ForeignSocket,
        RegularFile,
        Folder,
        LinkToSocket,
        NoSuffix,
        TooLongForSocketAddress,
        FolderOpenToOthers,
        FolderOfAnotherUser,
        FolderIsLink,
        OutsideTheFolder,
        InASubfolder,
        EmptyName,
    };
    Q_ENUM(NotABoard)
    enum class SocketFile { Removed, Replaced, ReplacedWhileChannelOpen, FolderMoved, ParentMoved };
    Q_ENUM(SocketFile)

private slots:
    void init();
    void cleanup();

    void echoesThroughTheReferenceServer();
    void listingFollowsTheFolder();
    void boardGoneBeforeOpen_data();
    void boardGoneBeforeOpen();
    void boardDiesMidExchange_data();
    void boardDiesMidExchange();
    void failingPeerFailsTheCall_data();
    void failingPeerFailsTheCall();
    void blockReadFromTheReferenceServer_data();
    void blockReadFromTheReferenceServer();
    void blockReadSpeaksTheBoardsVersion_data();
    void blockReadSpeaksTheBoardsVersion();
    void blockBrokenOffKeepsWhatTheBoardSent_data();
    void blockBrokenOffKeepsWhatTheBoardSent();
    void blockWriteThroughTheReferenceServer_data();
    void blockWriteThroughTheReferenceServer();
    void blockWriteSpeaksTheBoardsVersion_data();
    void blockWriteSpeaksTheBoardsVersion();
    void longBlocksKeepToWhatASlowBoardMoves();
    void blockWriteBrokenOffLosesAndRepeatsNothing_data();
    void blockWriteBrokenOffLosesAndRepeatsNothing();
    void serverTakesNoBlockWriteItsTerminalGaveUpOn_data();
    void serverTakesNoBlockWriteItsTerminalGaveUpOn();
    void serverKeepsTheBytesOfAReplyItCouldNotSend_data();
    void serverKeepsTheBytesOfAReplyItCouldNotSend();
    void ignoresWhatIsNotOurBoard_data();
    void ignoresWhatIsNotOurBoard();
    void builtInNamesWin_data();
    void builtInNamesWin();
    void notConnectedIsNoServedName();
    void strayMessageFailsTheNextCall();
    void keptConnectionFollowsItsSocketFile_data();
    void keptConnectionFollowsItsSocketFile();
    void swappedFolderCannotRedirectAnOpen();
    void thousandsOfBoardsWithinTheDescriptorLimit();
    void runningOutOfDescriptorsIsAnError();
    void serverRefusesFixedNames_data();
    void serverRefusesFixedNames();
    void serverExplainsAFolderItCannotUse_data();
    void serverExplainsAFolderItCannotUse();

private:
    std::unique_ptr<RuntimeFolder> runtime_;
};

void TestServedBoards::init()
{
    runtime_ = std::make_unique<RuntimeFolder>();
    QVERIFY(runtime_->isValid());
    QVERIFY(QorInit(nullptr));
}

void TestServedBoards::cleanup()
{
    QorTerm();
    runtime_.reset();
}

void TestServedBoards::echoesThroughTheReferenceServer()
{
    const auto server = startReferenceServer(QStringLiteral("Sim A"));
    QVERIFY(server);
    QCOMPARE(listing(), kBuiltIn + QByteArrayList{"Sim A"});
    QCOMPARE(ToskGetDefaultDev(nullptr), 1);

    int32_t err = kUntouched;
    QorHandle handle = openBoard("Sim A", err);
    QVERIFY(handle);
    QCOMPARE(err, QOR_OK);
    QCOMPARE(readReg(handle, QOR_REG_STATUS), QOR_STATUS_UPLOAD_EMPTY);

    // Zero, the status bits' own values, the high bit.
    const QByteArray bytes("\x00\x01\x02\x03\x7f\x80\xfe\xff", 8);
    for (const char byte : bytes)
        QVERIFY(writeReg(handle, QOR_REG_DATA, uint8_t(byte)));
    QCOMPARE(readReg(handle, QOR_REG_STATUS), 0);
    QCOMPARE(drain(handle, err), bytes);
    QCOMPARE(err, QOR_ERR_FIFO_EMPTY);

    // The design's refusals arrive as the library's codes, and the channel goes on.
    QVERIFY(!writeReg(handle, QOR_REG_STATUS, 0, err));
    QCOMPARE(err, QOR_ERR_BAD_REGISTER);
    QCOMPARE(readReg(handle, 7, err), -1);
    QCOMPARE(err, QOR_ERR_BAD_REGISTER);
    int filled = 0;
    while (filled < 4096 && writeReg(handle, QOR_REG_DATA, uint8_t('a' + filled), err))
        ++filled;
    QCOMPARE(err, QOR_ERR_FIFO_FULL);
    QCOMPARE(readReg(handle, QOR_REG_STATUS), QOR_STATUS_DOWNLOAD_FULL);
    QVERIFY(QorCloseData(handle, &err));
    QCOMPARE(err, QOR_OK);

    // The design outlives the channel, and two channels at once reach the same design.
    handle = openBoard("Sim A");
    const QorHandle second = openBoard("Sim A");
    QVERIFY(handle && second);
    QCOMPARE(readReg(second, QOR_REG_DATA), int('a'));
    QCOMPARE(drain(handle).size(), filled - 1);
    QVERIFY(QorCloseData(second, nullptr));
    QVERIFY(QorCloseData(handle, nullptr));
}

void TestServedBoards::listingFollowsTheFolder()
{
    QCOMPARE(listing(), kBuiltIn);

    // Started after the library: the next listing ("Refresh") finds them, in name order.
    const auto zeta = startReferenceServer(QStringLiteral("Zeta"));
    QVERIFY(zeta);
    QCOMPARE(listing(), kBuiltIn + QByteArrayList{"Zeta"});
    // Names are file names: bytes, handed on as they are.
    const QByteArray accented("Alpha \xc3\xa9");
    const auto alpha = startReferenceServer(QString::fromUtf8(accented));
    QVERIFY(alpha);
    QCOMPARE(listing(), kBuiltIn + QByteArrayList({accented, "Zeta"}));

    // A board that stops during a listing: the names still match the count.
    QCOMPARE(ToskGetDevCount(nullptr), kBuiltIn.size() + 2);
    zeta->stop();
    std::array<char, QOR_NAME_SIZE> name{};
    const int zetaIndex = kBuiltIn.size() + 1;
    QVERIFY(ToskGetDevName(zetaIndex, name.data(), nullptr));
    QCOMPARE(QByteArray(name.data()), QByteArray("Zeta"));

    QCOMPARE(listing(), kBuiltIn + QByteArrayList{accented});
    QVERIFY(!ToskGetDevName(zetaIndex, name.data(), nullptr));
}

void TestServedBoards::boardGoneBeforeOpen_data()
{
    QTest::addColumn<bool>("crashed");
    QTest::addColumn<bool>("usedBefore");
    QTest::newRow("stopped, socket removed") << false << false;
    QTest::newRow("crashed, socket left behind") << true << false;
    // The library keeps its connection to a board between channels.
    QTest::newRow("stopped after a channel") << false << true;
    QTest::newRow("crashed after a channel") << true << true;
}

void TestServedBoards::boardGoneBeforeOpen()
{
    QFETCH(bool, crashed);
    QFETCH(bool, usedBefore);
    auto server = startReferenceServer(QStringLiteral("Brief"));
    QVERIFY(server);
    QCOMPARE(listing(), kBuiltIn + QByteArrayList{"Brief"});
    if (usedBefore) {
        const QorHandle used = openBoard("Brief");
        QVERIFY(used);
        QVERIFY(writeReg(used, QOR_REG_DATA, 'o'));
        QVERIFY(QorCloseData(used, nullptr));
    }
    crashed ? server->kill() : server->stop();

    int sentinel = 0;
    QorHandle handle = &sentinel;
    std::array<char, QOR_NAME_SIZE> name{'B', 'r', 'i', 'e', 'f'};
    int32_t err = kUntouched;
    QCOMPARE(QorOpenData(&handle, name.data(), &err, nullptr), 0);
    QCOMPARE(err, QOR_ERR_NO_DEVICE);
    QCOMPARE(handle, nullptr);

    // Started again under the same name, it is met afresh: its FIFO is new.
    server = startReferenceServer(QStringLiteral("Brief"));
    QVERIFY(server);
    QVERIFY(QorOpenData(&handle, name.data(), &err, nullptr));
    QCOMPARE(readReg(handle, QOR_REG_STATUS), QOR_STATUS_UPLOAD_EMPTY);
}

void TestServedBoards::boardDiesMidExchange_data()
{
    QTest::addColumn<Step>("next");
    QTest::newRow("then a status read") << Step::ReadStatus;
    // A write to a socket whose reader is gone raises SIGPIPE unless asked not to.
    QTest::newRow("then a data write") << Step::WriteData;
}

void TestServedBoards::boardDiesMidExchange()
{
    QFETCH(Step, next);
    const auto server = startReferenceServer(QStringLiteral("Mortal"));
    QVERIFY(server);
    const QorHandle handle = openBoard("Mortal");
    QVERIFY(handle);
    QVERIFY(writeReg(handle, QOR_REG_DATA, 'a'));
    server->kill();

    int32_t err = kUntouched;
    const bool worked = next == Step::ReadStatus ? readReg(handle, QOR_REG_STATUS, err) >= 0
                                                 : writeReg(handle, QOR_REG_DATA, 'b', err);
    QVERIFY(!worked);
    QCOMPARE(err, QOR_ERR_LINK_BROKEN);

    // Closing frees the channel; the library goes on serving other boards.
    QVERIFY(QorCloseData(handle, &err));
    QVERIFY(!QorCloseData(handle, &err));
    QCOMPARE(err, QOR_ERR_BAD_HANDLE);
    const QorHandle builtIn = openBoard("Loopback 1");
    QVERIFY(builtIn);
    QCOMPARE(readReg(builtIn, QOR_REG_STATUS), QOR_STATUS_UPLOAD_EMPTY);
}

void TestServedBoards::failingPeerFailsTheCall_data()
{
    QTest::addColumn<QByteArray>("greeting");
    QTest::addColumn<bool>("hangUpAfterGreeting");
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<Step>("failingStep");

    const QByteArray none;
    QTest::newRow("silent instead of greeting") << none << false << Reply::Right << Step::Open;
    QTest::newRow("hangs up instead of greeting") << none << true << Reply::Right << Step::Open;
    QTest::newRow("half a greeting, then hangs up") << kGreeting.left(2) << true << Reply::Right << Step::Open;
    QTest::newRow("greeting of another version")
        << QByteArray(kGreeting).replace(3, 1, "\x04") << false << Reply::Right << Step::Open;
    QTest::newRow("greeting too long") << kGreeting + '\0' << false << Reply::Right << Step::Open;
    QTest::newRow("garbage greeting") << QByteArray("\xde\xad\xbe\xef") << false << Reply::Right << Step::Open;
    QTest::newRow("busy: another terminal holds the board") << kBusy << true << Reply::Right << Step::Open;
    QTest::newRow("busy, then more: a broken board") << kBusy + kGreeting << false << Reply::Right << Step::Open;

    QTest::newRow("silent on a read") << kGreeting << false << Reply::Silent << Step::ReadStatus;
    QTest::newRow("late on a read") << kGreeting << false << Reply::Late << Step::ReadStatus;
    QTest::newRow("late on a write") << kGreeting << false << Reply::Late << Step::WriteData;
    QTest::newRow("hangs up on a read") << kGreeting << false << Reply::HangUp << Step::ReadStatus;
    QTest::newRow("hangs up on a write") << kGreeting << false << Reply::HangUp << Step::WriteData;
    QTest::newRow("half a reply, then hangs up")
        << kGreeting << false << Reply::HalfThenHangUp << Step::ReadStatus;
    QTest::newRow("reply too long") << kGreeting << false << Reply::TooLong << Step::ReadStatus;
    QTest::newRow("write's reply to a read") << kGreeting << false << Reply::OtherOp << Step::ReadStatus;
    QTest::newRow("read's reply to a write") << kGreeting << false << Reply::OtherOp << Step::WriteData;
    QTest::newRow("reply for another register")
        << kGreeting << false << Reply::OtherAddress << Step::ReadStatus;
    QTest::newRow("write echoed with another value")
        << kGreeting << false << Reply::OtherValue << Step::WriteData;
    QTest::newRow("unknown result") << kGreeting << false << Reply::UnknownResult << Step::ReadStatus;
    QTest::newRow("garbage reply") << kGreeting << false << Reply::Garbage << Step::ReadStatus;
    QTest::newRow("block reply with another nobody asked for right behind it")
        << kGreeting << false << Reply::BlockAndStray << Step::ReadBlock;
    QTest::newRow("block reply, then another nobody asked for before the next reply")
        << kGreeting << false << Reply::BlockThenStray << Step::ReadBlock;
    QTest::newRow("version 2: block reply with another right behind it")
        << kGreetingVersion2 << false << Reply::BlockAndStray << Step::ReadBlock;
    QTest::newRow("version 2: block reply, then another before the next reply")
        << kGreetingVersion2 << false << Reply::BlockThenStray << Step::ReadBlock;

    QTest::newRow("silent on a block write") << kGreetingVersion3 << false << Reply::Silent << Step::WriteBlock;
    QTest::newRow("late on a block write") << kGreetingVersion3 << false << Reply::Late << Step::WriteBlock;
    QTest::newRow("hangs up on a block write") << kGreetingVersion3 << false << Reply::HangUp << Step::WriteBlock;
    QTest::newRow("block write's reply too long")
        << kGreetingVersion3 << false << Reply::TooLong << Step::WriteBlock;
    QTest::newRow("write's reply to a block write")
        << kGreetingVersion3 << false << Reply::OtherOp << Step::WriteBlock;
    QTest::newRow("block write with an unknown result")
        << kGreetingVersion3 << false << Reply::UnknownResult << Step::WriteBlock;
    QTest::newRow("block write's reply is garbage")
        << kGreetingVersion3 << false << Reply::Garbage << Step::WriteBlock;
    QTest::newRow("more taken than sent") << kGreetingVersion3 << false << Reply::PutTakesMore << Step::WriteBlock;
    QTest::newRow("full, yet bytes taken")
        << kGreetingVersion3 << false << Reply::PutFullYetTook << Step::WriteBlock;
    QTest::newRow("version 2: write's reply to a read in a block write")
        << kGreetingVersion2 << false << Reply::OtherOp << Step::WriteBlock;
}

void TestServedBoards::failingPeerFailsTheCall()
{
    QFETCH(QByteArray, greeting);
    QFETCH(bool, hangUpAfterGreeting);
    QFETCH(Reply, reply);
    QFETCH(Step, failingStep);

    FakeBoard board(runtime_->boards(), QStringLiteral("Faulty.board"), greeting, hangUpAfterGreeting, reply);
    QVERIFY(board.isListening());
    QCOMPARE(listing(), kBuiltIn + QByteArrayList{"Faulty"});

    int32_t err = kUntouched;
    const QorHandle handle = openBoard("Faulty", err);
    if (failingStep == Step::Open) {
        QCOMPARE(handle, nullptr);
        // A board that says it is busy is told apart from one that fails.
        QCOMPARE(err, greeting == kBusy ? QOR_ERR_BOARD_BUSY : QOR_ERR_LINK_BROKEN);
        return;
    }
    QVERIFY(handle);
    // Shares the board's connection with the first.
    const QorHandle other = openBoard("Faulty");
    QVERIFY(other);

    bool worked = false;
    Block block;
    Put put;
    switch (failingStep) {
    case Step::ReadStatus:
        worked = readReg(handle, QOR_REG_STATUS, err) >= 0;
        break;
    case Step::WriteData:
        worked = writeReg(handle, QOR_REG_DATA, 'w', err);
        break;
    case Step::ReadBlock:
        for (const char byte : QByteArray("abc"))
            QVERIFY(writeReg(handle, QOR_REG_DATA, uint8_t(byte)));
        block = readBlock(handle, 16);
        worked = block.ok;
        err = block.err;
        break;
    case Step::WriteBlock:
        put = putBlock(handle, "abc");
        worked = put.ok;
        err = put.err;
        // No reply that passed its checks said the board took any.
        QCOMPARE(put.taken, 0);
        break;
    case Step::Open:
        break;
    }
    QVERIFY(!worked);
    QCOMPARE(err, QOR_ERR_LINK_BROKEN);
    // Which of two replies answered the request cannot be told: neither is data.
    QCOMPARE(block.bytes, QByteArray());

    // Whatever the board sends later cannot be taken for a later reply: both
    // channels fail until they are closed, and closing them works.
    for (const QorHandle channel : {handle, other}) {
        QCOMPARE(readReg(channel, QOR_REG_STATUS, err), -1);
        QCOMPARE(err, QOR_ERR_LINK_BROKEN);
        QVERIFY(!writeReg(channel, QOR_REG_DATA, 'x', err));
        QCOMPARE(err, QOR_ERR_LINK_BROKEN);
        QVERIFY(QorCloseData(channel, &err));
        QCOMPARE(err, QOR_OK);
    }

    // A channel opened afterwards connects anew.
    const QorHandle again = openBoard("Faulty", err);
    QVERIFY(again);
    QCOMPARE(err, QOR_OK);
}

void TestServedBoards::blockReadFromTheReferenceServer_data()
{
    QTest::addColumn<QString>("design");
    QTest::addColumn<int>("protocol");
    QTest::newRow("loopback, version 3") << "loopback" << 3;
    QTest::newRow("loopback, version 2") << "loopback" << 2;
    QTest::newRow("loopback, version 1") << "loopback" << 1;
    QTest::newRow("stream, version 3") << "stream" << 3;
    QTest::newRow("stream, version 2") << "stream" << 2;
    QTest::newRow("stream, version 1") << "stream" << 1;
}

void TestServedBoards::blockReadFromTheReferenceServer()
{
    QFETCH(QString, design);
    QFETCH(int, protocol);
    const auto server = startBoardServer(QStringLiteral(TALVOREN_PYTHON),
                                         {QStringLiteral(TALVOREN_BOARD_SERVER), QStringLiteral("--design"), design,
                                          QStringLiteral("--protocol"), QString::number(protocol),
                                          QStringLiteral("Blocks")});
    QVERIFY(server);
    const QorHandle handle = openBoard("Blocks");
    QVERIFY(handle);

    if (design == QLatin1String("loopback")) {
        const QByteArray bytes("\x00\x02hello\xff", 8);
        for (const char byte : bytes)
            QVERIFY(writeReg(handle, QOR_REG_DATA, uint8_t(byte)));
        // A call may give fewer than wait (it starts no exchange 5 ms after it
        // began, and a version 1 board takes two a byte), but never none of them:
        // `wanted` bytes in as many calls as it takes, each with `spare` room more.
        const auto readWanted = [handle](qsizetype wanted, int spare) {
            QByteArray got;
            for (int call = 0; call < 64 && got.size() < wanted; ++call) {
                const Block block = readBlock(handle, int(wanted - got.size()) + spare);
                if (!block.ok || block.bytes.isEmpty())
                    return got + "<call failed or empty, error " + QByteArray::number(block.err) + ">";
                got += block.bytes;
            }
            return got;
        };
        QCOMPARE(readWanted(3, 0), bytes.left(3));
        QCOMPARE(readWanted(5, 59), bytes.mid(3));
        const Block block = readBlock(handle, 64);
        QVERIFY(block.ok);
        QCOMPARE(block.err, QOR_OK);
        QCOMPARE(block.bytes, QByteArray());
        QCOMPARE(readReg(handle, QOR_REG_STATUS), QOR_STATUS_UPLOAD_EMPTY);
        return;
    }

    // More than a reply holds, over as many calls as it takes; every byte once, in order.
    constexpr int kWanted = 1000;
    QByteArray got;
    int calls = 0;
    for (; got.size() < kWanted && calls < 1000; ++calls) {
        const Block block = readBlock(handle, kWanted - int(got.size()));
        QVERIFY(block.ok);
        QVERIFY(!block.bytes.isEmpty()); // the stream never runs dry
        if (calls == 0 && protocol >= 2)
            QVERIFY(block.bytes.size() >= qorutil::wire::kBlockMax); // a whole reply at least
        got += block.bytes;
    }
    QCOMPARE(got.size(), kWanted);
    for (int i = 0; i < kWanted; ++i)
        QCOMPARE(uint8_t(got.at(i)), uint8_t(i));
    QCOMPARE(readReg(handle, QOR_REG_DATA), kWanted % 256);
}

void TestServedBoards::blockReadSpeaksTheBoardsVersion_data()
{
    QTest::addColumn<QByteArray>("greeting");
    QTest::addColumn<QByteArray>("asked");
    // Three bytes wait: a status and a data read each, and the status that ends it.
    QTest::newRow("version 1, byte by byte") << kGreetingVersion1 << QByteArray("RRRRRRR");
    // And the status read that shows the board answered in step.
    QTest::newRow("version 2, one block read") << kGreetingVersion2 << QByteArray("BR");
    QTest::newRow("version 3, one long block read") << kGreetingVersion3 << QByteArray("LR");
}

void TestServedBoards::blockReadSpeaksTheBoardsVersion()
{
    QFETCH(QByteArray, greeting);
    QFETCH(QByteArray, asked);
    FakeBoard board(runtime_->boards(), QStringLiteral("Versioned.board"), greeting, false, Reply::Right);
    QVERIFY(board.isListening());
    const QorHandle handle = openBoard("Versioned");
    QVERIFY(handle);
    for (const char byte : QByteArray("abc"))
        QVERIFY(writeReg(handle, QOR_REG_DATA, uint8_t(byte)));

    const Block block = readBlock(handle, 16);
    QVERIFY(block.ok);
    QCOMPARE(block.bytes, QByteArray("abc"));
    QCOMPARE(board.requests(), QByteArray("WWW") + asked);
}

void TestServedBoards::blockBrokenOffKeepsWhatTheBoardSent_data()
{
    QTest::addColumn<Reply>("reply");
    QTest::newRow("hangs up mid-reply") << Reply::BlockCutShort;
    QTest::newRow("stalls mid-reply") << Reply::BlockStalls;
}

void TestServedBoards::blockBrokenOffKeepsWhatTheBoardSent()
{
    QFETCH(Reply, reply);
    FakeBoard board(runtime_->boards(), QStringLiteral("Breaking.board"), kGreeting, false, reply);
    QVERIFY(board.isListening());
    const QorHandle handle = openBoard("Breaking");
    QVERIFY(handle);
    for (const char byte : QByteArray("0123456789"))
        QVERIFY(writeReg(handle, QOR_REG_DATA, uint8_t(byte)));

    // The board gave up the first half of the ten: the caller gets exactly those.
    const Block block = readBlock(handle, 16);
    QVERIFY(!block.ok);
    QCOMPARE(block.err, QOR_ERR_LINK_BROKEN);
    QCOMPARE(block.bytes, QByteArray("01234"));
    // Nothing more comes through this channel.
    int32_t err = kUntouched;
    QCOMPARE(readReg(handle, QOR_REG_STATUS, err), -1);
    QCOMPARE(err, QOR_ERR_LINK_BROKEN);
    if (reply == Reply::BlockStalls) {
        // The rest, sent after the bound, finds the connection closed: the board
        // knows it still holds them.
        QTRY_VERIFY_WITH_TIMEOUT(board.lateBytesTaken() >= 0, 10000);
        QCOMPARE(board.lateBytesTaken(), 0);
    }
    QVERIFY(QorCloseData(handle, &err));
}

void TestServedBoards::blockWriteThroughTheReferenceServer_data()
{
    QTest::addColumn<QString>("design");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<int>("size");
    // The loopback design has only read and write: the server writes a byte at
    // a time until its FIFO of 16 is full.
    QTest::newRow("loopback, version 3") << "loopback" << 3 << 100;
    QTest::newRow("loopback, version 2") << "loopback" << 2 << 100;
    QTest::newRow("loopback, version 1") << "loopback" << 1 << 100;
    // The stream design takes every byte at once (write_block) and drops it.
    QTest::newRow("stream, version 3") << "stream" << 3 << 300000;
    QTest::newRow("stream, version 2") << "stream" << 2 << 1000;
}

void TestServedBoards::blockWriteThroughTheReferenceServer()
{
    QFETCH(QString, design);
    QFETCH(int, protocol);
    QFETCH(int, size);
    const auto server = startBoardServer(QStringLiteral(TALVOREN_PYTHON),
                                         {QStringLiteral(TALVOREN_BOARD_SERVER), QStringLiteral("--design"), design,
                                          QStringLiteral("--protocol"), QString::number(protocol),
                                          QStringLiteral("Sink")});
    QVERIFY(server);
    const QorHandle handle = openBoard("Sink");
    QVERIFY(handle);

    // Written as the terminal sends a file: the rest after what a call took;
    // while the board is full, what it has for the host is read.
    const QByteArray bytes = counted(size);
    QByteArray echoed;
    qsizetype written = 0;
    int calls = 0;
    for (; written < bytes.size() && calls < 100000; ++calls) {
        const Put put = putBlock(handle, bytes.mid(written));
        QVERIFY(put.ok);
        QCOMPARE(put.err, QOR_OK);
        QVERIFY(put.taken >= 0 && put.taken <= bytes.size() - written);
        written += put.taken;
        if (put.taken == 0 && design == QLatin1String("loopback")) {
            const Block block = readBlock(handle, 64);
            QVERIFY(block.ok);
            QVERIFY(!block.bytes.isEmpty()); // full, so it has bytes for the host
            echoed += block.bytes;
        }
    }
    QCOMPARE(written, bytes.size());
    if (design == QLatin1String("stream")) {
        // Long blocks: a call takes all it can within its slice, more than one
        // request of version 2 could carry.
        if (protocol == 3)
            QVERIFY2(calls < size / qorutil::wire::kBlockMax, qPrintable(QString::number(calls)));
        return;
    }
    for (int call = 0; call < 64 && echoed.size() < bytes.size(); ++call) {
        const Block block = readBlock(handle, 64);
        QVERIFY(block.ok);
        echoed += block.bytes;
    }
    // Every byte once, in order: what a call said it took, the board had.
    QCOMPARE(echoed, bytes);
}

void TestServedBoards::blockWriteSpeaksTheBoardsVersion_data()
{
    QTest::addColumn<QByteArray>("greeting");
    QTest::addColumn<QByteArray>("asked");
    // Sixteen taken, a refusal that ends the call, and one that ends the next.
    QTest::newRow("version 1, byte by byte") << kGreetingVersion1 << QByteArray(18, 'W');
    QTest::newRow("version 2, byte by byte") << kGreetingVersion2 << QByteArray(18, 'W');
    // One request takes sixteen; the next, none.
    QTest::newRow("version 3, one block write") << kGreetingVersion3 << QByteArray("PP");
}

void TestServedBoards::blockWriteSpeaksTheBoardsVersion()
{
    QFETCH(QByteArray, greeting);
    QFETCH(QByteArray, asked);
    FakeBoard board(runtime_->boards(), QStringLiteral("Versioned.board"), greeting, false, Reply::Right);
    QVERIFY(board.isListening());
    const QorHandle handle = openBoard("Versioned");
    QVERIFY(handle);

    // The board fills mid-block: a call takes what it can, and none is an error.
    const QByteArray bytes = counted(20);
    qsizetype written = 0;
    for (int call = 0; call < 64; ++call) {
        const Put put = putBlock(handle, bytes.mid(written));
        QVERIFY(put.ok);
        QCOMPARE(put.err, QOR_OK);
        if (put.taken == 0)
            break;
        written += put.taken;
    }
    QCOMPARE(written, 16);
    QCOMPARE(board.requests(), asked);
    QCOMPARE(board.written(), bytes.left(written));

    // Room again: the rest follows, and nothing comes twice.
    QCOMPARE(readBlock(handle, 64).bytes, bytes.left(16));
    const Put rest = putBlock(handle, bytes.mid(written));
    QVERIFY(rest.ok);
    QCOMPARE(rest.taken, 4);
    QCOMPARE(board.written(), bytes);
    QCOMPARE(readBlock(handle, 64).bytes, bytes.mid(16));

    // An empty block asks nothing.
    const QByteArray before = board.requests();
    const Put none = putBlock(handle, QByteArray());
    QVERIFY(none.ok);
    QCOMPARE(none.taken, 0);
    QCOMPARE(board.requests(), before);
}

// A board that moves a byte in 0.1 ms would take 0.5 s for these bytes in one
// request, past the bound: asked for what it moves in a few milliseconds, it
// answers every call.
void TestServedBoards::longBlocksKeepToWhatASlowBoardMoves()
{
    FakeBoard board(runtime_->boards(), QStringLiteral("Slow.board"), kGreetingVersion3, false, Reply::Slow);
    QVERIFY(board.isListening());
    const QorHandle handle = openBoard("Slow");
    QVERIFY(handle);

    const QByteArray bytes = counted(5000);
    qsizetype written = 0;
    for (int call = 0; call < 10000 && written < bytes.size(); ++call) {
        const Put put = putBlock(handle, bytes.mid(written));
        QVERIFY2(put.ok, qPrintable(QStringLiteral("error %1 after %2 bytes").arg(put.err).arg(written)));
        written += put.taken;
    }
    QCOMPARE(board.written(), bytes);

    QByteArray got;
    for (int call = 0; call < 10000 && got.size() < bytes.size(); ++call) {
        const Block block = readBlock(handle, int32_t(bytes.size() - got.size()));
        QVERIFY2(block.ok, qPrintable(QStringLiteral("error %1 after %2 bytes").arg(block.err).arg(got.size())));
        got += block.bytes;
    }
    QCOMPARE(got, bytes);
}

void TestServedBoards::blockWriteBrokenOffLosesAndRepeatsNothing_data()
{
    QTest::addColumn<QByteArray>("greeting");
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<int>("confirmed");
    // Version 3 breaks off in its second request, after a whole block: the
    // first request on a connection offers as many bytes as one of version 2.
    const int firstBlock = qorutil::wire::kBlockMax;
    QTest::newRow("version 3, hangs up") << kGreetingVersion3 << Reply::WriteHangsUpMidway << firstBlock;
    QTest::newRow("version 3, stalls past the bound") << kGreetingVersion3 << Reply::WriteStallsMidway << firstBlock;
    QTest::newRow("version 2, hangs up") << kGreetingVersion2 << Reply::WriteHangsUpMidway << FakeBoard::kMidway;
    QTest::newRow("version 2, stalls past the bound")
        << kGreetingVersion2 << Reply::WriteStallsMidway << FakeBoard::kMidway;
}

void TestServedBoards::blockWriteBrokenOffLosesAndRepeatsNothing()
{
    QFETCH(QByteArray, greeting);
    QFETCH(Reply, reply);
    QFETCH(int, confirmed);
    FakeBoard board(runtime_->boards(), QStringLiteral("Breaking.board"), greeting, false, reply);
    QVERIFY(board.isListening());
    const QorHandle handle = openBoard("Breaking");
    QVERIFY(handle);

    // As many calls as it takes to meet the break (a call of version 2 may end
    // at its time slice first); each says what the board took.
    const QByteArray bytes = counted(70000);
    qsizetype written = 0;
    Put put;
    for (int call = 0; call < 64; ++call) {
        put = putBlock(handle, bytes.mid(written));
        written += put.taken;
        if (!put.ok)
            break;
    }
    QVERIFY(!put.ok);
    QCOMPARE(put.err, QOR_ERR_LINK_BROKEN);
    QCOMPARE(written, confirmed);
    // Nothing more goes through this channel.
    int32_t err = kUntouched;
    QVERIFY(!writeReg(handle, QOR_REG_DATA, 'x', err));
    QCOMPARE(err, QOR_ERR_LINK_BROKEN);
    QVERIFY(QorCloseData(handle, nullptr));

    // Once the board is done with the request it stalled in, it finds the
    // connection closed and takes none of it: it has what the calls said.
    QTRY_VERIFY_WITH_TIMEOUT(board.connectionsServed() >= 1, 10000);
    QCOMPARE(board.written(), bytes.left(written));
}

// The library counts none of a block write taken once it has hung up: the
// server must take none of it either, even when the request came whole.
void TestServedBoards::serverTakesNoBlockWriteItsTerminalGaveUpOn_data()
{
    QTest::addColumn<int>("sent");
    QTest::newRow("whole request") << 7;
    QTest::newRow("cut off mid-request") << 6;
}

void TestServedBoards::serverTakesNoBlockWriteItsTerminalGaveUpOn()
{
    QFETCH(int, sent);
    const auto server = startReferenceServer(QStringLiteral("Quitter"));
    QVERIFY(server);
    const QByteArray path = QFile::encodeName(runtime_->boards() + QStringLiteral("/Quitter.board"));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::copy(path.begin(), path.end(), address.sun_path);
    char greeting[4] = {};
    QCOMPARE(::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    QCOMPARE(::recv(fd, greeting, sizeof greeting, MSG_WAITALL), ssize_t(4));

    // Stopped, the server meets the request and the hang-up at once, as it
    // would meet a library that gave up while it was busy.
    QCOMPARE(::kill(pid_t(server->processId()), SIGSTOP), 0);
    const char request[7] = {'P', 0, 0, 3, 'a', 'b', 'c'};
    QCOMPARE(::send(fd, request, std::size_t(sent), MSG_NOSIGNAL), ssize_t(sent));
    QCOMPARE(::shutdown(fd, SHUT_WR), 0);
    QCOMPARE(::kill(pid_t(server->processId()), SIGCONT), 0);
    // Once the server has let go of it, the board is free for the library.
    pollfd watched{fd, POLLIN, 0};
    QDeadlineTimer deadline(5000);
    char reply[4] = {};
    while (!deadline.hasExpired() && (::poll(&watched, 1, 50) <= 0 || ::recv(fd, reply, sizeof reply, 0) > 0)) {
    }
    ::close(fd);
    QVERIFY(!deadline.hasExpired());

    const QorHandle handle = openBoard("Quitter");
    QVERIFY(handle);
    const Block block = readBlock(handle, 16);
    QVERIFY(block.ok);
    QCOMPARE(block.bytes, QByteArray());
}

// A terminal gone before the reply: the server's send fails, and the
// bytes it would have carried go to the next read, not nowhere.
void TestServedBoards::serverKeepsTheBytesOfAReplyItCouldNotSend_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QByteArray>("kept");
    QTest::newRow("reference server, loopback design")
        << QStringLiteral(TALVOREN_PYTHON) << QStringList{QStringLiteral(TALVOREN_BOARD_SERVER), "Keeper"}
        << QByteArray("hello") << QByteArray("hello");
#ifdef TALVOREN_VERILOG_STREAM_BOARD
    // Its FIFO holds the first 16 of the count; the design refills it meanwhile.
    QByteArray counted;
    for (int i = 0; i < 16; ++i)
        counted.append(char(i));
    QTest::newRow("Verilog server, streaming design")
        << QStringLiteral(TALVOREN_VERILOG_STREAM_BOARD) << QStringList{"Keeper"} << QByteArray() << counted;
#endif
}

void TestServedBoards::serverKeepsTheBytesOfAReplyItCouldNotSend()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, written);
    QFETCH(QByteArray, kept);
    const auto server = startBoardServer(program, arguments);
    QVERIFY(server);
    const QByteArray path = QFile::encodeName(runtime_->boards() + QStringLiteral("/Keeper.board"));
    const auto connectRaw = [&path]() {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::copy(path.begin(), path.end(), address.sun_path);
        char greeting[4] = {};
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
            || ::recv(fd, greeting, sizeof greeting, MSG_WAITALL) != 4) {
            ::close(fd);
            return -1;
        }
        return fd;
    };

    // The design's FIFO gets what is written.
    if (!written.isEmpty()) {
        const int writer = connectRaw();
        QVERIFY(writer >= 0);
        for (const char byte : written) {
            const char request[4] = {'W', 0, byte, 0};
            char reply[4] = {};
            QCOMPARE(::send(writer, request, 4, MSG_NOSIGNAL), ssize_t(4));
            QCOMPARE(::recv(writer, reply, 4, MSG_WAITALL), ssize_t(4));
        }
        ::close(writer);
    }

    // A block read from a peer that can no longer receive: the server's send fails.
    const int gone = connectRaw();
    QVERIFY(gone >= 0);
    QCOMPARE(::shutdown(gone, SHUT_RD), 0);
    const char request[4] = {'B', 0, 16, 0};
    QCOMPARE(::send(gone, request, 4, MSG_NOSIGNAL), ssize_t(4));
    // The server hangs up on it once its reply failed.
    pollfd watched{gone, POLLIN, 0};
    QDeadlineTimer deadline(5000);
    while (!(watched.revents & POLLHUP) && !deadline.hasExpired())
        ::poll(&watched, 1, 50);
    ::close(gone);
    QVERIFY(watched.revents & POLLHUP);

    const QorHandle handle = openBoard("Keeper");
    QVERIFY(handle);
    const Block block = readBlock(handle, 16);
    QVERIFY(block.ok);
    QCOMPARE(block.bytes, kept);
}

void TestServedBoards::ignoresWhatIsNotOurBoard_data()
{
    QTest::addColumn<NotABoard>("what");
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("socket of another user") << NotABoard::ForeignSocket << QByteArray("Foreign");
    QTest::newRow("regular file") << NotABoard::RegularFile << QByteArray("Plain");
    QTest::newRow("folder") << NotABoard::Folder << QByteArray("Dir");
    QTest::newRow("link to our socket") << NotABoard::LinkToSocket << QByteArray("Link");
    QTest::newRow("socket without the suffix") << NotABoard::NoSuffix << QByteArray("Bare");
    QTest::newRow("path too long for a socket address")
        << NotABoard::TooLongForSocketAddress << QByteArray(95, 'L');
    QTest::newRow("folder open to others") << NotABoard::FolderOpenToOthers << QByteArray("Shared");
    QTest::newRow("folder of another user") << NotABoard::FolderOfAnotherUser << QByteArray("Theirs");
    QTest::newRow("folder is a link") << NotABoard::FolderIsLink << QByteArray("Elsewhere");
    QTest::newRow("name leading out of the folder") << NotABoard::OutsideTheFolder << QByteArray("../Outside");
    QTest::newRow("name leading into a subfolder") << NotABoard::InASubfolder << QByteArray("sub/Inner");
    QTest::newRow("empty name") << NotABoard::EmptyName << QByteArray();
}

void TestServedBoards::ignoresWhatIsNotOurBoard()
{
    QFETCH(NotABoard, what);
    QFETCH(QByteArray, name);

    const QString boards = runtime_->boards();
    const auto encoded = [](const QString &path) { return QFile::encodeName(path); };
    std::vector<std::unique_ptr<FakeBoard>> served;
    // A board that would answer well, if the library went to it.
    const auto serve = [&](const QString &folder, const QString &file) {
        served.push_back(std::make_unique<FakeBoard>(folder, file, kGreeting, false, Reply::Right));
        return served.back()->isListening();
    };
    const bool asRoot = ::geteuid() == 0;

    switch (what) {
    case NotABoard::ForeignSocket:
        if (!asRoot)
            QSKIP("making a socket of another user needs root");
        QVERIFY(serve(boards, "Foreign.board"));
        QCOMPARE(::lchown(encoded(served.back()->path()).constData(), kNobody, kNobody), 0);
        break;
    case NotABoard::RegularFile:
        QVERIFY(QDir().mkpath(boards));
        QVERIFY(QFile(boards + "/Plain.board").open(QIODevice::WriteOnly));
        break;
    case NotABoard::Folder:
        QVERIFY(QDir().mkpath(boards + "/Dir.board"));
        break;
    case NotABoard::LinkToSocket:
        QVERIFY(serve(runtime_->path(), "Real.board"));
        QVERIFY(QDir().mkpath(boards));
        QVERIFY(QFile::link(served.back()->path(), boards + "/Link.board"));
        break;
    case NotABoard::NoSuffix:
        QVERIFY(serve(boards, "Bare"));
        break;
    case NotABoard::TooLongForSocketAddress:
        QVERIFY(serve(boards, QString::fromLatin1(name) + ".board"));
        break;
    case NotABoard::FolderOpenToOthers:
        QVERIFY(serve(boards, "Shared.board"));
        QCOMPARE(::chmod(encoded(boards).constData(), 0755), 0);
        break;
    case NotABoard::FolderOfAnotherUser:
        if (!asRoot)
            QSKIP("making a folder of another user needs root");
        QVERIFY(serve(boards, "Theirs.board"));
        QCOMPARE(::chown(encoded(boards).constData(), kNobody, kNobody), 0);
        break;
    case NotABoard::FolderIsLink:
        QVERIFY(serve(runtime_->path() + "/real-boards", "Elsewhere.board"));
        QVERIFY(QFile::link(runtime_->path() + "/real-boards", boards));
        break;
    case NotABoard::OutsideTheFolder:
        QVERIFY(QDir().mkpath(boards));
        QCOMPARE(::chmod(encoded(boards).constData(), 0700), 0);
        QVERIFY(serve(runtime_->path(), "Outside.board"));
        break;
    case NotABoard::InASubfolder:
        QVERIFY(serve(boards, "Known.board"));
        QVERIFY(serve(boards + "/sub", "Inner.board"));
        break;
    case NotABoard::EmptyName:
        QVERIFY(serve(boards, ".board"));
        break;
    }

    const QByteArrayList names = listing();
    QVERIFY2(names == kBuiltIn || names == kBuiltIn + QByteArrayList{"Known"}, names.join(", ").constData());
    int32_t err = kUntouched;
    QCOMPARE(openBoard(name, err), nullptr);
    QCOMPARE(err, QOR_ERR_NO_DEVICE);
}

void TestServedBoards::builtInNamesWin_data()
{
    QTest::addColumn<QString>("served");
    QTest::addColumn<QByteArray>("sameBoard");
    QTest::newRow("Loopback 2") << QStringLiteral("Loopback 2") << QByteArray("Loopback 2");
    QTest::newRow("Auto Detect") << QStringLiteral("Auto Detect") << QByteArray("Loopback 1");
}

void TestServedBoards::builtInNamesWin()
{
    QFETCH(QString, served);
    QFETCH(QByteArray, sameBoard);
    FakeBoard board(runtime_->boards(), served + ".board", kGreeting, false, Reply::Right);
    QVERIFY(board.isListening());
    QCOMPARE(listing(), kBuiltIn);

    // The name opens the built-in board, whose FIFO outlives its channel; a
    // served board's channel would come back empty.
    QorHandle handle = openBoard(served.toLatin1());
    QVERIFY(handle);
    QVERIFY(writeReg(handle, QOR_REG_DATA, 'k'));
    QVERIFY(QorCloseData(handle, nullptr));
    handle = openBoard(sameBoard);
    QVERIFY(handle);
    QCOMPARE(drain(handle), QByteArray("k"));
}

void TestServedBoards::notConnectedIsNoServedName()
{
    FakeBoard board(runtime_->boards(), QStringLiteral("< Not Connected >.board"), kGreeting, false, Reply::Right);
    QVERIFY(board.isListening());
    // The terminal's entry for no board would show twice, and the second one open.
    QCOMPARE(listing(), kBuiltIn);
    int32_t err = kUntouched;
    QCOMPARE(openBoard("< Not Connected >", err), nullptr);
    QCOMPARE(err, QOR_ERR_NO_DEVICE);
}

void TestServedBoards::strayMessageFailsTheNextCall()
{
    FakeBoard board(runtime_->boards(), QStringLiteral("Chatty.board"), kGreeting, false, Reply::StrayAfterReply);
    QVERIFY(board.isListening());
    const QorHandle handle = openBoard("Chatty");
    QVERIFY(handle);
    QCOMPARE(readReg(handle, QOR_REG_STATUS), QOR_STATUS_UPLOAD_EMPTY);
    // The board now sends a data read's reply ("X") that nobody asked for.
    QTest::qSleep(300);

    // Taken as the reply, it would pass for the data byte of the read asked next.
    int32_t err = kUntouched;
    QCOMPARE(readReg(handle, QOR_REG_DATA, err), -1);
    QCOMPARE(err, QOR_ERR_LINK_BROKEN);
    QVERIFY(QorCloseData(handle, nullptr));

    // A new connection starts clean.
    const QorHandle again = openBoard("Chatty");
    QVERIFY(again);
    QCOMPARE(readReg(again, QOR_REG_STATUS), QOR_STATUS_UPLOAD_EMPTY);
}

void TestServedBoards::keptConnectionFollowsItsSocketFile_data()
{
    QTest::addColumn<SocketFile>("change");
    QTest::newRow("socket file removed, board still running") << SocketFile::Removed;
    QTest::newRow("another board started under the name") << SocketFile::Replaced;
    QTest::newRow("replaced while a channel is open") << SocketFile::ReplacedWhileChannelOpen;
    QTest::newRow("folder moved away, another board in a new one") << SocketFile::FolderMoved;
    // Nothing in the boards' folder changes: only looking at the name again tells.
    QTest::newRow("runtime folder moved away, another board in a new one") << SocketFile::ParentMoved;
}

void TestServedBoards::keptConnectionFollowsItsSocketFile()
{
    QFETCH(SocketFile, change);
    const auto first = startReferenceServer(QStringLiteral("Twin"));
    QVERIFY(first);
    const QorHandle onFirst = openBoard("Twin");
    QVERIFY(onFirst);
    QVERIFY(writeReg(onFirst, QOR_REG_DATA, 'a'));
    if (change != SocketFile::ReplacedWhileChannelOpen)
        QVERIFY(QorCloseData(onFirst, nullptr));

    // The other board is started aside and moved in at once, so that the change
    // comes while the library still keeps its connection to the first.
    const QString runtime = runtime_->path();
    const QString aside = runtime + "-aside";
    const auto removeAside = qScopeGuard([&] {
        QDir(aside).removeRecursively();
        QDir(runtime + "-moved").removeRecursively();
    });
    std::unique_ptr<ReferenceServer> second;
    if (change != SocketFile::Removed) {
        QVERIFY(QDir().mkdir(aside));
        QVERIFY(QFile::setPermissions(aside, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(aside));
        second = startReferenceServer(QStringLiteral("Twin"));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        QVERIFY(second);
    }
    // Opened as a terminal polls, so the library has its quickest way to the board.
    for (int i = 0; i < 3; ++i) {
        const QorHandle again = openBoard("Twin");
        QVERIFY(again);
        QVERIFY(QorCloseData(again, nullptr));
    }

    const QString boards = runtime_->boards();
    const QString asideBoards = aside + "/talvoren-boards";
    switch (change) {
    case SocketFile::Removed:
        QVERIFY(QFile::remove(boards + "/Twin.board"));
        break;
    case SocketFile::Replaced:
    case SocketFile::ReplacedWhileChannelOpen:
        QVERIFY(QFile::remove(boards + "/Twin.board"));
        QVERIFY(QDir().rename(asideBoards + "/Twin.board", boards + "/Twin.board"));
        break;
    case SocketFile::FolderMoved:
        QVERIFY(QDir().rename(boards, boards + "-moved"));
        QVERIFY(QDir().rename(asideBoards, boards));
        break;
    case SocketFile::ParentMoved:
        QVERIFY(QDir().rename(runtime, runtime + "-moved"));
        QVERIFY(QDir().rename(aside, runtime));
        break;
    }

    if (change == SocketFile::ParentMoved) {
        // A terminal polling the name meets the new board within the library's second.
        QElapsedTimer polling;
        polling.start();
        int status = -1;
        while (status != QOR_STATUS_UPLOAD_EMPTY && polling.elapsed() < 5000) {
            QTest::qWait(10);
            const QorHandle polled = openBoard("Twin");
            QVERIFY(polled);
            status = readReg(polled, QOR_REG_STATUS);
            QVERIFY(QorCloseData(polled, nullptr));
        }
        QCOMPARE(status, QOR_STATUS_UPLOAD_EMPTY);
        QVERIFY2(polling.elapsed() < 3000, qPrintable(QString::number(polling.elapsed())));
        return;
    }

    int32_t err = kUntouched;
    const QorHandle handle = openBoard("Twin", err);
    if (change == SocketFile::Removed) {
        QCOMPARE(handle, nullptr);
        QCOMPARE(err, QOR_ERR_NO_DEVICE);
        QCOMPARE(listing(), kBuiltIn);
        return;
    }
    // The second board's FIFO is empty; the first one's holds the 'a'.
    QVERIFY(handle);
    QCOMPARE(readReg(handle, QOR_REG_STATUS), QOR_STATUS_UPLOAD_EMPTY);
    QVERIFY(QorCloseData(handle, nullptr));
    if (change == SocketFile::ReplacedWhileChannelOpen) {
        // A channel stays on the board it opened.
        QCOMPARE(readReg(onFirst, QOR_REG_DATA), int('a'));
        QVERIFY(QorCloseData(onFirst, nullptr));
    }
}

void TestServedBoards::swappedFolderCannotRedirectAnOpen()
{
    // The board in the folder greets and hangs up, so every open connects anew.
    const QString boards = runtime_->boards();
    FakeBoard inside(boards, QStringLiteral("Target.board"), kGreeting, true, Reply::Right);
    // Outside, a socket of the same user that a swapped folder would lead to; its
    // greeting tells when an open reached it.
    const QString elsewhere = runtime_->path() + "/elsewhere";
    FakeBoard outside(elsewhere, QStringLiteral("Target.board"), QByteArray("EVIL"), false, Reply::Right);
    QVERIFY(inside.isListening() && outside.isListening());

    // Swapped in one step, as an attacker would: the folder and a link to elsewhere
    // trade names, so no moment passes without a folder of that name.
    const QByteArray folder = QFile::encodeName(boards);
    const QByteArray link = QFile::encodeName(runtime_->path() + "/link");
    QVERIFY(QFile::link(elsewhere, QFile::decodeName(link)));
    const auto swap = [&] { return ::renameat2(AT_FDCWD, folder.constData(), AT_FDCWD, link.constData(), RENAME_EXCHANGE) == 0; };
    if (!swap() || !swap())
        QSKIP("this file system cannot exchange two names in one step");
    const auto spin = [](std::chrono::microseconds time) {
        const auto until = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < until) {
        }
    };
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        while (!stop) {
            swap();
            spin(std::chrono::microseconds(3));
            swap();
            // Mostly the real folder, so that opens pass the checks.
            spin(std::chrono::microseconds(8));
        }
    });
    int opened = 0;
    int reachedOutside = 0;
    for (int i = 0; i < 50000; ++i) {
        int32_t err = kUntouched;
        if (const QorHandle handle = openBoard("Target", err)) {
            ++opened;
            QorCloseData(handle, nullptr);
        } else if (err == QOR_ERR_LINK_BROKEN) {
            ++reachedOutside;
        }
    }
    stop = true;
    swapper.join();
    qInfo("%d opens passed the checks, %d reached the socket outside", opened, reachedOutside);
    QCOMPARE(reachedOutside, 0);
    QVERIFY(opened > 0);
}

void TestServedBoards::thousandsOfBoardsWithinTheDescriptorLimit()
{
    constexpr int kBoards = 1100;
    BoardFarm farm(runtime_->boards(), QStringLiteral("Board "), kBoards);
    if (!farm.error().isEmpty())
        QSKIP(qPrintable("cannot serve that many boards here: " + farm.error()));
    // Far below the boards' number, as the usual 1 024 is below a big lab's.
    const DescriptorLimit limit(256);
    QVERIFY(limit.isSet());
    const int before = openDescriptors();
    QCOMPARE(listing().size(), kBuiltIn.size() + kBoards);

    // Every board in turn, as a script would; some left open, as in a program
    // that holds a channel on a few boards.
    std::vector<QorHandle> held;
    for (int i = 0; i < kBoards; ++i) {
        const QByteArray name = BoardFarm::boardName(QStringLiteral("Board "), i);
        int32_t err = kUntouched;
        const QorHandle handle = openBoard(name, err);
        QVERIFY2(handle, qPrintable(QStringLiteral("%1: error %2").arg(QString::fromLatin1(name)).arg(err)));
        QCOMPARE(readReg(handle, QOR_REG_DATA), i & 0xff);
        if (i % 100 == 0)
            held.push_back(handle);
        else
            QVERIFY(QorCloseData(handle, nullptr));
    }
    // A connection for every held channel and a few more, not one for every board.
    QVERIFY2(openDescriptors() <= before + int(held.size()) + 16,
             qPrintable(QStringLiteral("%1 descriptors open, %2 before").arg(openDescriptors()).arg(before)));
    QCOMPARE(listing().size(), kBuiltIn.size() + kBoards);
    for (const QorHandle handle : held) {
        QCOMPARE(readReg(handle, QOR_REG_STATUS), 0);
        QVERIFY(QorCloseData(handle, nullptr));
    }
}

void TestServedBoards::runningOutOfDescriptorsIsAnError()
{
    BoardFarm farm(runtime_->boards(), QStringLiteral("Spare "), 2);
    QVERIFY2(farm.error().isEmpty(), qPrintable(farm.error()));
    const QByteArrayList served = {"Spare 0000", "Spare 0001"};
    QCOMPARE(listing(), kBuiltIn + served);
    const DescriptorLimit limit(64);
    QVERIFY(limit.isSet());

    int32_t countErr = kUntouched;
    int32_t openErr = kUntouched;
    int32_t count = 0;
    QorHandle handle = nullptr;
    QorHandle builtIn = nullptr;
    {
        const DescriptorHog hog;
        count = ToskGetDevCount(&countErr);
        handle = openBoard("Spare 0001", openErr);
        builtIn = openBoard("Loopback 1");
    }
    // Not an empty listing that says nothing: the boards stay, and the code says why.
    QCOMPARE(countErr, QOR_ERR_NO_DESCRIPTORS);
    QCOMPARE(count, kBuiltIn.size() + served.size());
    QCOMPARE(openErr, QOR_ERR_NO_DESCRIPTORS);
    QCOMPARE(handle, nullptr);
    QVERIFY(builtIn);
    QVERIFY(QorCloseData(builtIn, nullptr));

    // With descriptors back, all works again.
    QCOMPARE(listing(), kBuiltIn + served);
    int32_t err = kUntouched;
    QCOMPARE(ToskGetDevCount(&err), kBuiltIn.size() + served.size());
    QCOMPARE(err, QOR_OK);
    handle = openBoard("Spare 0001", err);
    QVERIFY(handle);
    QCOMPARE(readReg(handle, QOR_REG_DATA), 1);
}

void TestServedBoards::serverRefusesFixedNames_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name : {"< Not Connected >", "Auto Detect", "Loopback 1", "Loopback 2", "Stream 1 (streaming)"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestServedBoards::serverRefusesFixedNames()
{
    QFETCH(QString, name);
    QProcess server;
    server.start(QStringLiteral(TALVOREN_PYTHON), {QStringLiteral(TALVOREN_BOARD_SERVER), name});
    QVERIFY(server.waitForFinished(30000));
    QCOMPARE(server.exitCode(), 1);
    QVERIFY2(server.readAllStandardError().contains("choose another"), "says what to do");
    QVERIFY(!QFile::exists(runtime_->boards() + '/' + name + ".board"));
}

void TestServedBoards::serverExplainsAFolderItCannotUse_data()
{
    QTest::addColumn<NotABoard>("folder");
    QTest::addColumn<QByteArray>("says");
    QTest::newRow("another user's") << NotABoard::FolderOfAnotherUser << QByteArray("belongs to nobody (uid 65534), not to you");
    QTest::newRow("open to others") << NotABoard::FolderOpenToOthers << QByteArray("is open to others (mode 0755)");
    QTest::newRow("a link") << NotABoard::FolderIsLink << QByteArray("is a link");
}

void TestServedBoards::serverExplainsAFolderItCannotUse()
{
    QFETCH(NotABoard, folder);
    QFETCH(QByteArray, says);
    const QString boards = runtime_->boards();
    const QByteArray encoded = QFile::encodeName(boards);
    switch (folder) {
    case NotABoard::FolderOfAnotherUser:
        if (::geteuid() != 0)
            QSKIP("making a folder of another user needs root");
        QVERIFY(QDir().mkpath(boards));
        QCOMPARE(::chown(encoded.constData(), kNobody, kNobody), 0);
        break;
    case NotABoard::FolderOpenToOthers:
        QVERIFY(QDir().mkpath(boards));
        QCOMPARE(::chmod(encoded.constData(), 0755), 0);
        break;
    default:
        QVERIFY(QDir().mkpath(runtime_->path() + "/real"));
        QVERIFY(QFile::link(runtime_->path() + "/real", boards));
        break;
    }
    QProcess server;
    server.start(QStringLiteral(TALVOREN_PYTHON), {QStringLiteral(TALVOREN_BOARD_SERVER), QStringLiteral("Mine")});
    QVERIFY(server.waitForFinished(30000));
    QCOMPARE(server.exitCode(), 1);
    const QByteArray message = server.readAllStandardError();
    QVERIFY2(message.contains(says), message.constData());
}

QTEST_GUILESS_MAIN(TestServedBoards)
#include "test_served_boards.moc"
