/*
 * Checks HexDump against the layout of hexdump -C. The dump cases compare HexDump::dump with a
 * fixed text where a case gives one, then with the hexdump tool's output for the same bytes when
 * the tool is on the path. Cases without fixed text rely on the tool alone and are skipped when it
 * is missing. The rowsAsShown cases check HexDump::rows, which lists every row with no star and no
 * closing offset, and check that rowsSize, hexColumn, characterColumn and shownCharacter agree
 * with that text.
 */
#include "pane/hex_dump.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

namespace {

// Bytes 0 to 255 in order, so one case reaches every value the character column must map.
QByteArray allBytes()
{
    QByteArray bytes;
    for (int b = 0; b < 256; ++b)
        bytes += char(b);
    return bytes;
}

} // namespace

class TestHexDump : public QObject
{
    Q_OBJECT

private slots:
    void dump_data();
    void dump();
    void rowsAsShown_data();
    void rowsAsShown();
};

void TestHexDump::dump_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("expected"); // empty: only what hexdump -C prints

    const QByteArray row0("0123456789abcdef");
    QTest::newRow("nothing") << QByteArray() << QByteArray();
    // The hex digits are padded as if the row were full, so the bar stays at column 60, where a
    // full row puts it.
    QTest::newRow("one byte keeps the character column in place")
        << QByteArray("A")
        << QByteArray("00000000  41                                                |A|\n"
                      "00000001\n");
    // Only bytes 0x20 to 0x7e print as themselves; 0x7f, 0xa0 and 0xff fall outside that range and
    // show as dots.
    QTest::newRow("controls, DEL, no-break space and 0xff show as dots")
        << QByteArray("\x00\x0d\x0a\x7f\xa0\xff~ ", 8)
        << QByteArray("00000000  00 0d 0a 7f a0 ff 7e 20                           |......~ |\n"
                      "00000008\n");
    // 18 bytes: the second row starts at offset 0x10, and the closing line gives the total, 0x12.
    QTest::newRow("a full row and the offset of the next")
        << row0 + "XY"
        << QByteArray("00000000  30 31 32 33 34 35 36 37  38 39 61 62 63 64 65 66  |0123456789abcdef|\n"
                      "00000010  58 59                                             |XY|\n"
                      "00000012\n");
    // Rows two and three equal row one, so they become a single star; the next differing row keeps
    // its true offset 0x30.
    QTest::newRow("repeated rows are one star")
        << row0 + row0 + row0 + "XY"
        << QByteArray("00000000  30 31 32 33 34 35 36 37  38 39 61 62 63 64 65 66  |0123456789abcdef|\n"
                      "*\n"
                      "00000030  58 59                                             |XY|\n"
                      "00000032\n");
    // After the star no row differs, so the dump ends with the total length 0x20.
    QTest::newRow("a repeat at the end leaves only the offset")
        << QByteArray(32, '\0')
        << QByteArray("00000000  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  |................|\n"
                      "*\n"
                      "00000020\n");
    QTest::newRow("offsets and digits in lower case")
        << QByteArray(160, 'x') + "\xab\xcd"
        << QByteArray("00000000  78 78 78 78 78 78 78 78  78 78 78 78 78 78 78 78  |xxxxxxxxxxxxxxxx|\n"
                      "*\n"
                      "000000a0  ab cd                                             |..|\n"
                      "000000a2\n");
    // Checked against hexdump -C itself where it is installed.
    QTest::newRow("every byte value") << allBytes() << QByteArray();
    QTest::newRow("runs of repeats with a change between")
        << QByteArray(40, 'a') + QByteArray(16, 'b') + QByteArray(48, 'a') + QByteArray(5, '\x7f') << QByteArray();
    QTest::newRow("a short row like the full one before it") << row0 + row0.left(8) << QByteArray();
    // 70003 bytes, so the offsets need more than four hex digits.
    QTest::newRow("past 0xffff") << QByteArray(70000, '\x01') + "end" << QByteArray();
}

void TestHexDump::dump()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, expected);
    const QByteArray got = HexDump::dump(bytes);
    // An empty expected text means the tool decides, except for empty input, where the empty
    // result itself is checked.
    if (!expected.isEmpty() || bytes.isEmpty())
        QCOMPARE(got, expected);

    const QString hexdump = QStandardPaths::findExecutable(QStringLiteral("hexdump"));
    if (hexdump.isEmpty()) {
        // Only cases that depend on the tool are skipped; cases with fixed text have already been
        // compared.
        if (expected.isEmpty() && !bytes.isEmpty())
            QSKIP("hexdump (bsdextrautils) is not installed");
        return;
    }
    QProcess tool;
    tool.start(hexdump, {QStringLiteral("-C")});
    QVERIFY(tool.waitForStarted());
    tool.write(bytes);
    // Closing stdin gives hexdump end of input, so it prints and exits.
    tool.closeWriteChannel();
    QVERIFY(tool.waitForFinished());
    QCOMPARE(got, tool.readAllStandardOutput());
}

void TestHexDump::rowsAsShown_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("nothing") << QByteArray() << QByteArray();
    // 0x7f shows as a dot in the character column.
    QTest::newRow("a short row") << QByteArray("\x7f" "A", 2)
                                 << QByteArray("00000000  7f 41                                             |.A|\n");
    // The view shows every row: nothing is starred away under the reader or the caret.
    QTest::newRow("repeated rows all shown")
        << QByteArray(33, 'z')
        << QByteArray("00000000  7a 7a 7a 7a 7a 7a 7a 7a  7a 7a 7a 7a 7a 7a 7a 7a  |zzzzzzzzzzzzzzzz|\n"
                      "00000010  7a 7a 7a 7a 7a 7a 7a 7a  7a 7a 7a 7a 7a 7a 7a 7a  |zzzzzzzzzzzzzzzz|\n"
                      "00000020  7a                                                |z|\n");
}

void TestHexDump::rowsAsShown()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, expected);
    QCOMPARE(HexDump::rows(bytes), expected);
    // What the hex view and screen readers place by: the rows' size, and each
    // byte's digits and character where the row has them.
    QCOMPARE(HexDump::rowsSize(bytes.size()), expected.size());
    // Only the first row is checked, since hexColumn and characterColumn take a position within a
    // row; with empty input the loop does not run.
    for (qsizetype i = 0; i < std::min<qsizetype>(bytes.size(), HexDump::BytesPerRow); ++i) {
        // toHex gives lower-case digits, like the dump.
        QCOMPARE(expected.mid(HexDump::hexColumn(i), 2), bytes.mid(i, 1).toHex());
        QCOMPARE(expected.at(HexDump::characterColumn(i)), HexDump::shownCharacter(uchar(bytes[i])));
    }
}

QTEST_GUILESS_MAIN(TestHexDump)
#include "test_hex_dump.moc"
