// Tests of libqorutil through its C interface only, as the terminal uses it.

#include <qorutil.h>

#include <QByteArray>
#include <QtTest>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

// Put in an error place before a call, so a call that leaves it alone shows.
constexpr int32_t kUntouched = -1;

// Far above any FIFO a loopback board has: a board that never fills or never
// drains fails a test instead of hanging it.
constexpr int kDepthBound = 4096;

// An exactly sized heap copy: with AddressSanitizer on, any read past its end
// is reported.
std::unique_ptr<char[]> exactCopy(const QByteArray &bytes)
{
    // make_unique<char[]> value-initializes the array, and its size comes straight from
    // bytes.size() with no terminator added. An empty QByteArray gives a zero-length allocation,
    // so the caller decides exactly where a name ends.
    auto copy = std::make_unique<char[]>(static_cast<std::size_t>(bytes.size()));
    std::memcpy(copy.get(), bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return copy;
}

// Copies text with its terminating zero (strlen + 1 bytes). A name read up to and including its
// zero stays in bounds, and one read any further runs past the allocation.
std::unique_ptr<char[]> cString(const char *text)
{
    return exactCopy(QByteArray(text, static_cast<qsizetype>(std::strlen(text) + 1)));
}

// The handle, or null with the error code in *err.
QorHandle openBoard(const char *name, int32_t *err = nullptr)
{
    // The name is handed over in its own exact heap copy, so a library that reads past the
    // terminator runs off that allocation rather than into the caller's literal.
    const auto buffer = cString(name);
    QorHandle handle = nullptr;
    // Stays kUntouched if the library never writes the error place, so a comparison of *err
    // against a real code tells "no write" apart from a wrong code.
    int32_t code = kUntouched;
    const bool opened = QorOpenData(&handle, buffer.get(), &code, nullptr) != 0;
    if (err)
        *err = code;
    // On failure the handle is dropped whatever the call stored, so callers need only a null
    // check; refusesUnknownDeviceNames checks what a failed open actually stores.
    return opened ? handle : nullptr;
}

// The register's value, or -1 with the error code in *err.
int readReg(QorHandle handle, uint8_t addr, int32_t *err = nullptr)
{
    // A register holds 0 to 255, so the -1 returned on failure can't be taken for a value: byte
    // 0xff comes back as 255, an empty FIFO as -1.
    uint8_t value = 0;
    int32_t code = kUntouched;
    const bool read = QorGetReg(handle, addr, &value, &code, nullptr) != 0;
    if (err)
        *err = code;
    return read ? value : -1;
}

// Mirrors readReg for QorPutReg: the bool is the call's result, *err the code it left, and the
// reserved argument is always null.
bool writeReg(QorHandle handle, uint8_t addr, uint8_t value, int32_t *err = nullptr)
{
    int32_t code = kUntouched;
    const bool written = QorPutReg(handle, addr, value, &code, nullptr) != 0;
    if (err)
        *err = code;
    return written;
}

int readStatus(QorHandle handle)
{
    // The whole status value is returned as is; the tests compare it with 0,
    // QOR_STATUS_UPLOAD_EMPTY or QOR_STATUS_DOWNLOAD_FULL rather than masking single bits.
    return readReg(handle, QOR_REG_STATUS);
}

// Writes each byte; false at the first one refused.
bool writeAll(QorHandle handle, const QByteArray &bytes)
{
    // Each byte is its own QorPutReg call, so bytes taken before a refusal stay in the FIFO;
    // writeBlock is the way to learn how many were taken.
    for (const char byte : bytes) {
        if (!writeReg(handle, QOR_REG_DATA, static_cast<uint8_t>(byte)))
            return false;
    }
    return true;
}

// Reads the data register until it refuses; *err gets the refusal's code.
QByteArray drain(QorHandle handle, int32_t *err = nullptr)
{
    QByteArray bytes;
    // Only the last read's code survives; on a normal stop that is the refusal, e.g.
    // QOR_ERR_FIFO_EMPTY for a loopback board read to empty.
    int32_t code = kUntouched;
    // The kDepthBound cap ends the loop on a board whose data register never refuses, such as the
    // streaming board; then 4096 bytes come back and *err holds the last successful read's code.
    while (bytes.size() < kDepthBound) {
        const int value = readReg(handle, QOR_REG_DATA, &code);
        if (value < 0)
            break;
        bytes.append(static_cast<char>(value));
    }
    if (err)
        *err = code;
    return bytes;
}

// One QorGetRegs call: the bytes it stored, its result and codes.
struct Block {
    // Only the first count bytes the call stored, or the marker text when the call broke its
    // bounds.
    QByteArray bytes;
    bool ok = false;
    // Starts at kUntouched, so a call that never sets its error place fails a comparison with
    // QOR_OK.
    int32_t err = kUntouched;
};

Block readBlock(QorHandle handle, int32_t capacity)
{
    Block block;
    // A guard byte past the capacity shows a write beyond it.
    QByteArray buffer(capacity + 1, '\xA5');
    // Starts negative, so a call that succeeds without storing a count fails the range check
    // below.
    int32_t count = kUntouched;
    block.ok = QorGetRegs(handle, QOR_REG_DATA, reinterpret_cast<uint8_t *>(buffer.data()), capacity, &count,
                          &block.err, nullptr) != 0;
    // A count outside 0..capacity or a changed guard byte becomes the marker block with ok false.
    // No expected block equals it, so the test fails with readable output instead of slicing with
    // a bad count. With capacity 0 the buffer is the guard byte alone.
    if (count < 0 || count > capacity || buffer.at(capacity) != '\xA5')
        return Block{QByteArray("<out of bounds>"), false, block.err};
    // Keeps only what the call says it stored: capacity 3 with "hello" waiting gives count 3 and
    // "hel".
    block.bytes = buffer.left(count);
    return block;
}

// One QorPutRegs call: how many bytes the board took, its result and code.
struct Put {
    // Holds how many bytes the board accepted once QorPutRegs stores it; 10 waiting bytes and a
    // 10-byte block on Loopback 1 are expected to give 6.
    int32_t taken = kUntouched;
    bool ok = false;
    int32_t err = kUntouched;
};

Put writeBlock(QorHandle handle, const QByteArray &bytes)
{
    Put put;
    // The size is narrowed to int32_t for the C interface; the largest block the tests pass is
    // 100000 bytes.
    put.ok = QorPutRegs(handle, QOR_REG_DATA, reinterpret_cast<const uint8_t *>(bytes.constData()),
                        int32_t(bytes.size()), &put.taken, &put.err, nullptr) != 0;
    return put;
}

} // namespace

// QtTest runs each private slot as a test; a slot ending in _data supplies rows for the slot of
// the same name, which reads them with QFETCH.
class TestQorutil : public QObject {
    Q_OBJECT

