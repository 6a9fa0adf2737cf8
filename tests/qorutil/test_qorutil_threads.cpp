// The library called from several threads at once, as a board maker's library is
// called from wherever its callers like. Run under ThreadSanitizer (the tsan
// preset) a race shows as a report; in the other builds as a crash or a wrong result.

#include "fake_board.h"
#include "reference_server.h"
#include "qorutil/wire_protocol.h"

#include <qorutil.h>

#include <QtTest>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

const QByteArray kGreeting(reinterpret_cast<const char *>(qorutil::wire::kGreeting.data()),
                           qsizetype(qorutil::wire::kGreeting.size()));

constexpr int kThreads = 4;
constexpr int kRounds = 300;

// Error codes a call may give while other threads list, open, close, stop and
// start the library; anything else is a fault.
bool isExpected(int32_t err)
{
    return err == QOR_OK || err == QOR_ERR_NOT_INITIALIZED || err == QOR_ERR_BAD_HANDLE
        || err == QOR_ERR_FIFO_FULL || err == QOR_ERR_FIFO_EMPTY;
}

// One user of the library: lists, then opens a board, moves a byte (or reads what
// waits, in one block) and closes.
// Counts the calls that failed with a code that cannot happen.
void useTheLibrary(const char *board, int round, std::atomic<int> &unexpected)
{
    int32_t err = QOR_OK;
    const auto check = [&] {
        if (!isExpected(err))
            ++unexpected;
    };
    const int32_t count = ToskGetDevCount(&err);
    check();
    for (int32_t i = 0; i < count; ++i) {
        std::array<char, QOR_NAME_SIZE> name{};
        ToskGetDevName(i, name.data(), &err);
        // A listing on another thread may have shortened the table meanwhile.
        if (err != QOR_ERR_NO_DEVICE)
            check();
    }
    std::array<char, QOR_NAME_SIZE> name{};
    std::strncpy(name.data(), board, name.size() - 1);
    QorHandle hif = nullptr;
    if (!QorOpenData(&hif, name.data(), &err, nullptr)) {
        check();
        return;
    }
    uint8_t status = 0;
    QorGetReg(hif, QOR_REG_STATUS, &status, &err, nullptr);
    check();
    switch (round % 3) {
    case 0:
        QorPutReg(hif, QOR_REG_DATA, uint8_t(round), &err, nullptr);
        break;
    case 1:
        QorGetReg(hif, QOR_REG_DATA, &status, &err, nullptr);
        break;
    default: {
        std::array<uint8_t, 16> block{};
        int32_t count = 0;
        QorGetRegs(hif, QOR_REG_DATA, block.data(), int32_t(block.size()), &count, &err, nullptr);
        if (count < 0 || count > int32_t(block.size()))
            ++unexpected;
        break;
    }
    }
    check();
    QorCloseData(hif, &err);
    check();
}

using Clock = std::chrono::steady_clock;

QorHandle openBoard(const char *board)
{
    std::array<char, QOR_NAME_SIZE> name{};
    std::strncpy(name.data(), board, name.size() - 1);
    QorHandle hif = nullptr;
    return QorOpenData(&hif, name.data(), nullptr, nullptr) ? hif : nullptr;
}

// One call that waits out the library's whole bound on a board that does not
// answer: an open that gets no greeting, or a status read that gets no reply.
void waitOnSilentBoard(bool greets)
{
    const QorHandle hif = openBoard("Silent");
    if (!greets || !hif)
        return;
    uint8_t status = 0;
    QorGetReg(hif, QOR_REG_STATUS, &status, nullptr, nullptr);
    QorCloseData(hif, nullptr);
}

} // namespace

class TestQorutilThreads : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void callsFromManyThreads_data();
    void callsFromManyThreads();
    void builtInCallWaitsForOneCallAtMost_data();
    void builtInCallWaitsForOneCallAtMost();

private:
    std::unique_ptr<RuntimeFolder> runtime_;
};

void TestQorutilThreads::init()
{
    runtime_ = std::make_unique<RuntimeFolder>();
    QVERIFY(runtime_->isValid());
    QVERIFY(QorInit(nullptr));
}

void TestQorutilThreads::cleanup()
{
    QorTerm();
    runtime_.reset();
}

void TestQorutilThreads::callsFromManyThreads_data()
{
    QTest::addColumn<bool>("restarting");
    QTest::newRow("listing, opening and closing") << false;
    // A stop and a start at any moment: handles of the old session must be refused.
    QTest::newRow("with QorTerm and QorInit between") << true;
}

