// The library called from several threads at once, as a board maker's library is
// called from wherever its callers like. Run under ThreadSanitizer (the tsan
// preset) a race shows as a report; in the other builds as a crash or a wrong result.

#include "fake_board.h"
#include "reference_server.h"
#include "qorutil/wire_protocol.h"

#include <qorutil.h>

#include <QtTest>

#include <array>
#include <atomic>
#include <cstring>
#include <functional>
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

// One user of the library: lists, then opens a board, moves a byte and closes.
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
    if (round % 2 == 0)
        QorPutReg(hif, QOR_REG_DATA, uint8_t(round), &err, nullptr);
    else
        QorGetReg(hif, QOR_REG_DATA, &status, &err, nullptr);
    check();
    QorCloseData(hif, &err);
    check();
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

QTEST_GUILESS_MAIN(TestQorutilThreads)
#include "test_qorutil_threads.moc"
