// What the library holds a served board to, beyond its messages: an answer
// within the bound the README promises, and a listener of the user's own.
#include "reference_server.h"
#include "fake_board.h"
#include "qorutil/wire_protocol.h"

#include <qorutil.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <array>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Reply = FakeBoard::Reply;

// The README's figures, written out so that they hold whatever the library's
// constant says: a board has 250 ms to answer, and a silent one fails the call
// well within 400 ms.
constexpr qint64 kPromisedMs = 250;
constexpr qint64 kFailsWithinMs = 400;
constexpr uid_t kNobody = 65534;
const QByteArray kGreeting(reinterpret_cast<const char *>(qorutil::wire::kGreeting.data()),
                           qsizetype(qorutil::wire::kGreeting.size()));

QorHandle openBoard(const QByteArray &name, int32_t &err)
{
    std::array<char, QOR_NAME_SIZE> buffer{};
    std::copy(name.begin(), name.end(), buffer.begin());
    QorHandle handle = nullptr;
    err = -1;
    return QorOpenData(&handle, buffer.data(), &err, nullptr) ? handle : nullptr;
}

} // namespace

class TestServedLimits : public QObject
{
    Q_OBJECT

public:
    enum class Step { Open, ReadStatus, WriteData };
    Q_ENUM(Step)

private slots:
    void init();
    void cleanup();

    void silentBoardFailsInTime_data();
    void silentBoardFailsInTime();
    void blockReadKeepsToTheCallersTime_data();
    void blockReadKeepsToTheCallersTime();
    void listenerOfAnotherUserIsRefused();

private:
    std::unique_ptr<RuntimeFolder> runtime_;
};

void TestServedLimits::init()
{
    runtime_ = std::make_unique<RuntimeFolder>();
    QVERIFY(runtime_->isValid());
    QVERIFY(QorInit(nullptr));
}

void TestServedLimits::cleanup()
{
    QorTerm();
    runtime_.reset();
}

void TestServedLimits::silentBoardFailsInTime_data()
{
    QTest::addColumn<QByteArray>("greeting");
    QTest::addColumn<Step>("silentAt");
    QTest::newRow("no greeting") << QByteArray() << Step::Open;
    QTest::newRow("no reply to a read") << kGreeting << Step::ReadStatus;
    QTest::newRow("no reply to a write") << kGreeting << Step::WriteData;
}

void TestServedLimits::silentBoardFailsInTime()
{
    QFETCH(QByteArray, greeting);
    QFETCH(Step, silentAt);

    FakeBoard board(runtime_->boards(), QStringLiteral("Silent.board"), greeting, false, Reply::Silent);
    QVERIFY(board.isListening());
    int32_t err = -1;
    QElapsedTimer clock;
    clock.start();
    QorHandle handle = openBoard("Silent", err);
    if (silentAt != Step::Open) {
        QVERIFY(handle);
        clock.restart();
        std::uint8_t value = 0;
        err = -1;
        const bool worked = silentAt == Step::ReadStatus
            ? QorGetReg(handle, QOR_REG_STATUS, &value, &err, nullptr) != 0
            : QorPutReg(handle, QOR_REG_DATA, 'w', &err, nullptr) != 0;
        QVERIFY(!worked);
    } else {
        QCOMPARE(handle, nullptr);
    }
    const qint64 waited = clock.elapsed();
    QCOMPARE(err, QOR_ERR_LINK_BROKEN);
    // The whole bound is given (a board answering at 240 ms is in time), and no more.
    QVERIFY2(waited >= kPromisedMs - 5 && waited < kFailsWithinMs, qPrintable(QStringLiteral("%1 ms").arg(waited)));
    if (handle)
        QVERIFY(QorCloseData(handle, &err));
}