    // Boards that this user's other processes serve would join the table.
    QTemporaryDir runtimeDir_;

public:
    // The ways a handle can be one the library never gave or no longer owns;
    // refusesForeignHandles_data makes one row per kind.
    enum ForeignHandle { NullHandle, ClosedHandle, HandleOfEndedSession, StackAddress, HeapAddress };
    // Q_ENUM registers the enum with Qt's meta-object system, which lets it serve as a QTest
    // column type and puts its names in failure messages.
    Q_ENUM(ForeignHandle)

private slots:
    // QtTest runs initTestCase once before everything, and init and cleanup around every test
    // function, once per data row.
    void initTestCase();
    void init();
    void cleanup();

    // The device table.
    void listsTheBoards();
    void refusesNameIndexOutsideTable_data();
    void refusesNameIndexOutsideTable();

    // The loopback.
    void echoesBytesInOrder_data();
    void echoesBytesInOrder();
    void keepsOrderThroughRepeatedFills();
    void fifoOutlivesItsChannel_data();
    void fifoOutlivesItsChannel();
    void boardsKeepSeparateFifos();
    void channelsOnOneBoardShareItsFifo();
    void stateLastsFromInitToTerm();

    // The streaming board.
    void streamsEveryByteInTurn();
    void streamDropsWrittenBytes();
    void streamRefusesOtherRegisters_data();
    void streamRefusesOtherRegisters();

    // The status register.
    void statusFollowsTheFifo();

    // The block read.
    void blockReadTakesWhatWaits_data();
    void blockReadTakesWhatWaits();
    void blockReadContinuesTheStream();
    void blockReadRefusals_data();
    void blockReadRefusals();
    void blockWriteTakesWhatThereIsRoomFor_data();
    void blockWriteTakesWhatThereIsRoomFor();
    void blockWriteToTheStreamTakesEverything();
    void blockWriteRefusals_data();
    void blockWriteRefusals();

    // Refusals.
    void refusesEverythingWhenStopped_data();
    void refusesEverythingWhenStopped();
    void refusesForeignHandles_data();
    void refusesForeignHandles();
    void refusesUnknownDeviceNames_data();
    void refusesUnknownDeviceNames();
    void readsNamesWithinTheirBound_data();
    void readsNamesWithinTheirBound();
    void refusesBadRegisters_data();
    void refusesBadRegisters();
    void refusesWritingStatus_data();
    void refusesWritingStatus();
    void refusesNullPlaces();

    // The error place and the reserved argument.
    void successWritesOk();
    void acceptsNullErrorPlace();
    void ignoresReservedArgument();
};

void TestQorutil::initTestCase()
{
    // If the directory could not be made, the suite stops before any library call sees the
    // variable.
    QVERIFY(runtimeDir_.isValid());
    // Set before the first QorInit in this process, so the table the tests see holds only the
    // three boards listsTheBoards expects.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir_.path()));

    // Nothing has called QorInit yet in this process: the library must start stopped.
    int32_t err = kUntouched;
    // A count of 0 together with QOR_ERR_NOT_INITIALIZED is how a stopped library answers;
    // refusesEverythingWhenStopped expects the same after QorTerm.
    QCOMPARE(ToskGetDevCount(&err), 0);
    QCOMPARE(err, QOR_ERR_NOT_INITIALIZED);
}

void TestQorutil::init()
{
    // QorTerm first, so each test starts a fresh session even when the library is already running;
    // refusesEverythingWhenStopped shows a second QorTerm is harmless.
    QorTerm();
    int32_t err = kUntouched;
    // From here every FIFO is empty and no channel is open, which the tests rely on when they
    // expect QOR_STATUS_UPLOAD_EMPTY on a newly opened board.
    QVERIFY(QorInit(&err));
    QCOMPARE(err, QOR_OK);
}

void TestQorutil::cleanup()
{
    // Ends the session, so no channel or FIFO contents carry into the next test or data row.
    QorTerm();
}

void TestQorutil::listsTheBoards()
{
    int32_t err = kUntouched;
    // Three entries, indexed 0 to 2 for ToskGetDevName; "Auto Detect" opens by name but is not
    // among them.
    QCOMPARE(ToskGetDevCount(&err), 3);
    QCOMPARE(err, QOR_OK);

    const char *const expected[] = {"Loopback 1", "Loopback 2", "Stream 1 (streaming)"};
    for (int32_t i = 0; i < 3; ++i) {
        std::array<char, QOR_NAME_SIZE> name;
        // Filled with '#' rather than zeros, so a name written without its terminator fails the
        // memchr check.
        name.fill('#');
        err = kUntouched;
        QVERIFY(ToskGetDevName(i, name.data(), &err));
        QCOMPARE(err, QOR_OK);
        // Checked first because QCOMPARE reads the char pointers as zero-terminated strings and
        // would otherwise run past the buffer.
        QVERIFY2(std::memchr(name.data(), '\0', name.size()), "name not zero-terminated");
        QCOMPARE(name.data(), expected[i]);
    }

    // Counted from 1: the default is the first board.
    err = kUntouched;
    // So default 1 is table index 0, "Loopback 1".
    QCOMPARE(ToskGetDefaultDev(&err), 1);
    QCOMPARE(err, QOR_OK);
}

void TestQorutil::refusesNameIndexOutsideTable_data()
{
    QTest::addColumn<int32_t>("index");
    QTest::newRow("-1") << int32_t{-1};
    // The count itself is the first index past the end; the valid indexes are 0 to 2.
    QTest::newRow("count") << int32_t{3};
    // The signed extremes must be refused with the same code as any other index outside the table.
    QTest::newRow("INT32_MAX") << int32_t{INT32_MAX};
    QTest::newRow("INT32_MIN") << int32_t{INT32_MIN};
}

void TestQorutil::refusesNameIndexOutsideTable()
{
    QFETCH(int32_t, index);
    std::array<char, QOR_NAME_SIZE> name{};
    int32_t err = kUntouched;
    QCOMPARE(ToskGetDevName(index, name.data(), &err), 0);
    QCOMPARE(err, QOR_ERR_NO_DEVICE);
}

void TestQorutil::echoesBytesInOrder_data()
{
    QTest::addColumn<QByteArray>("board");
    QTest::newRow("Loopback 1") << QByteArray("Loopback 1");
    QTest::newRow("Loopback 2") << QByteArray("Loopback 2");
    // "Auto Detect" reaches Loopback 1's FIFO, as fifoOutlivesItsChannel and
    // channelsOnOneBoardShareItsFifo show, so it echoes like a board of its own.
    QTest::newRow("Auto Detect") << QByteArray("Auto Detect");
}

void TestQorutil::echoesBytesInOrder()
{
    QFETCH(QByteArray, board);
    const QorHandle handle = openBoard(board.constData());
    QVERIFY(handle);

    // Zero, the status bits' own values and the high bit.
    const QByteArray bytes("\x00\x01\x02\x03\x7f\x80\xfe\xff", 8);
    QVERIFY(writeAll(handle, bytes));

    int32_t err = kUntouched;
    // The comparison, together with QOR_ERR_FIFO_EMPTY, shows that exactly these eight bytes came
    // back and that drain stopped on the refusal, not on kDepthBound.
    QCOMPARE(drain(handle, &err), bytes);
    QCOMPARE(err, QOR_ERR_FIFO_EMPTY);
}

