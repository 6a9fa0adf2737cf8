// The byte sender on a scripted exchange, no window: which bytes it offers, in
// which order, how each outcome of the exchange moves it on or ends it.
#include "session/byte_sender.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <deque>

namespace {
using O = PutOutcome;

// The exchange's answer, with a reason of its own for each outcome but Sent.
PutResult answer(O outcome)
{
    static const QMap<O, QString> reasons{{O::NotSent, QStringLiteral("Data transfer error")},
                                          {O::DownloadFull, QStringLiteral("Download register is full")},
                                          {O::SentCloseFailed, QStringLiteral("Connection error")}};
    return {outcome, reasons.value(outcome)};
}
} // namespace

Q_DECLARE_METATYPE(ByteSender::End)

namespace {
// A block exchange's answer: its outcome and how many bytes the board took (-1: all offered).
struct BlockAnswer
{
    O outcome;
    qsizetype taken;
};

QByteArray numbered(qsizetype size)
{
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(i % 251);
    return bytes;
}
} // namespace
Q_DECLARE_METATYPE(QList<BlockAnswer>)

class TestByteSender : public QObject
{
    Q_OBJECT

private slots:
    void outcomes_data();
    void outcomes();
    void fullBoard_data();
    void fullBoard();
    void cancelStopsBeforeTheNextByte();
    void blocks_data();
    void blocks();
};

void TestByteSender::outcomes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<PutOutcome>>("script"); // the exchange's answers in turn; then Sent
    QTest::addColumn<QByteArray>("offered");        // every byte handed to the exchange, in order
    QTest::addColumn<int>("sent");
    QTest::addColumn<ByteSender::End>("end");

    const QByteArray abc("a\0c", 3);
    QTest::newRow("all taken") << abc << QList<O>{} << abc << 3 << ByteSender::End::Done;
    QTest::newRow("nothing to send") << QByteArray() << QList<O>{} << QByteArray() << 0 << ByteSender::End::Done;
    QTest::newRow("full twice, then taken: the same byte again")
        << abc << QList<O>{O::Sent, O::DownloadFull, O::DownloadFull} << QByteArray("a\0\0\0c", 5) << 3 << ByteSender::End::Done;
    QTest::newRow("transfer error") << abc << QList<O>{O::Sent, O::NotSent} << QByteArray("a\0", 2) << 1 << ByteSender::End::Failed;
    QTest::newRow("failed close: the byte counts, nothing after")
        << abc << QList<O>{O::Sent, O::SentCloseFailed} << QByteArray("a\0", 2) << 2 << ByteSender::End::Failed;
    QTest::newRow("failed close on the last byte") << abc << QList<O>{O::Sent, O::Sent, O::SentCloseFailed} << abc << 3
                                                   << ByteSender::End::Failed;
}

void TestByteSender::outcomes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<PutOutcome>, script);
    QFETCH(QByteArray, offered);
    QFETCH(int, sent);
    QFETCH(ByteSender::End, end);

    std::deque<O> answers(script.cbegin(), script.cend());
    QByteArray seen;
    ByteSender sender([&](std::uint8_t b) {
        seen += static_cast<char>(b);
        if (answers.empty())
            return answer(O::Sent);
        const O o = answers.front();
        answers.pop_front();
        return answer(o);
    });
    QByteArray reported;
    connect(&sender, &ByteSender::bytesSent, this, [&reported](const QByteArray &b) { reported += b; });
    QSignalSpy finished(&sender, &ByteSender::finished);
    sender.start(bytes);
    QVERIFY(sender.isRunning());
    QVERIFY(seen.isEmpty()); // nothing before the event loop turns
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished[0][0].value<ByteSender::End>(), end);
    QCOMPARE(seen, offered);
    QCOMPARE(sender.sentCount(), sent);
    QCOMPARE(reported, bytes.left(sent)); // every byte that went is reported once, in order
    QVERIFY(!sender.isRunning());
    // A send that stopped says why, in the exchange's own words.
    QCOMPARE(sender.stopReason(), end == ByteSender::End::Done ? QString() : answer(script.back()).reason);
    // Nothing is left once every byte went, however long the send took.
    if (sent == bytes.size())
        QCOMPARE(sender.millisecondsLeft(), sent > 0 ? 0 : -1);
}