void TestQorutilThreads::callsFromManyThreads()
{
    QFETCH(bool, restarting);
    FakeBoard served(runtime_->boards(), QStringLiteral("Shared.board"), kGreeting, false,
                     FakeBoard::Reply::Right);
    QVERIFY(served.isListening());

    std::atomic<int> unexpected{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> users;
    for (int t = 0; t < kThreads; ++t) {
        // Half on the served board, half on a built-in one, all on the same tables.
        const char *board = t % 2 == 0 ? "Shared" : "Loopback 1";
        users.emplace_back([board, &unexpected] {
            for (int round = 0; round < kRounds; ++round)
                useTheLibrary(board, round, unexpected);
        });
    }
    std::thread restarter;
    if (restarting) {
        restarter = std::thread([&stop] {
            while (!stop) {
                QorTerm();
                std::this_thread::yield();
                QorInit(nullptr);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    for (std::thread &user : users)
        user.join();
    stop = true;
    if (restarter.joinable())
        restarter.join();

    QCOMPARE(unexpected.load(), 0);
    // Still whole: a board opens and answers.
    QVERIFY(QorInit(nullptr));
    std::array<char, QOR_NAME_SIZE> name{'S', 'h', 'a', 'r', 'e', 'd'};
    QorHandle hif = nullptr;
    QVERIFY(QorOpenData(&hif, name.data(), nullptr, nullptr));
    uint8_t status = 0;
    QVERIFY(QorGetReg(hif, QOR_REG_STATUS, &status, nullptr, nullptr));
    QVERIFY(QorCloseData(hif, nullptr));
}

void TestQorutilThreads::builtInCallWaitsForOneCallAtMost_data()
{
    QTest::addColumn<bool>("greets");
    QTest::newRow("another thread reopens a board that never greets") << false;
    QTest::newRow("another thread reads a board that never replies") << true;
}

void TestQorutilThreads::builtInCallWaitsForOneCallAtMost()
{
    QFETCH(bool, greets);
    FakeBoard silent(runtime_->boards(), QStringLiteral("Silent.board"), greets ? kGreeting : QByteArray(),
                     false, FakeBoard::Reply::Silent);
    QVERIFY(silent.isListening());

    // How long each of the other thread's calls took: the library's bound, and
    // whatever this machine adds to it.
    std::mutex hogCallsMutex;
    std::vector<Clock::duration> hogCalls;
    std::atomic<bool> stop{false};
    std::thread hog([&] {
        while (!stop) {
            const auto start = Clock::now();
            waitOnSilentBoard(greets);
            const std::lock_guard<std::mutex> guard(hogCallsMutex);
            hogCalls.push_back(Clock::now() - start);
        }
    });
    // The median so far; the library's bound until one has ended.
    const auto hogCall = [&] {
        const std::lock_guard<std::mutex> guard(hogCallsMutex);
        if (hogCalls.empty())
            return Clock::duration(qorutil::wire::kReplyBound);
        std::vector<Clock::duration> sorted = hogCalls;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    };
    // As a ratio to the other thread's calls, timed in the same run: this one
    // waits for the call under way, a lock that lets the other thread take it
    // again at once for two or more.
    const auto waitedTooLong = [&](Clock::duration waited) { return waited * 2 > hogCall() * 3; };

    // A call still waiting after two of the other thread's calls has been
    // passed over, and may be again and again: the other thread is stopped then,
    // so that the call ends and the test fails at once rather than after every
    // call has waited its turn.
    constexpr auto kGiveUpAfter = 2 * qorutil::wire::kReplyBound;
    std::atomic<Clock::rep> askedAt{0}; // when the call under way began; 0 between calls
    std::atomic<bool> gaveUp{false};
    std::thread watchdog([&] {
        while (!stop) {
            const Clock::rep since = askedAt;
            if (since != 0 && Clock::now() - Clock::time_point(Clock::duration(since)) > kGiveUpAfter) {
                gaveUp = true;
                stop = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });

    constexpr int kCalls = 20;
    Clock::duration longest{};
    int asked = 0;
    bool allOpened = true;
    while (asked < kCalls && !gaveUp) {
        ++asked;
        // Now and then, as a terminal polls, so that the other thread is in the
        // middle of a call whenever this one asks.
        QTest::qSleep(20);
        const auto start = Clock::now();
        askedAt = start.time_since_epoch().count();
        const QorHandle hif = openBoard("Loopback 1");
        longest = std::max(longest, Clock::now() - start);
        askedAt = 0;
        allOpened = allOpened && hif && QorCloseData(hif, nullptr);
        // Passed over already: the calls left need not be waited out.
        if (waitedTooLong(longest))
            break;
    }
    stop = true;
    hog.join();
    watchdog.join();
    QVERIFY2(!gaveUp, qPrintable(QStringLiteral("built-in open %1 of %2 still waited after %3 ms")
                                     .arg(asked)
                                     .arg(kCalls)
                                     .arg(std::chrono::milliseconds(kGiveUpAfter).count())));
    QVERIFY(allOpened);

    const auto ms = [](Clock::duration d) {
        return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    };
    qInfo("longest wait of a built-in open: %lld ms; the other thread's call: %lld ms (median)",
          ms(longest), ms(hogCall()));
    QVERIFY2(asked < kCalls || hogCalls.size() > 2, "the other thread kept calling");
    QVERIFY2(!waitedTooLong(longest),
             qPrintable(QStringLiteral("built-in open %1 of %2 waited %3 ms behind calls of %4 ms")
                            .arg(asked)
                            .arg(kCalls)
                            .arg(ms(longest))
                            .arg(ms(hogCall()))));
}

QTEST_GUILESS_MAIN(TestQorutilThreads)
#include "test_qorutil_threads.moc"