void TestQorutil::keepsOrderThroughRepeatedFills()
{
    // Fill to the refusal, take a few, fill again: many times round the FIFO,
    // meeting the full edge over and over.
    const QorHandle handle = openBoard("Loopback 1");
    QVERIFY(handle);

    // Each round reads at most three bytes, so the writer meets the full edge again and again
    // before all 1000 are out.
    constexpr int kTotal = 1000;
    int written = 0;
    int read = 0;
    while (read < kTotal) {
        int32_t err = kUntouched;
        // Byte n carries n % 251, so the reader can check each byte by its index: byte 260 carries
        // 9.
        while (written < kTotal && writeReg(handle, QOR_REG_DATA, uint8_t(written % 251), &err))
            ++written;
        // A refusal short of the total must be the full FIFO. Once all 1000 bytes are written, the
        // inner loop ends without a call, and err is not checked.
        if (written < kTotal)
            QCOMPARE(err, QOR_ERR_FIFO_FULL);

        // Reads at most three per round and never more than were written; rounds go on after
        // writing ends until all 1000 are read.
        for (int i = 0; i < 3 && read < written; ++i, ++read)
            QCOMPARE(readReg(handle, QOR_REG_DATA), read % 251);
    }
    // Every byte written has been read, so the FIFO is empty again.
    QCOMPARE(readStatus(handle), QOR_STATUS_UPLOAD_EMPTY);
}

void TestQorutil::fifoOutlivesItsChannel_data()
{
    QTest::addColumn<QByteArray>("writer");
    QTest::addColumn<QByteArray>("reader");
    QTest::addColumn<QByteArray>("other");
    // Each row writes through one name, reads through another, and checks that a third board
    // stayed empty.
    QTest::newRow("Loopback 1") << QByteArray("Loopback 1") << QByteArray("Loopback 1")
                                << QByteArray("Loopback 2");
    QTest::newRow("Loopback 2") << QByteArray("Loopback 2") << QByteArray("Loopback 2")
                                << QByteArray("Loopback 1");
    QTest::newRow("Auto Detect to Loopback 1")
        << QByteArray("Auto Detect") << QByteArray("Loopback 1") << QByteArray("Loopback 2");
    QTest::newRow("Loopback 1 to Auto Detect")
        << QByteArray("Loopback 1") << QByteArray("Auto Detect") << QByteArray("Loopback 2");
}

void TestQorutil::fifoOutlivesItsChannel()
{
    QFETCH(QByteArray, writer);
    QFETCH(QByteArray, reader);
    QFETCH(QByteArray, other);

    QorHandle handle = openBoard(writer.constData());
    QVERIFY(handle);
    // The channel is closed right after, and that close must not empty the board's FIFO.
    QVERIFY(writeAll(handle, "abc"));
    int32_t err = kUntouched;
    QVERIFY(QorCloseData(handle, &err));
    QCOMPARE(err, QOR_OK);

    handle = openBoard(reader.constData());
    QVERIFY(handle);
    QCOMPARE(drain(handle), QByteArray("abc"));

    const QorHandle otherHandle = openBoard(other.constData());
    QVERIFY(otherHandle);
    // The other board saw none of the three bytes.
    QCOMPARE(readStatus(otherHandle), QOR_STATUS_UPLOAD_EMPTY);
}

void TestQorutil::boardsKeepSeparateFifos()
{
    const QorHandle one = openBoard("Loopback 1");
    const QorHandle two = openBoard("Loopback 2");
    QVERIFY(one);
    QVERIFY(two);

    // One byte waits on board 2 before board 1 is filled, so a shared FIFO would show as an extra
    // or missing byte on either side.
    QVERIFY(writeReg(two, QOR_REG_DATA, 'x'));
    int filled = 0;
    // Board 1 takes bytes until it refuses; filled ends as its depth, capped at kDepthBound.
    while (filled < kDepthBound && writeReg(one, QOR_REG_DATA, 'a'))
        ++filled;
    QCOMPARE(readStatus(one), QOR_STATUS_DOWNLOAD_FULL);

    // Board 1 full does not stop board 2, nor mix their bytes.
    QCOMPARE(readStatus(two), 0);
    QVERIFY(writeReg(two, QOR_REG_DATA, 'y'));
    QCOMPARE(drain(two), QByteArray("xy"));
    QCOMPARE(drain(one), QByteArray(filled, 'a'));
}

void TestQorutil::channelsOnOneBoardShareItsFifo()
{
    const QorHandle first = openBoard("Loopback 1");
    const QorHandle second = openBoard("Loopback 1");
    const QorHandle autoDetect = openBoard("Auto Detect");
    QVERIFY(first);
    QVERIFY(second);
    QVERIFY(autoDetect);
    // Each open gives its own handle, even for the same board, so closing one can't close another.
    QVERIFY(first != second && second != autoDetect && first != autoDetect);

    QVERIFY(writeAll(first, "12"));
    QVERIFY(writeAll(autoDetect, "3"));
    // Bytes written through two channels come out in write order through a third: '1' first.
    QCOMPARE(readReg(second, QOR_REG_DATA), int('1'));

    // Closing one channel leaves the others working.
    QVERIFY(QorCloseData(first, nullptr));
    QCOMPARE(readReg(autoDetect, QOR_REG_DATA), int('2'));
    // After the close, the FIFO holds just the last byte; "12" and "3" were each read once across
    // three channels.
    QCOMPARE(drain(second), QByteArray("3"));
}

void TestQorutil::stateLastsFromInitToTerm()
{
    const QorHandle handle = openBoard("Loopback 2");
    QVERIFY(handle);
    QVERIFY(writeAll(handle, "kept"));

    // A second QorInit changes nothing.
    int32_t err = kUntouched;
    // Called while the library is already running from init().
    QVERIFY(QorInit(&err));
    QCOMPARE(err, QOR_OK);
    QCOMPARE(drain(handle), QByteArray("kept"));
    // These four bytes stay in the FIFO to show that QorTerm discards them.
    QVERIFY(writeAll(handle, "gone"));

    // QorTerm ends the channel and the FIFO's contents with it.
    QorTerm();
    QVERIFY(QorInit(nullptr));
    err = kUntouched;
    // After the new QorInit, the old handle is refused as a bad handle, not as a stopped library,
    // because the library is running again.
    QCOMPARE(readReg(handle, QOR_REG_STATUS, &err), -1);
    QCOMPARE(err, QOR_ERR_BAD_HANDLE);

    const QorHandle fresh = openBoard("Loopback 2");
    QVERIFY(fresh);
    // An empty FIFO on the new channel shows that "gone" did not survive the session.
    QCOMPARE(readStatus(fresh), QOR_STATUS_UPLOAD_EMPTY);
}

namespace {
// The streaming board's exact name, as listsTheBoards finds it in the table.
constexpr const char *kStream = "Stream 1 (streaming)";
} // namespace

