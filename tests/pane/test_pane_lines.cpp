// The rows of a pane's text, without a widget: where wrap and line ends break
// them, for text that arrives in one piece or in several.
#include "pane/pane_lines.h"

#include <QTest>

namespace {

// Every code the same width (line ends none, as a pane draws them by default);
// a fraction, so that sums round as real glyph widths do.
constexpr qreal kWidth = 7.1;

PaneLines::Widths evenWidths()
{
    PaneLines::Widths widths{};
    widths.fill(kWidth);
    widths['\r'] = widths['\n'] = 0;
    return widths;
}

// A row as text, the line end that ends it in brackets: "ab[\r\n]".
QString rowText(const PaneLines &lines, qsizetype r)
{
    const PaneLines::Row row = lines.row(r);
    const QByteArray &bytes = lines.line(row.line);
    QString text = QString::fromLatin1(bytes.mid(row.from, row.textTo - row.from));
    if (row.to > row.textTo)
        text += u'[' + QString::fromLatin1(bytes.mid(row.textTo, row.to - row.textTo)) + u']';
    return text;
}

} // namespace

class TestPaneLines : public QObject
{
    Q_OBJECT

private slots:
    void rows_data();
    void rows();
};

void TestPaneLines::rows_data()
{
    QTest::addColumn<QStringList>("appends"); // the text, as it arrives
    QTest::addColumn<int>("columns");         // wrap width in characters; 0 for no wrap
    QTest::addColumn<QStringList>("rows");

    QTest::newRow("fits the width exactly") << QStringList{"aaaaaa"} << 3 << QStringList{"aaa", "aaa"};
    QTest::newRow("one more than fits") << QStringList{"aaaaaaa"} << 3 << QStringList{"aaa", "aaa", "a"};
    QTest::newRow("wraps after a space") << QStringList{"ab cd ef"} << 4 << QStringList{"ab ", "cd ", "ef"};
    QTest::newRow("a space hangs past the edge") << QStringList{"ab cd ef"} << 5 << QStringList{"ab cd ", "ef"};
    QTest::newRow("LF") << QStringList{"one\ntwo"} << 0 << QStringList{"one[\n]", "two"};
    QTest::newRow("CR") << QStringList{"one\rtwo"} << 0 << QStringList{"one[\r]", "two"};
    QTest::newRow("CR LF is one break") << QStringList{"one\r\ntwo"} << 0 << QStringList{"one[\r\n]", "two"};
    QTest::newRow("CR LF split over two appends") << QStringList{"one\r", "\ntwo"} << 0 << QStringList{"one[\r\n]", "two"};
    QTest::newRow("CR LF split, LF alone") << QStringList{"one\r", "\n"} << 0 << QStringList{"one[\r\n]", ""};
    QTest::newRow("CR at the end of the text") << QStringList{"one\r"} << 0 << QStringList{"one[\r]", ""};
    QTest::newRow("LF CR is two breaks") << QStringList{"a\n\rb"} << 0 << QStringList{"a[\n]", "[\r]", "b"};
    QTest::newRow("CR CR LF") << QStringList{"a\r\r\nb"} << 0 << QStringList{"a[\r]", "[\r\n]", "b"};
    QTest::newRow("mixed, byte by byte") << QStringList{"a", "\r", "\n", "b", "\n", "c", "\r", "d"} << 0
                                         << QStringList{"a[\r\n]", "b[\n]", "c[\r]", "d"};
    QTest::newRow("line end hangs past the edge") << QStringList{"abc\r\nd"} << 3 << QStringList{"abc[\r\n]", "d"};
    QTest::newRow("wrap inside a line, then its end") << QStringList{"abcdef\r\ng"} << 4
                                                       << QStringList{"abcd", "ef[\r\n]", "g"};
    QTest::newRow("printed lines arriving in pieces") << QStringList{"line one\r", "\nline", " two\r\n"} << 0
                                                       << QStringList{"line one[\r\n]", "line two[\r\n]", ""};
}

void TestPaneLines::rows()
{
    QFETCH(QStringList, appends);
    QFETCH(int, columns);
    QFETCH(QStringList, rows);

    PaneLines lines;
    lines.setWidths(evenWidths());
    lines.setWrapWidth(columns * kWidth);
    QByteArray all;
    for (const QString &piece : std::as_const(appends)) {
        lines.replace(lines.size(), lines.size(), {piece.toLatin1()});
        all += piece.toLatin1();
    }

    QStringList got;
    for (qsizetype r = 0; r < lines.rowCount(); ++r)
        got << rowText(lines, r);
    QCOMPARE(got, rows);
    // The bytes stay as they came: line ends are characters, not breaks of the text.
    QCOMPARE(lines.lineCount(), 1);
    QCOMPARE(lines.bytes(0, lines.size()), all);
    // The same rows when the whole text is wrapped afresh.
    PaneLines whole;
    whole.setWidths(evenWidths());
    whole.replace(0, 0, {all});
    whole.setWrapWidth(columns * kWidth);
    QCOMPARE(whole.rowCount(), lines.rowCount());
}

QTEST_GUILESS_MAIN(TestPaneLines)
#include "test_pane_lines.moc"
