// ShortWait: the transfer relay's wait between reads of the board, shorter than
// a QTimer's millisecond. It must never fire early, fire once, and fire not at
// all once stopped or replaced.
#include "session/short_wait.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <chrono>

using namespace std::chrono;

class TestShortWait : public QObject
{
    Q_OBJECT

private slots:
    void firesOnceNoSooner_data();
    void firesOnceNoSooner();
    void stoppedNeverFires();
    void startAgainReplacesTheWait();
};

void TestShortWait::firesOnceNoSooner_data()
{
    QTest::addColumn<qint64>("waitUs");
    QTest::newRow("next turn") << qint64(0);
    QTest::newRow("a fraction of a millisecond") << qint64(150);
    QTest::newRow("milliseconds") << qint64(3000);
    QTest::newRow("beyond a second") << qint64(1'200'000);
}

void TestShortWait::firesOnceNoSooner()
{
    QFETCH(qint64, waitUs);
    ShortWait wait;
    QSignalSpy fired(&wait, &ShortWait::timeout);
    qint64 firedAfterNs = -1;
    QElapsedTimer clock;
    connect(&wait, &ShortWait::timeout, this, [&] {
        if (firedAfterNs < 0)
            firedAfterNs = clock.nsecsElapsed();
    });
    clock.start();
    wait.start(microseconds(waitUs));
    QVERIFY(wait.isActive());
    QTRY_COMPARE_WITH_TIMEOUT(fired.count(), 1, 5000);
    QVERIFY2(firedAfterNs >= waitUs * 1000, qPrintable(QStringLiteral("fired after %1 us").arg(firedAfterNs / 1000)));
    QVERIFY(!wait.isActive());
    // Single-shot: nothing more comes.
    QTest::qWait(20);
    QCOMPARE(fired.count(), 1);
}

void TestShortWait::stoppedNeverFires()
{
    ShortWait wait;
    QSignalSpy fired(&wait, &ShortWait::timeout);
    wait.start(microseconds(200));
    // Past the wait before the loop looks: the expiry is already counted.
    QTest::qSleep(2);
    wait.stop();
    QVERIFY(!wait.isActive());
    QTest::qWait(20);
    QCOMPARE(fired.count(), 0);
}

void TestShortWait::startAgainReplacesTheWait()
{
    ShortWait wait;
    QSignalSpy fired(&wait, &ShortWait::timeout);
    QElapsedTimer clock;
    qint64 firedAfterMs = -1;
    connect(&wait, &ShortWait::timeout, this, [&] { firedAfterMs = clock.elapsed(); });
    wait.start(microseconds(100));
    QTest::qSleep(2); // the first wait has ended, unseen
    clock.start();
    wait.start(milliseconds(30));
    QTRY_COMPARE_WITH_TIMEOUT(fired.count(), 1, 5000);
    QVERIFY2(firedAfterMs >= 30, qPrintable(QStringLiteral("fired after %1 ms").arg(firedAfterMs)));
    QTest::qWait(20);
    QCOMPARE(fired.count(), 1);
}

QTEST_GUILESS_MAIN(TestShortWait)
#include "test_short_wait.moc"