void TestQorutil::streamsEveryByteInTurn()
{
    // Several times round, across channels: the stream belongs to the board, not
    // to a channel, and neither status bit is ever set.
    constexpr int kBytes = 3 * 256 + 17;
    // 785 reads are three full rounds of 256 and 17 more, so the value wraps from 255 to 0 three
    // times.
    QorHandle handle = openBoard(kStream);
    QVERIFY(handle);
    for (int i = 0; i < kBytes; ++i) {
        // Reopened before reads 99, 199, … 699, seven times in all; the count must carry on where
        // the closed channel left it.
        if (i % 100 == 99) {
            QVERIFY(QorCloseData(handle, nullptr));
            handle = openBoard(kStream);
            QVERIFY(handle);
        }
        QCOMPARE(readStatus(handle), 0);
        // Read i returns i % 256: read 300 returns 44.
        QCOMPARE(readReg(handle, QOR_REG_DATA), i % 256);
    }

    // A new session starts the stream again.
    QorTerm();
    QVERIFY(QorInit(nullptr));
    handle = openBoard(kStream);
    QVERIFY(handle);
    QCOMPARE(readReg(handle, QOR_REG_DATA), 0);
}

void TestQorutil::streamDropsWrittenBytes()
{
    const QorHandle handle = openBoard(kStream);
    QVERIFY(handle);
    // The first read takes 0, so the next read must give 1 unless a write moved the count.
    QCOMPARE(readReg(handle, QOR_REG_DATA), 0);
    int32_t err = kUntouched;
    // 8192 writes, twice kDepthBound, must all be accepted: any FIFO up to the bound would have
    // refused by now.
    for (int i = 0; i < 2 * kDepthBound; ++i)
        QVERIFY(writeReg(handle, QOR_REG_DATA, uint8_t(i), &err));
    QCOMPARE(err, QOR_OK);
    // Never full, and nothing written comes back or moves the stream.
    QCOMPARE(readStatus(handle), 0);
    QCOMPARE(readReg(handle, QOR_REG_DATA), 1);
}

void TestQorutil::streamRefusesOtherRegisters_data()
{
    QTest::addColumn<uint8_t>("addr");
    QTest::addColumn<bool>("readable");
    // The status register is the only other address the streaming board reads; all three rows
    // refuse a write.
    QTest::newRow("status") << uint8_t{QOR_REG_STATUS} << true;
    QTest::newRow("2") << uint8_t{2} << false;
    QTest::newRow("0xff") << uint8_t{0xff} << false;
}

void TestQorutil::streamRefusesOtherRegisters()
{
    QFETCH(uint8_t, addr);
    QFETCH(bool, readable);
    const QorHandle handle = openBoard(kStream);
    QVERIFY(handle);

    int32_t err = kUntouched;
    QVERIFY(!writeReg(handle, addr, 'z', &err));
    QCOMPARE(err, QOR_ERR_BAD_REGISTER);
    err = kUntouched;
    // Readable rows must succeed with QOR_OK; the rest fail with QOR_ERR_BAD_REGISTER.
    QCOMPARE(readReg(handle, addr, &err) >= 0, readable);
    QCOMPARE(err, readable ? QOR_OK : QOR_ERR_BAD_REGISTER);
    // Neither took a byte of the stream.
    QCOMPARE(readReg(handle, QOR_REG_DATA), 0);
}

void TestQorutil::statusFollowsTheFifo()
{
    const QorHandle handle = openBoard("Loopback 1");
    QVERIFY(handle);
    QCOMPARE(readStatus(handle), QOR_STATUS_UPLOAD_EMPTY);

    // Neither bit while the FIFO is partly filled, download-full alone once full.
    QByteArray accepted;
    int status = readStatus(handle);
    // Capped at kDepthBound, so a board that never reports full ends the loop and fails the check
    // after it.
    while (status != QOR_STATUS_DOWNLOAD_FULL && accepted.size() < kDepthBound) {
        // Letters A to Z in turn, so a lost or repeated byte changes what drain returns.
        const char byte = char('A' + accepted.size() % 26);
        QVERIFY(writeReg(handle, QOR_REG_DATA, uint8_t(byte)));
        accepted.append(byte);
        status = readStatus(handle);
        // Between empty and full, the status must be exactly 0.
        if (status != QOR_STATUS_DOWNLOAD_FULL)
            QCOMPARE(status, 0);
    }
    QCOMPARE(status, QOR_STATUS_DOWNLOAD_FULL);
    // A FIFO reporting full after one byte would pass the loop yet never show the partly filled
    // state.
    QVERIFY2(accepted.size() > 1, "full after a single byte");

    // Full: the byte is refused, not taken, and nothing already held is lost.
    int32_t err = kUntouched;
    QVERIFY(!writeReg(handle, QOR_REG_DATA, '!', &err));
    QCOMPARE(err, QOR_ERR_FIFO_FULL);
    QCOMPARE(readStatus(handle), QOR_STATUS_DOWNLOAD_FULL);

    // One read makes room for exactly one byte.
    QCOMPARE(readReg(handle, QOR_REG_DATA), int(accepted.front()));
    // accepted mirrors the FIFO: its front byte was just read, and '+' joins the back.
    accepted.remove(0, 1);
    QCOMPARE(readStatus(handle), 0);
    QVERIFY(writeReg(handle, QOR_REG_DATA, '+'));
    accepted.append('+');
    QCOMPARE(readStatus(handle), QOR_STATUS_DOWNLOAD_FULL);

    err = kUntouched;
    // The whole contents in order: the refused '!' is absent and '+' comes last.
    QCOMPARE(drain(handle, &err), accepted);
    QCOMPARE(err, QOR_ERR_FIFO_EMPTY);
    QCOMPARE(readStatus(handle), QOR_STATUS_UPLOAD_EMPTY);
}

void TestQorutil::blockReadTakesWhatWaits_data()
{
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<int>("capacity");
    QTest::addColumn<QByteArray>("block");
    // An empty FIFO is no failure for the block read: ok with zero bytes, unlike the single read's
    // QOR_ERR_FIFO_EMPTY.
    QTest::newRow("nothing waits") << QByteArray() << 16 << QByteArray();
    QTest::newRow("fewer than the capacity") << QByteArray("hello") << 16 << QByteArray("hello");
    QTest::newRow("more than the capacity") << QByteArray("hello") << 3 << QByteArray("hel");
    // Capacity 0 succeeds and takes nothing, leaving "hi" for drain.
    QTest::newRow("capacity 0") << QByteArray("hi") << 0 << QByteArray();
    // Sixteen bytes, the depth blockWriteTakesWhatThereIsRoomFor_data expects of Loopback 1, so
    // this reads a FIFO at its full edge.
    QTest::newRow("a full FIFO") << QByteArray("0123456789abcdef") << 16 << QByteArray("0123456789abcdef");
}

void TestQorutil::blockReadTakesWhatWaits()
{
    QFETCH(QByteArray, written);
    QFETCH(int, capacity);
    QFETCH(QByteArray, block);
    const QorHandle handle = openBoard("Loopback 1");
    QVERIFY(handle);
    // Written byte by byte; the empty row writes nothing.
    QVERIFY(writeAll(handle, written));

    const Block got = readBlock(handle, capacity);
    QVERIFY(got.ok);
    QCOMPARE(got.err, QOR_OK);
    QCOMPARE(got.bytes, block);
    // What the block left is still there, in order.
    QCOMPARE(drain(handle), written.mid(block.size()));
}

