// What a pane's owner asks drawn in colour (a rule's match) and the rows from
// which the time column's spans count (a rule's mark): drawn over exactly the
// bytes asked, in the text and hex views, kept as the pane grows, gone with the
// text they covered.
#include "pane/clock_text.h"
#include "pane/terminal_pane.h"

#include <QDateTime>
#include <QImage>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include <chrono>
#include <memory>

using namespace std::chrono;

namespace {

// A colour no palette uses, so that each of its pixels is the highlight's.
const QColor kColour(0x12, 0xef, 0x34);

system_clock::time_point at(qint64 microsAfter)
{
    const QDateTime base(QDate(2026, 12, 14), QTime(9, 5, 7));
    return system_clock::time_point(milliseconds(base.toMSecsSinceEpoch()) + microseconds(microsAfter));
}

struct PaneFixture
{
    std::unique_ptr<TerminalPane> pane = std::make_unique<TerminalPane>();

    PaneFixture()
    {
        pane->resize(700, 300);
        pane->show();
        pane->resetText(QStringLiteral("RX > "));
    }

    // The offsets whose cell shows the colour down its middle.
    QList<qsizetype> painted(const QColor &colour) const
    {
        const QImage image = pane->viewport()->grab().toImage();
        QList<qsizetype> found;
        for (qsizetype o = 0; o < pane->characterCount(); ++o) {
            const QRect cell = pane->characterRect(o);
            const int x = cell.center().x();
            for (int y = cell.top() + 1; y < cell.bottom(); ++y) {
                if (image.rect().contains(x, y) && image.pixelColor(x, y) == colour) {
                    found << o;
                    break;
                }
            }
        }
        return found;
    }
};

QList<qsizetype> range(qsizetype from, qsizetype to)
{
    QList<qsizetype> offsets;
    for (qsizetype o = from; o < to; ++o)
        offsets << o;
    return offsets;
}

} // namespace

class TestPaneHighlights : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void coversExactlyTheRange_data();
    void coversExactlyTheRange();
    void followsTheText();
    void marksRestartTheSpans();
};

void TestPaneHighlights::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("TalvorenTest"));
    QCoreApplication::setApplicationName(QStringLiteral("test_pane_highlights"));
    QSettings().clear();
}

void TestPaneHighlights::coversExactlyTheRange_data()
{
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QString>("text"); // after "RX > "
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<QList<qsizetype>>("drawn"); // where line ends take no cell, they are left out

    QTest::newRow("text: a word in a row") << false << "boot: error 42 done" << 11 << 16 << range(11, 16);
    QTest::newRow("text: the first byte and the last") << false << "error" << 5 << 10 << range(5, 10);
    QTest::newRow("text: across a row's end")
        << false << "an err\r\nor here" << 8 << 15 << (range(8, 11) + range(13, 15));
    QTest::newRow("hex: a word in a row") << true << "boot: error 42 done" << 11 << 16 << range(11, 16);
    QTest::newRow("hex: across the 16-byte row") << true << "0123456789abcdefghij" << 17 << 23 << range(17, 23);
    QTest::newRow("hex: one byte") << true << "a\x01" "b" << 6 << 7 << range(6, 7);
}

void TestPaneHighlights::coversExactlyTheRange()
{
    QFETCH(bool, hex);
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(QList<qsizetype>, drawn);
    PaneFixture f;
    f.pane->setHexView(hex);
    f.pane->appendText(text, PaneDirection::Received);
    QVERIFY(f.painted(kColour).isEmpty());
    f.pane->highlight(start, end, kColour);
    QTRY_COMPARE(f.painted(kColour), drawn);
    if (hex) {
        // The gap between two highlighted bytes of a row is drawn; the one after the last is not.
        const QImage image = f.pane->viewport()->grab().toImage();
        const auto gapAfter = [&f, &image](qsizetype o) {
            const QRect cell = f.pane->characterRect(o);
            return image.pixelColor(cell.right() + cell.width() / 4 + 1, cell.center().y());
        };
        if (end - start > 1 && start % 16 != 15)
            QCOMPARE(gapAfter(start), kColour);
        QVERIFY(gapAfter(end - 1) != kColour);
    }
    QCOMPARE(f.pane->highlightAt(start), kColour);
    QVERIFY(!f.pane->highlightAt(end).isValid());
    QVERIFY(!f.pane->highlightAt(start - 1).isValid());
    // A selection shows over it.
    f.pane->setSelection(start, start + 1);
    QTRY_COMPARE(f.painted(kColour), drawn.mid(1));
}