void TestByteSender::fullBoard_data()
{
    // A board that is full for a while each time a byte waits (ms since that byte
    // first met a full board), against the sender's bound of 100 ms.
    QTest::addColumn<QList<int>>("fullForMs"); // per byte
    QTest::addColumn<ByteSender::End>("end");
    QTest::addColumn<int>("sent");
    // Each wait is short; together they are longer than the bound.
    QTest::newRow("full briefly, drains, full briefly again") << QList<int>{0, 60, 0, 60, 0} << ByteSender::End::Done << 5;
    QTest::newRow("full past the bound") << QList<int>{0, 60, 0, 400, 0} << ByteSender::End::StayedFull << 3;
}

void TestByteSender::fullBoard()
{
    QFETCH(QList<int>, fullForMs);
    QFETCH(ByteSender::End, end);
    QFETCH(int, sent);

    qsizetype next = 0;
    QElapsedTimer full;
    ByteSender sender([&](std::uint8_t) {
        if (!full.isValid())
            full.start();
        if (full.elapsed() < fullForMs.value(next))
            return answer(O::DownloadFull);
        full.invalidate();
        ++next;
        return answer(O::Sent);
    });
    sender.setGiveUpAfter(std::chrono::milliseconds(100));
    QSignalSpy finished(&sender, &ByteSender::finished);
    sender.start(QByteArray(fullForMs.size(), 'x'));
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished[0][0].value<ByteSender::End>(), end);
    QCOMPARE(sender.sentCount(), sent);
    QCOMPARE(sender.stopReason(), end == ByteSender::End::StayedFull ? answer(O::DownloadFull).reason : QString());
}

void TestByteSender::cancelStopsBeforeTheNextByte()
{
    // A board that stays full: the sender keeps asking until cancelled or it gives up.
    int asked = 0;
    ByteSender sender([&asked](std::uint8_t) {
        ++asked;
        return answer(asked <= 2 ? O::Sent : O::DownloadFull);
    });
    sender.setGiveUpAfter(std::chrono::milliseconds(60'000));
    QSignalSpy finished(&sender, &ByteSender::finished);
    sender.start(QByteArray("abcdef"));
    QTRY_VERIFY(asked >= 4); // tried again, not dropped
    QVERIFY(sender.fullForMs() >= 0);
    sender.cancel();
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished[0][0].value<ByteSender::End>(), ByteSender::End::Cancelled);
    const int askedAtCancel = asked;
    QTest::qWait(30);
    QCOMPARE(asked, askedAtCancel);
    QCOMPARE(sender.sentCount(), 2);

    // Given up once full for the set time.
    asked = 0;
    sender.setGiveUpAfter(std::chrono::milliseconds(20));
    sender.start(QByteArray("abcdef"));
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished[1][0].value<ByteSender::End>(), ByteSender::End::StayedFull);
    QCOMPARE(sender.sentCount(), 2);
}