void TestQorutil::blockReadContinuesTheStream()
{
    const QorHandle handle = openBoard("Stream 1 (streaming)");
    QVERIFY(handle);
    // Takes 0 first, so the block must start at 1.
    QCOMPARE(readReg(handle, QOR_REG_DATA), 0);
    // More than one round of the count, and across its wrap.
    const Block got = readBlock(handle, 600);
    QVERIFY(got.ok);
    QCOMPARE(got.bytes.size(), 600);
    // uint8_t(1 + i) is (1 + i) % 256. The 600 bytes run 1..255, then 0..255, then 0..88: two
    // wraps, and byte 300 holds 45.
    for (int i = 0; i < got.bytes.size(); ++i)
        QCOMPARE(uint8_t(got.bytes.at(i)), uint8_t(1 + i));
    // Next comes 601, and 601 % 256 = 89.
    QCOMPARE(readReg(handle, QOR_REG_DATA), (1 + 600) % 256);
}

void TestQorutil::blockReadRefusals_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<int32_t>("code");
    // Each row changes one argument or the library state and leaves the rest valid, so each
    // expected code belongs to that one change.
    QTest::newRow("the status register") << "status" << int32_t{QOR_ERR_BAD_REGISTER};
    QTest::newRow("register 2") << "register 2" << int32_t{QOR_ERR_BAD_REGISTER};
    QTest::newRow("null buffer") << "null buffer" << int32_t{QOR_ERR_BAD_ARGUMENT};
    QTest::newRow("null count") << "null count" << int32_t{QOR_ERR_BAD_ARGUMENT};
    QTest::newRow("negative capacity") << "negative capacity" << int32_t{QOR_ERR_BAD_ARGUMENT};
    // Only this row goes through QorGetRegsWithin, with a time of -1 and every other argument
    // valid.
    QTest::newRow("negative time, with QorGetRegsWithin") << "negative time" << int32_t{QOR_ERR_BAD_ARGUMENT};
    QTest::newRow("null handle") << "null handle" << int32_t{QOR_ERR_BAD_HANDLE};
    QTest::newRow("closed handle") << "closed handle" << int32_t{QOR_ERR_BAD_HANDLE};
    QTest::newRow("library stopped") << "stopped" << int32_t{QOR_ERR_NOT_INITIALIZED};
}

void TestQorutil::blockReadRefusals()
{
    QFETCH(QString, what);
    QFETCH(int32_t, code);
    const QorHandle board = openBoard("Loopback 1");
    QVERIFY(board);
    // One byte waits, so a refused read that still took it shows in the drain at the end.
    QVERIFY(writeReg(board, QOR_REG_DATA, 'k'));

    QorHandle handle = board;
    uint8_t addr = QOR_REG_DATA;
    std::array<uint8_t, 8> buffer;
    buffer.fill(0xA5);
    const auto pristine = buffer;
    uint8_t *data = buffer.data();
    // Eight places, enough for the waiting 'k' in every row that keeps this capacity.
    int32_t capacity = int32_t(buffer.size());
    int32_t count = kUntouched;
    int32_t *countPlace = &count;
    // The closed-handle branch opens a second channel and closes it, with QVERIFY checking both
    // steps. The stopped branch ends the session, board's channel included, so its final drain is
    // skipped.
    if (what == "status")
        addr = QOR_REG_STATUS;
    else if (what == "register 2")
        addr = 2;
    else if (what == "null buffer")
        data = nullptr;
    else if (what == "null count")
        countPlace = nullptr;
    else if (what == "negative capacity")
        capacity = -1;
    else if (what == "null handle")
        handle = nullptr;
    else if (what == "closed handle")
        QVERIFY((handle = openBoard("Loopback 1")) && QorCloseData(handle, nullptr));
    else if (what == "stopped")
        QorTerm();

    int32_t err = kUntouched;
    if (what == "negative time")
        QCOMPARE(QorGetRegsWithin(handle, addr, data, capacity, countPlace, -1, &err, nullptr), 0);
    else
        QCOMPARE(QorGetRegs(handle, addr, data, capacity, countPlace, &err, nullptr), 0);
    QCOMPARE(err, code);
    // A refused read must report 0 through the count place whenever one is given.
    if (countPlace)
        QCOMPARE(count, 0);
    // No byte of the buffer changed, not even in rows where the pointer and capacity were valid.
    QVERIFY(buffer == pristine);
    if (what != "stopped")
        QCOMPARE(drain(board), QByteArray("k")); // the refused read took nothing
}

void TestQorutil::blockWriteTakesWhatThereIsRoomFor_data()
{
    QTest::addColumn<QByteArray>("waiting");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<int>("taken");
    QTest::newRow("an empty block") << QByteArray() << QByteArray() << 0;
    QTest::newRow("room for all") << QByteArray("ab") << QByteArray("hello") << 5;
    // 10 waiting plus 6 taken fill a 16-byte FIFO; the last four letters, "ghij", are left for the
    // second call.
    QTest::newRow("fills mid-block") << QByteArray("0123456789") << QByteArray("abcdefghij") << 6;
    QTest::newRow("full already") << QByteArray("0123456789abcdef") << QByteArray("xyz") << 0;
}

void TestQorutil::blockWriteTakesWhatThereIsRoomFor()
{
    QFETCH(QByteArray, waiting);
    QFETCH(QByteArray, written);
    QFETCH(int, taken);
    const QorHandle handle = openBoard("Loopback 1");
    QVERIFY(handle);
    QVERIFY(writeAll(handle, waiting));

    // A board that fills is no failure: the call says how many it took.
    const Put put = writeBlock(handle, written);
    // A block that only partly fits still succeeds with QOR_OK.
    QVERIFY(put.ok);
    QCOMPARE(put.err, QOR_OK);
    QCOMPARE(put.taken, taken);
    // Exactly those, after what waited; the rest is the caller's to send again.
    QCOMPARE(drain(handle), waiting + written.left(taken));
    // Once drain has emptied the FIFO the rest fits whole: 4 bytes in the mid-block row, none for
    // the empty block.
    const Put rest = writeBlock(handle, written.mid(taken));
    QVERIFY(rest.ok);
    QCOMPARE(rest.taken, written.size() - taken);
    QCOMPARE(drain(handle), written.mid(taken));
}

void TestQorutil::blockWriteToTheStreamTakesEverything()
{
    const QorHandle handle = openBoard("Stream 1 (streaming)");
    QVERIFY(handle);
    // 100000 bytes, far past kDepthBound; the streaming board must take them all.
    const Put put = writeBlock(handle, QByteArray(100000, 'w'));
    QVERIFY(put.ok);
    QCOMPARE(put.taken, 100000);
    // Dropped: the count goes on untouched.
    QCOMPARE(readReg(handle, QOR_REG_DATA), 0);
}