void TestPaneHighlights::followsTheText()
{
    PaneFixture f;
    f.pane->appendText(QStringLiteral("kernel panic\r\n"), PaneDirection::Received);
    f.pane->highlight(12, 17, kColour);
    // The pane grows: the range stays on its bytes.
    f.pane->appendText(QString(5000, QLatin1Char('x')), PaneDirection::Received);
    QCOMPARE(f.pane->highlightAt(12), kColour);
    QCOMPARE(f.pane->highlightAt(16), kColour);
    QVERIFY(!f.pane->highlightAt(17).isValid());
    // Typed in front of it, it moves with its bytes.
    f.pane->setSelection(2, 2);
    f.pane->setFocus();
    QTest::keyClicks(f.pane.get(), QStringLiteral("ab"));
    QCOMPARE(f.pane->bytes(14, 19), QByteArray("panic"));
    QCOMPARE(f.pane->highlightAt(14), kColour);
    QVERIFY(!f.pane->highlightAt(12).isValid());
    QVERIFY(!f.pane->highlightAt(19).isValid());
    // Typed into it, the match is no more: the range goes.
    f.pane->setSelection(16, 16);
    QTest::keyClicks(f.pane.get(), QStringLiteral("z"));
    QVERIFY(!f.pane->highlightAt(14).isValid());
    // Cleared, nothing is left.
    f.pane->highlight(0, 3, kColour);
    f.pane->resetText(QStringLiteral("RX > "));
    QVERIFY(!f.pane->highlightAt(0).isValid());
    f.pane->appendText(QStringLiteral("again"), PaneDirection::Received);
    QVERIFY(f.painted(kColour).isEmpty());
}

void TestPaneHighlights::marksRestartTheSpans()
{
    PaneFixture f;
    f.pane->setTimeColumn(TimeColumn::SinceRowBefore);
    const QStringList rows{"U-Boot\r\n", "Starting kernel ...\r\n", "[ 0.1] init\r\n", "[ 2.0] eth0 up\r\n",
                           "buildroot login: "};
    const QList<qint64> seconds{0, 1, 2, 5, 9};
    QList<qsizetype> starts;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        starts << f.pane->characterCount();
        f.pane->appendText(rows[i], PaneDirection::Received, at(seconds[i] * 1000000));
    }
    const auto spans = [&f, &starts] {
        QStringList shown;
        for (const qsizetype s : starts)
            shown << f.pane->rowTime(s);
        return shown;
    };
    QCOMPARE(spans(), (QStringList{"+0.0000", "+1.0000", "+1.0000", "+3.0000", "+4.0000"}));
    // Marked at "Starting kernel" (the match may stand anywhere in its row).
    f.pane->markTimes(starts[1] + 9);
    QCOMPARE(spans(), (QStringList{"+0.0000", "+1.0000", "+1.0000", "+4.0000", "+8.0000"}));
    QList<bool> marked;
    for (const qsizetype s : starts)
        marked << f.pane->rowMarked(s);
    QCOMPARE(marked, (QList<bool>{false, true, false, false, false}));
    // A later mark restarts them again.
    f.pane->markTimes(starts[3]);
    QCOMPARE(spans(), (QStringList{"+0.0000", "+1.0000", "+1.0000", "+4.0000", "+4.0000"}));
    // The marked row shows its bar in the margin.
    const QImage image = f.pane->viewport()->grab().toImage();
    const int y = f.pane->characterRect(starts[1]).center().y();
    QCOMPARE(image.pixelColor(1, y), QColor(0x6a, 0x1b, 0x9a));
    QVERIFY(image.pixelColor(1, f.pane->characterRect(starts[2]).center().y()) != QColor(0x6a, 0x1b, 0x9a));
    // Cleared, the spans count from the row before again.
    f.pane->resetText(QString());
    f.pane->appendText(QStringLiteral("a\r\n"), PaneDirection::Received, at(0));
    f.pane->appendText(QStringLiteral("b\r\n"), PaneDirection::Received, at(2000000));
    QCOMPARE(f.pane->rowTime(3), QStringLiteral("+2.0000"));
    QVERIFY(!f.pane->rowMarked(0));
}

QTEST_MAIN(TestPaneHighlights)
#include "test_pane_highlights.moc"
