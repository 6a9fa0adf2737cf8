// A pane fed as a fast board feeds it: the stream arrives in blocks of any size,
// a byte at a time or thousands at once. Whatever the blocks, the pane holds the
// same bytes, and find, the hex view and screen readers see exactly them.
#include "pane/hex_dump.h"
#include "pane/terminal_pane.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// A board's output: printed rows ended by CR LF, a control byte and a high one in each.
QString boardText(int n)
{
    QString text(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i) {
        const int column = i % 42;
        text[i] = column == 40 ? u'\r' : column == 41 ? u'\n' : column == 7 ? QChar(0x1b) : column == 9 ? QChar(0xff)
                                                                                 : QChar(char16_t(0x41 + column % 26));
    }
    return text;
}

} // namespace

class TestPaneBlocks : public QObject
{
    Q_OBJECT

private slots:
    void blocksStayExact_data();
    void blocksStayExact();
};

void TestPaneBlocks::blocksStayExact_data()
{
    QTest::addColumn<int>("block");
    QTest::newRow("a byte at a time") << 1;
    QTest::newRow("blocks of 255") << 255;
    QTest::newRow("blocks of 4096") << 4096;
    QTest::newRow("one block") << 100'000;
}

void TestPaneBlocks::blocksStayExact()
{
    QFETCH(int, block);

    // A needle that several block sizes cut in two.
    QString stream = boardText(20'000);
    const int needleAt = 4094;
    const QString needle = QStringLiteral("NEEDLE");
    stream.replace(needleAt, needle.size(), needle);

    auto pane = std::make_unique<TerminalPane>();
    pane->resize(400, 300);
    pane->show();
    pane->resetText(QStringLiteral("RX > "));
    for (qsizetype at = 0; at < stream.size(); at += block)
        pane->appendText(stream.mid(at, block), PaneDirection::Received);

    const QString all = QStringLiteral("RX > ") + stream;
    QCOMPARE(pane->text(), all);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(pane.get());
    QVERIFY(iface && iface->textInterface());
    QCOMPARE(iface->textInterface()->characterCount(), all.size());
    QCOMPARE(iface->textInterface()->text(5, int(all.size())), pane->shownText(5, all.size()));
    QCOMPARE(iface->textInterface()->text(5 + needleAt, 5 + needleAt + 6), QStringLiteral("NEEDLE"));
    QCOMPARE(pane->caretPosition(), all.size());

    QSignalSpy finished(pane.get(), &TerminalPane::findFinished);
    pane->find(needle);
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(pane->matchStart(), 5 + needleAt);

    // The hex view's row around the needle is the bytes that came.
    pane->setHexView(true);
    const qsizetype row = (5 + needleAt) / HexDump::BytesPerRow;
    const qsizetype rowStart = row * HexDump::BytesPerRow;
    QCOMPARE(pane->hexText(row, row + 1),
             QString::fromLatin1(HexDump::row(rowStart, all.mid(rowStart, HexDump::BytesPerRow).toLatin1())) + u'\n');
}

QTEST_MAIN(TestPaneBlocks)
#include "test_pane_blocks.moc"