void TestQorutil::blockWriteRefusals_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<int32_t>("code");
    QTest::newRow("the status register") << "status" << int32_t{QOR_ERR_BAD_REGISTER};
    QTest::newRow("register 2") << "register 2" << int32_t{QOR_ERR_BAD_REGISTER};
    QTest::newRow("null bytes") << "null bytes" << int32_t{QOR_ERR_BAD_ARGUMENT};
    QTest::newRow("null taken") << "null taken" << int32_t{QOR_ERR_BAD_ARGUMENT};
    QTest::newRow("negative count") << "negative count" << int32_t{QOR_ERR_BAD_ARGUMENT};
    QTest::newRow("null handle") << "null handle" << int32_t{QOR_ERR_BAD_HANDLE};
    QTest::newRow("closed handle") << "closed handle" << int32_t{QOR_ERR_BAD_HANDLE};
    QTest::newRow("library stopped") << "stopped" << int32_t{QOR_ERR_NOT_INITIALIZED};
}

void TestQorutil::blockWriteRefusals()
{
    QFETCH(QString, what);
    QFETCH(int32_t, code);
    const QorHandle board = openBoard("Loopback 1");
    QVERIFY(board);

    QorHandle handle = board;
    uint8_t addr = QOR_REG_DATA;
    // data points into this array for the call; the bytes never change.
    const QByteArray bytes("abc");
    const uint8_t *data = reinterpret_cast<const uint8_t *>(bytes.constData());
    int32_t count = int32_t(bytes.size());
    int32_t taken = kUntouched;
    int32_t *takenPlace = &taken;
    if (what == "status")
        addr = QOR_REG_STATUS;
    else if (what == "register 2")
        addr = 2;
    else if (what == "null bytes")
        data = nullptr;
    else if (what == "null taken")
        takenPlace = nullptr;
    else if (what == "negative count")
        count = -1;
    else if (what == "null handle")
        handle = nullptr;
    else if (what == "closed handle")
        QVERIFY((handle = openBoard("Loopback 1")) && QorCloseData(handle, nullptr));
    else if (what == "stopped")
        QorTerm();

    int32_t err = kUntouched;
    QCOMPARE(QorPutRegs(handle, addr, data, count, takenPlace, &err, nullptr), 0);
    QCOMPARE(err, code);
    if (takenPlace)
        QCOMPARE(taken, 0);
    // Board's FIFO was empty before the call, so anything in it now came from the refused write.
    if (what != "stopped")
        QCOMPARE(drain(board), QByteArray()); // the refused write put nothing
}

void TestQorutil::refusesEverythingWhenStopped_data()
{
    QTest::addColumn<bool>("channelWasOpen");
    QTest::newRow("never opened a channel") << false;
    QTest::newRow("channel open at QorTerm") << true;
}

void TestQorutil::refusesEverythingWhenStopped()
{
    QFETCH(bool, channelWasOpen);

    // Without a channel, a pointer the library must neither follow nor write.
    std::array<unsigned char, 64> guard;
    guard.fill(0xA5);
    const auto pristine = guard;
    // In the no-channel row the handle is guard's address; an unchanged guard at the end shows the
    // library did not write through it.
    QorHandle handle = guard.data();
    if (channelWasOpen) {
        handle = openBoard("Loopback 1");
        QVERIFY(handle);
        QVERIFY(writeReg(handle, QOR_REG_DATA, 'z'));
    }
    // With a channel open, QorTerm must end it without a QorCloseData first.
    QorTerm();

    int32_t err = kUntouched;
    QCOMPARE(ToskGetDevCount(&err), 0);
    QCOMPARE(err, QOR_ERR_NOT_INITIALIZED);

    std::array<char, QOR_NAME_SIZE> name{};
    err = kUntouched;
    QCOMPARE(ToskGetDevName(0, name.data(), &err), 0);
    QCOMPARE(err, QOR_ERR_NOT_INITIALIZED);

    err = kUntouched;
    QCOMPARE(ToskGetDefaultDev(&err), 0);
    QCOMPARE(err, QOR_ERR_NOT_INITIALIZED);

    err = kUntouched;
    // openBoard returns null on failure, and err carries the open's code.
    QCOMPARE(openBoard("Loopback 1", &err), nullptr);
    QCOMPARE(err, QOR_ERR_NOT_INITIALIZED);

    err = kUntouched;
    // The reads here and the close below must answer QOR_ERR_NOT_INITIALIZED for a handle from the
    // ended session and a made-up one alike.
    QCOMPARE(readReg(handle, QOR_REG_STATUS, &err), -1);
    QCOMPARE(err, QOR_ERR_NOT_INITIALIZED);

    err = kUntouched;
    QCOMPARE(readReg(handle, QOR_REG_DATA, &err), -1);
    QCOMPARE(err, QOR_ERR_NOT_INITIALIZED);

    err = kUntouched;
    QVERIFY(!writeReg(handle, QOR_REG_DATA, 'y', &err));
    QCOMPARE(err, QOR_ERR_NOT_INITIALIZED);

    err = kUntouched;
    QCOMPARE(QorCloseData(handle, &err), 0);
    QCOMPARE(err, QOR_ERR_NOT_INITIALIZED);

    QorTerm(); // a second QorTerm is harmless
    // Only meaningful in the no-channel row, where guard served as the handle.
    QVERIFY(guard == pristine);
}

void TestQorutil::refusesForeignHandles_data()
{
    QTest::addColumn<ForeignHandle>("kind");
    QTest::newRow("null") << NullHandle;
    QTest::newRow("closed") << ClosedHandle;
    QTest::newRow("from an ended session") << HandleOfEndedSession;
    QTest::newRow("stack address") << StackAddress;
    QTest::newRow("heap address") << HeapAddress;
}

void TestQorutil::refusesForeignHandles()
{
    QFETCH(ForeignHandle, kind);

    // Memory behind a made-up handle, filled so any write through it shows.
    std::array<unsigned char, 64> onStack;
    onStack.fill(0xA5);
    // The heap block starts as a copy of the stack block, so both compare with the same pristine.
    auto onHeap = std::make_unique<std::array<unsigned char, 64>>(onStack);
    const auto pristine = onStack;

    QorHandle foreign = nullptr;
    switch (kind) {
    case NullHandle:
        break;
    // A handle the library issued, then closed, in the running session.
    case ClosedHandle:
        foreign = openBoard("Loopback 1");
        QVERIFY(foreign);
        QVERIFY(QorCloseData(foreign, nullptr));
        break;
    case HandleOfEndedSession:
        foreign = openBoard("Loopback 1");
        QVERIFY(foreign);
        // QorInit starts a new session, so the old handle must be refused as bad, not as a stopped
        // library.
        QorTerm();
        QVERIFY(QorInit(nullptr));
        break;
    case StackAddress:
        foreign = onStack.data();
        break;
    case HeapAddress:
        foreign = onHeap->data();
        break;
    }

    // Opened after the foreign one was made, so a reused handle value would show.
    const QorHandle live = openBoard("Loopback 1");
    QVERIFY(live);
    // One byte waits on the live channel; a refused read that reached this FIFO would take it.
    QVERIFY(writeReg(live, QOR_REG_DATA, 'L'));

    int32_t err = kUntouched;
    QVERIFY(!writeReg(foreign, QOR_REG_DATA, 'F', &err));
    QCOMPARE(err, QOR_ERR_BAD_HANDLE);

    for (const uint8_t addr : {uint8_t{QOR_REG_DATA}, uint8_t{QOR_REG_STATUS}}) {
        uint8_t value = 0x5A;
        err = kUntouched;
        QCOMPARE(QorGetReg(foreign, addr, &value, &err, nullptr), 0);
        QCOMPARE(err, QOR_ERR_BAD_HANDLE);
        // The value place keeps 0x5A, so a refused read stores nothing.
        QCOMPARE(value, uint8_t{0x5A});
    }

    err = kUntouched;
    QCOMPARE(QorCloseData(foreign, &err), 0);
    QCOMPARE(err, QOR_ERR_BAD_HANDLE);

    // Nothing reached a board or was taken from one, and the live channel is still open.
    QCOMPARE(drain(live), QByteArray("L"));
    const QorHandle two = openBoard("Loopback 2");
    QVERIFY(two);
    // Loopback 2 is empty, so the refused 'F' landed on no board.
    QCOMPARE(readStatus(two), QOR_STATUS_UPLOAD_EMPTY);
    // This close succeeding shows the refused close on the foreign handle left the live channel
    // open.
    QVERIFY(QorCloseData(live, nullptr));
    QVERIFY(onStack == pristine);
    QVERIFY(*onHeap == pristine);
}