void TestByteSender::blocks_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<BlockAnswer>>("script"); // the block exchange's answers in turn; then all taken
    QTest::addColumn<QList<qsizetype>>("offeredFrom"); // where each offer started
    QTest::addColumn<int>("sent");
    QTest::addColumn<ByteSender::End>("end");

    constexpr qsizetype B = ByteSender::kMaxBlock;
    const QByteArray six("abcdef");
    QTest::newRow("one block") << six << QList<BlockAnswer>{} << QList<qsizetype>{0} << 6 << ByteSender::End::Done;
    QTest::newRow("longer than a block: blocks in order")
        << numbered(2 * B + 100) << QList<BlockAnswer>{} << QList<qsizetype>{0, B, 2 * B} << int(2 * B + 100)
        << ByteSender::End::Done;
    QTest::newRow("more than a slice sends: shown slice by slice")
        << numbered(ByteSender::kMaxSliceBytes + 100) << QList<BlockAnswer>{} << QList<qsizetype>{0, B, 2 * B, 3 * B, 4 * B}
        << int(ByteSender::kMaxSliceBytes + 100) << ByteSender::End::Done;
    QTest::newRow("board fills mid-way: the rest later, from where it stopped")
        << six << QList<BlockAnswer>{{O::Sent, 2}, {O::DownloadFull, 0}, {O::Sent, 1}}
        << QList<qsizetype>{0, 2, 2, 3} << 6 << ByteSender::End::Done;
    QTest::newRow("breaks off mid-way: what went counts, nothing again")
        << six << QList<BlockAnswer>{{O::Sent, 2}, {O::NotSent, 1}} << QList<qsizetype>{0, 2} << 3
        << ByteSender::End::Failed;
    QTest::newRow("breaks off before any byte") << six << QList<BlockAnswer>{{O::NotSent, 0}} << QList<qsizetype>{0} << 0
                                                << ByteSender::End::Failed;
    QTest::newRow("close fails after part of a block")
        << six << QList<BlockAnswer>{{O::SentCloseFailed, 4}} << QList<qsizetype>{0} << 4 << ByteSender::End::Failed;
    QTest::newRow("more taken than offered is not believed")
        << six << QList<BlockAnswer>{{O::Sent, 100}} << QList<qsizetype>{0} << 6 << ByteSender::End::Done;
    QTest::newRow("nothing taken, though told sent: offered again")
        << six << QList<BlockAnswer>{{O::Sent, 0}} << QList<qsizetype>{0, 0} << 6 << ByteSender::End::Done;
}

void TestByteSender::blocks()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<BlockAnswer>, script);
    QFETCH(QList<qsizetype>, offeredFrom);
    QFETCH(int, sent);
    QFETCH(ByteSender::End, end);

    std::deque<BlockAnswer> answers(script.cbegin(), script.cend());
    QList<qsizetype> from;
    qsizetype bytesOffered = 0;
    bool byteByByte = false;
    ByteSender sender([&](std::uint8_t) {
        byteByByte = true;
        return answer(O::Sent);
    },
                      [&](const char *offered, qsizetype count) {
                          // Where the offer starts in the send, told by its bytes.
                          from << qsizetype(offered - bytes.constData());
                          bytesOffered = std::max(bytesOffered, count);
                          BlockAnswer a{O::Sent, -1};
                          if (!answers.empty()) {
                              a = answers.front();
                              answers.pop_front();
                          }
                          return PutBlockResult{a.outcome, a.taken < 0 ? count : a.taken, answer(a.outcome).reason};
                      });
    QList<QByteArray> reported;
    connect(&sender, &ByteSender::bytesSent, this, [&reported](const QByteArray &b) { reported << b; });
    QSignalSpy finished(&sender, &ByteSender::finished);
    sender.start(bytes);
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished[0][0].value<ByteSender::End>(), end);
    QVERIFY(!byteByByte);
    QCOMPARE(from, offeredFrom);
    QVERIFY(bytesOffered <= ByteSender::kMaxBlock);
    QCOMPARE(sender.sentCount(), sent);
    // Every byte the board took is reported once, in order; none it did not take.
    QCOMPARE(reported.join(), bytes.left(sent));
    for (const QByteArray &slice : std::as_const(reported))
        QVERIFY(slice.size() <= ByteSender::kMaxSliceBytes);
    if (end != ByteSender::End::Done)
        QCOMPARE(sender.stopReason(), answer(script.back().outcome).reason);
}

QTEST_GUILESS_MAIN(TestByteSender)
#include "test_byte_sender.moc"