void TestServedLimits::blockReadKeepsToTheCallersTime_data()
{
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<int>("waitUs");
    QTest::addColumn<bool>("worked");
    QTest::addColumn<QByteArray>("bytes");
    // Far beyond what a window's poll gives (4 ms), so that only a board slower
    // than any on this machine overruns it.
    constexpr int kShareUs = 50'000;
    QTest::newRow("reply drips, its first four bytes too") << Reply::BlockDrips << kShareUs << false << QByteArray();
    QTest::newRow("bytes drip after the first") << Reply::BlockBytesDrip << kShareUs << false << QByteArray("a");
    QTest::newRow("no reply") << Reply::Silent << kShareUs << false << QByteArray();
    // The time is up before the call: it still asks once, and a board that
    // answers within the 25 ms a block request gets is in time.
    QTest::newRow("no time left, a board that answers in 2 ms")
        << Reply::BlockAfterAMoment << 0 << true << QByteArray("abc");
}

// A caller with a share of time of its own (the window's poll) is held no longer
// than that share and the 25 ms a block request is given: a board slower fails
// the call as one that does not answer, keeping what it sent.
void TestServedLimits::blockReadKeepsToTheCallersTime()
{
    QFETCH(Reply, reply);
    QFETCH(int, waitUs);
    QFETCH(bool, worked);
    QFETCH(QByteArray, bytes);

    FakeBoard board(runtime_->boards(), QStringLiteral("Slow.board"), kGreeting, false, reply);
    QVERIFY(board.isListening());
    int32_t err = -1;
    const QorHandle handle = openBoard("Slow", err);
    QVERIFY(handle);
    // A silent board answers no write either; the others hold three bytes.
    for (const char byte : reply == Reply::Silent ? QByteArray() : QByteArray("abc"))
        QVERIFY(QorPutReg(handle, QOR_REG_DATA, std::uint8_t(byte), &err, nullptr));

    std::array<std::uint8_t, 16> buffer{};
    int32_t count = -1;
    err = -1;
    QElapsedTimer clock;
    clock.start();
    const bool ok = QorGetRegsWithin(handle, QOR_REG_DATA, buffer.data(), int32_t(buffer.size()), &count, waitUs,
                                     &err, nullptr) != 0;
    const qint64 waited = clock.elapsed();

    QCOMPARE(ok, worked);
    QCOMPARE(err, worked ? QOR_OK : QOR_ERR_LINK_BROKEN);
    QVERIFY(count >= 0 && count <= int32_t(buffer.size()));
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(buffer.data()), count), bytes);
    // The share and a block request's 25 ms, with room for a busy machine; far from the
    // library's bound, which a board that drips would otherwise hold it for.
    QVERIFY2(waited < kPromisedMs / 2, qPrintable(QStringLiteral("%1 ms").arg(waited)));
    QVERIFY(QorCloseData(handle, &err));
}

// Our socket file, in our folder, but listened on by another user's process:
// the library asks the socket who listens, and does not take that process's word
// for a board. (What it cannot see is a listener that changed user after
// listen(): the kernel gives the credentials of that moment. The folder, ours
// and closed to others, is what keeps other users out.)
void TestServedLimits::listenerOfAnotherUserIsRefused()
{
    if (::geteuid() != 0)
        QSKIP("listening as another user needs root");
    QTemporaryDir theirs;
    QVERIFY(theirs.isValid());
    QCOMPARE(::chmod(QFile::encodeName(theirs.path()).constData(), 0777), 0);

    QCOMPARE(::seteuid(kNobody), 0);
    auto board = std::make_unique<FakeBoard>(theirs.path() + QStringLiteral("/listen"), QStringLiteral("Impostor.board"),
                                             kGreeting, false, Reply::Right);
    QCOMPARE(::seteuid(0), 0);
    QVERIFY(board->isListening());

    // Moved into our boards folder and made ours: only the listener is not us.
    QVERIFY(QDir().mkpath(runtime_->boards()));
    QCOMPARE(::chmod(QFile::encodeName(runtime_->boards()).constData(), 0700), 0);
    const QByteArray ours = QFile::encodeName(runtime_->boards() + QStringLiteral("/Impostor.board"));
    QCOMPARE(::rename(QFile::encodeName(board->path()).constData(), ours.constData()), 0);
    QCOMPARE(::lchown(ours.constData(), 0, 0), 0);

    int32_t err = -1;
    QCOMPARE(openBoard("Impostor", err), nullptr);
    QCOMPARE(err, QOR_ERR_LINK_BROKEN);
}

QTEST_MAIN(TestServedLimits)
#include "test_served_limits.moc"