void TestQorutil::refusesUnknownDeviceNames_data()
{
    QTest::addColumn<QByteArray>("name");
    // Matching is exact: no empty name, no prefix, no case folding, no trimming.
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("prefix") << QByteArray("Loopback");
    QTest::newRow("no such board") << QByteArray("Loopback 3");
    // Board names count from 1, so "Loopback 0" names nothing.
    QTest::newRow("counted from 0") << QByteArray("Loopback 0");
    QTest::newRow("lower case") << QByteArray("loopback 1");
    QTest::newRow("trailing space") << QByteArray("Loopback 1 ");
    QTest::newRow("leading space") << QByteArray(" Loopback 1");
    QTest::newRow("auto detect, lower case") << QByteArray("auto detect");
    QTest::newRow("not-connected entry") << QByteArray("< Not Connected >");
}

void TestQorutil::refusesUnknownDeviceNames()
{
    QFETCH(QByteArray, name);
    const auto buffer = cString(name.constData());
    int sentinel = 0;
    QorHandle handle = &sentinel; // a failed open must not leave this
    int32_t err = kUntouched;
    // The name arrives as an exact copy with its terminator, so reading past it runs off the
    // allocation.
    QCOMPARE(QorOpenData(&handle, buffer.get(), &err, nullptr), 0);
    QCOMPARE(err, QOR_ERR_NO_DEVICE);
    // A failed open stores null in the handle place rather than leaving the earlier value.
    QCOMPARE(handle, nullptr);
}

void TestQorutil::readsNamesWithinTheirBound_data()
{
    // The exact bytes of the caller's buffer; it ends where they end.
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<bool>("opens");
    // Exactly QOR_NAME_SIZE bytes with no zero among them: the library must stop at the bound and
    // refuse, not read on.
    QTest::newRow("256 bytes, no zero") << QByteArray(QOR_NAME_SIZE, 'A') << false;
    // A real board name padded with spaces to QOR_NAME_SIZE bytes, so a name matching up to its
    // end is still refused when no terminator falls within the bound.
    QTest::newRow("board name, then no zero in 256 bytes")
        << QByteArray("Loopback 1").leftJustified(QOR_NAME_SIZE, ' ') << false;
    // 255 letters and a zero, 256 bytes in all: within the bound but not a board.
    QTest::newRow("255 bytes and a zero")
        << QByteArray(QOR_NAME_SIZE - 1, 'A').append('\0') << false;
    // 11 bytes, ten characters and the zero, so the name ends with the allocation.
    QTest::newRow("board name, buffer no longer than it")
        << QByteArray("Loopback 2", 11) << true;
    QTest::newRow("auto detect, buffer no longer than it")
        << QByteArray("Auto Detect", 12) << true;
}

void TestQorutil::readsNamesWithinTheirBound()
{
    QFETCH(QByteArray, buffer);
    QFETCH(bool, opens);
    // exactCopy adds no terminator; rows without a zero rely on the library stopping at
    // QOR_NAME_SIZE.
    const auto name = exactCopy(buffer);
    QorHandle handle = nullptr;
    int32_t err = kUntouched;
    QCOMPARE(QorOpenData(&handle, name.get(), &err, nullptr) != 0, opens);
    // Every refusal here, terminated or not, carries QOR_ERR_NO_DEVICE.
    QCOMPARE(err, opens ? QOR_OK : QOR_ERR_NO_DEVICE);
    QCOMPARE(handle != nullptr, opens);
}

void TestQorutil::refusesBadRegisters_data()
{
    QTest::addColumn<uint8_t>("addr");
    // Addresses other than the data and status registers, both low and high.
    QTest::newRow("2") << uint8_t{2};
    QTest::newRow("3") << uint8_t{3};
    QTest::newRow("0x80") << uint8_t{0x80};
    QTest::newRow("0xff") << uint8_t{0xff};
}

void TestQorutil::refusesBadRegisters()
{
    QFETCH(uint8_t, addr);
    const QorHandle handle = openBoard("Loopback 1");
    QVERIFY(handle);
    // 'k' waits so the final drain shows that neither the refused read nor the refused write
    // touched the FIFO.
    QVERIFY(writeReg(handle, QOR_REG_DATA, 'k'));

    int32_t err = kUntouched;
    QVERIFY(!writeReg(handle, addr, 'z', &err));
    QCOMPARE(err, QOR_ERR_BAD_REGISTER);

    uint8_t value = 0x5A;
    err = kUntouched;
    QCOMPARE(QorGetReg(handle, addr, &value, &err, nullptr), 0);
    QCOMPARE(err, QOR_ERR_BAD_REGISTER);
    QCOMPARE(value, uint8_t{0x5A});

    // Neither reached the FIFO.
    QCOMPARE(drain(handle), QByteArray("k"));
}

void TestQorutil::refusesWritingStatus_data()
{
    QTest::addColumn<uint8_t>("value");
    QTest::newRow("0x00") << uint8_t{0x00};
    // Writing the status register is refused even with a value equal to one of its own bits.
    QTest::newRow("download-full") << uint8_t{QOR_STATUS_DOWNLOAD_FULL};
    QTest::newRow("upload-empty") << uint8_t{QOR_STATUS_UPLOAD_EMPTY};
    QTest::newRow("0xff") << uint8_t{0xff};
}

