#include "pane/hex_dump.h"

#include <QTest>

class TestHexDump : public QObject
{
    Q_OBJECT

private slots:
    void dump_data();
    void dump();
};

void TestHexDump::dump_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("nothing") << QByteArray() << QByteArray();
    QTest::newRow("one byte keeps the character column in place")
        << QByteArray("A")
        << QByteArray("00000000  41                                                |A|\n");
    QTest::newRow("controls, no-break space and 0xff show as dots")
        << QByteArray("\x00\x0d\x0a\xa0\xff~ ", 7)
        << QByteArray("00000000  00 0d 0a a0 ff 7e 20                              |.....~ |\n");
    QTest::newRow("a full row and the offset of the next")
        << QByteArray("0123456789abcdefXY")
        << QByteArray("00000000  30 31 32 33 34 35 36 37  38 39 61 62 63 64 65 66  |0123456789abcdef|\n"
                      "00000010  58 59                                             |XY|\n");
}

void TestHexDump::dump()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, expected);
    QCOMPARE(HexDump::dump(bytes), expected);
    // What the hex view and screen readers place by: the dump's size, and each
    // byte's digits and character where the row has them.
    QCOMPARE(HexDump::dumpSize(bytes.size()), expected.size());
    for (qsizetype i = 0; i < std::min<qsizetype>(bytes.size(), HexDump::BytesPerRow); ++i) {
        QCOMPARE(expected.mid(HexDump::hexColumn(i), 2), bytes.mid(i, 1).toHex());
        QCOMPARE(expected.at(HexDump::characterColumn(i)), HexDump::shownCharacter(uchar(bytes[i])));
    }
}

QTEST_GUILESS_MAIN(TestHexDump)
#include "test_hex_dump.moc"