void TestQorutil::refusesWritingStatus()
{
    QFETCH(uint8_t, value);
    const QorHandle handle = openBoard("Loopback 1");
    QVERIFY(handle);

    int32_t err = kUntouched;
    QVERIFY(!writeReg(handle, QOR_REG_STATUS, value, &err));
    QCOMPARE(err, QOR_ERR_BAD_REGISTER);
    // The refused write changed no status: still empty.
    QCOMPARE(readStatus(handle), QOR_STATUS_UPLOAD_EMPTY);

    QVERIFY(writeReg(handle, QOR_REG_DATA, 'k'));
    QVERIFY(!writeReg(handle, QOR_REG_STATUS, value));
    // With 'k' waiting, the status stays 0 through a refused write, and the byte is kept.
    QCOMPARE(readStatus(handle), 0);
    QCOMPARE(drain(handle), QByteArray("k"));
}

void TestQorutil::refusesNullPlaces()
{
    int32_t err = kUntouched;
    // A null name buffer is an argument error, tried with the valid index 0.
    QCOMPARE(ToskGetDevName(0, nullptr, &err), 0);
    QCOMPARE(err, QOR_ERR_BAD_ARGUMENT);

    const auto name = cString("Loopback 1");
    err = kUntouched;
    // A null handle place is refused even with a valid name.
    QCOMPARE(QorOpenData(nullptr, name.get(), &err, nullptr), 0);
    QCOMPARE(err, QOR_ERR_BAD_ARGUMENT);

    int sentinel = 0;
    QorHandle handle = &sentinel; // a failed open must not leave this
    err = kUntouched;
    // With a null name, the handle place must still be set to null.
    QCOMPARE(QorOpenData(&handle, nullptr, &err, nullptr), 0);
    QCOMPARE(err, QOR_ERR_BAD_ARGUMENT);
    QCOMPARE(handle, nullptr);

    handle = openBoard("Loopback 1");
    QVERIFY(handle);
    QVERIFY(writeReg(handle, QOR_REG_DATA, 'k'));
    for (const uint8_t addr : {uint8_t{QOR_REG_DATA}, uint8_t{QOR_REG_STATUS}}) {
        err = kUntouched;
        // A null value place for either register is refused; for the data register, the waiting
        // byte must not be taken.
        QCOMPARE(QorGetReg(handle, addr, nullptr, &err, nullptr), 0);
        QCOMPARE(err, QOR_ERR_BAD_ARGUMENT);
    }
    // The refused read did not take the byte.
    QCOMPARE(drain(handle), QByteArray("k"));
}

void TestQorutil::successWritesOk()
{
    // Start each error place at a failure code left by an earlier call.
    int32_t err = QOR_ERR_FIFO_EMPTY;
    // Already running from init(), yet QorInit still reports QOR_OK.
    QVERIFY(QorInit(&err));
    QCOMPARE(err, QOR_OK);

    err = QOR_ERR_FIFO_EMPTY;
    QVERIFY(ToskGetDevCount(&err) > 0);
    QCOMPARE(err, QOR_OK);

    std::array<char, QOR_NAME_SIZE> name{};
    err = QOR_ERR_FIFO_EMPTY;
    // Index 1 is "Loopback 2" in listsTheBoards; that name is then used to open the board.
    QVERIFY(ToskGetDevName(1, name.data(), &err));
    QCOMPARE(err, QOR_OK);

    err = QOR_ERR_FIFO_EMPTY;
    QVERIFY(ToskGetDefaultDev(&err) > 0);
    QCOMPARE(err, QOR_OK);

    QorHandle handle = nullptr;
    err = QOR_ERR_FIFO_EMPTY;
    // Opens by the name just fetched, so a name from the table must be one QorOpenData accepts.
    QVERIFY(QorOpenData(&handle, name.data(), &err, nullptr));
    QCOMPARE(err, QOR_OK);

    err = QOR_ERR_FIFO_EMPTY;
    QVERIFY(QorPutReg(handle, QOR_REG_DATA, 'k', &err, nullptr));
    QCOMPARE(err, QOR_OK);

    uint8_t value = 0;
    err = QOR_ERR_FIFO_EMPTY;
    QVERIFY(QorGetReg(handle, QOR_REG_DATA, &value, &err, nullptr));
    QCOMPARE(err, QOR_OK);
    QCOMPARE(value, uint8_t{'k'});

    err = QOR_ERR_FIFO_EMPTY;
    QVERIFY(QorGetReg(handle, QOR_REG_STATUS, &value, &err, nullptr));
    QCOMPARE(err, QOR_OK);

    err = QOR_ERR_FIFO_EMPTY;
    QVERIFY(QorCloseData(handle, &err));
    QCOMPARE(err, QOR_OK);
}

void TestQorutil::acceptsNullErrorPlace()
{
    // Successes and failures alike, with nowhere to put an error code.
    QVERIFY(QorInit(nullptr));
    // Results keep their values without an error place: 3 boards, default 1.
    QCOMPARE(ToskGetDevCount(nullptr), 3);
    QCOMPARE(ToskGetDefaultDev(nullptr), 1);
    std::array<char, QOR_NAME_SIZE> name{};
    // Index 0 gives "Loopback 1"; index 3 is past the end.
    QVERIFY(ToskGetDevName(0, name.data(), nullptr));
    QVERIFY(!ToskGetDevName(3, name.data(), nullptr));

    QorHandle handle = nullptr;
    QVERIFY(QorOpenData(&handle, name.data(), nullptr, nullptr));
    uint8_t value = 0;
    // The new channel's FIFO is empty, so this read fails.
    QVERIFY(!QorGetReg(handle, QOR_REG_DATA, &value, nullptr, nullptr));
    QVERIFY(QorPutReg(handle, QOR_REG_DATA, 'k', nullptr, nullptr));
    QVERIFY(!QorPutReg(handle, QOR_REG_STATUS, 0, nullptr, nullptr));
    QVERIFY(QorGetReg(handle, QOR_REG_DATA, &value, nullptr, nullptr));
    QCOMPARE(value, uint8_t{'k'});
    QVERIFY(QorCloseData(handle, nullptr));
    // A second close of the same handle fails.
    QVERIFY(!QorCloseData(handle, nullptr));

    const auto unknown = cString("Loopback 9");
    QVERIFY(!QorOpenData(&handle, unknown.get(), nullptr, nullptr));

    QorTerm();
    // After QorTerm both queries fall back to 0.
    QCOMPARE(ToskGetDevCount(nullptr), 0);
    QCOMPARE(ToskGetDefaultDev(nullptr), 0);
}

void TestQorutil::ignoresReservedArgument()
{
    uint16_t reserved = 0xBEEF;
    const auto name = cString("Loopback 1");
    QorHandle handle = nullptr;
    // The same pointer goes to three calls; each succeeds, and the value it points at stays
    // unchanged.
    QVERIFY(QorOpenData(&handle, name.get(), nullptr, &reserved));
    QVERIFY(QorPutReg(handle, QOR_REG_DATA, 'r', nullptr, &reserved));
    uint8_t value = 0;
    QVERIFY(QorGetReg(handle, QOR_REG_DATA, &value, nullptr, &reserved));
    QCOMPARE(value, uint8_t{'r'});
    QCOMPARE(reserved, uint16_t{0xBEEF});
}

// Runs the test slots without creating an application object; these tests use only the library's C
// calls.
QTEST_APPLESS_MAIN(TestQorutil)
#include "test_qorutil.moc"
