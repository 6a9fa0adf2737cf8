// What the send bar and the quick sends make of their input, without a window:
// the bytes of text with escapes and of hex, the line ends, the input that gives
// nothing.
#include "session/send_syntax.h"

#include <QTest>

using SendSyntax::LineEnd;
using SendSyntax::Mode;

// Declared so the data tables can carry these enums through addColumn and QFETCH.
Q_DECLARE_METATYPE(SendSyntax::Mode)
Q_DECLARE_METATYPE(SendSyntax::LineEnd)

class TestSendSyntax : public QObject
{
    Q_OBJECT

private slots:
    void inputGivesBytes_data();
    void inputGivesBytes();
    void unreadableInputGivesNothing_data();
    void unreadableInputGivesNothing();
};

// Each row gives an input, a mode and a line end, together with the exact bytes the parse must
// give.
void TestSendSyntax::inputGivesBytes_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<LineEnd>("lineEnd");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("plain text") << "AT" << Mode::Text << LineEnd::None << QByteArray("AT");
    // Reads as a, CR, LF, tab, backslash, NUL, z. The length of 7 is passed because the NUL would
    // end a char* constructor early.
    QTest::newRow("every escape") << "a\\r\\n\\t\\\\\\0z" << Mode::Text << LineEnd::None << QByteArray("a\r\n\t\\\0z", 7);
    // The literal is split because C++'s \x takes every hex digit after it; unsplit, "\x02data"
    // would run on into the letters.
    QTest::newRow("\\x both cases, at the ends") << "\\x02data\\xfF\\xA0" << Mode::Text << LineEnd::None
                                                  << QByteArray("\x02" "data\xff\xa0");
    // \x41 gives 'A', and the trailing '4' is plain text.
    QTest::newRow("\\x takes two digits only") << "\\x414" << Mode::Text << LineEnd::None << QByteArray("A4");
    QTest::newRow("Latin-1 characters are their bytes") << QString::fromUtf8("\u00e9\u00ff\u0080") << Mode::Text
                                                        << LineEnd::None << QByteArray("\xe9\xff\x80");
    QTest::newRow("a control character typed in goes as it is") << QStringLiteral("\x1b[0m") << Mode::Text
                                                                 << LineEnd::None << QByteArray("\x1b[0m");
    QTest::newRow("text, CR") << "AT" << Mode::Text << LineEnd::CR << QByteArray("AT\r");
    QTest::newRow("text, LF") << "AT" << Mode::Text << LineEnd::LF << QByteArray("AT\n");
    // The escaped CR comes before the CR LF line end, so three bytes end the output.
    QTest::newRow("text, CR LF after an escape") << "AT\\r" << Mode::Text << LineEnd::CRLF << QByteArray("AT\r\r\n");
    QTest::newRow("nothing but the line end") << "" << Mode::Text << LineEnd::CRLF << QByteArray("\r\n");
    QTest::newRow("nothing at all") << "" << Mode::Text << LineEnd::None << QByteArray();
    QTest::newRow("hex with spaces") << "0d 0a ff" << Mode::Hex << LineEnd::None << QByteArray("\r\n\xff");
    QTest::newRow("hex without spaces, upper case") << "0D0AFF" << Mode::Hex << LineEnd::None << QByteArray("\r\n\xff");
    QTest::newRow("hex, runs of pairs, tabs and edges") << "  AA55\t01 ff00  " << Mode::Hex << LineEnd::None
                                                         << QByteArray("\xaa\x55\x01\xff\x00", 5);
    // "00" gives a NUL followed by the LF, so the length is given explicitly.
    QTest::newRow("hex keeps escapes as digits would not") << "00" << Mode::Hex << LineEnd::LF << QByteArray("\0\n", 2);
    QTest::newRow("hex, CR LF") << "41 42" << Mode::Hex << LineEnd::CRLF << QByteArray("AB\r\n");
    // Spaces alone give no bytes and still count as a good parse.
    QTest::newRow("hex, only spaces") << "   " << Mode::Hex << LineEnd::None << QByteArray();
    QTest::newRow("a backslash in hex mode is no escape") << "5c" << Mode::Hex << LineEnd::None << QByteArray("\\");
}

void TestSendSyntax::inputGivesBytes()
{
    QFETCH(QString, input);
    QFETCH(Mode, mode);
    QFETCH(LineEnd, lineEnd);
    QFETCH(QByteArray, bytes);
    const SendSyntax::Parsed parsed = SendSyntax::parse(input, mode, lineEnd);
    // On failure the parse's own error is printed.
    QVERIFY2(parsed.ok(), qPrintable(parsed.error));
    QCOMPARE(parsed.bytes, bytes);
}

void TestSendSyntax::unreadableInputGivesNothing_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<Mode>("mode");
    // Only a substring is checked, so the wording around it can change.
    QTest::addColumn<QString>("why"); // a part of the reason given

    QTest::newRow("\\x with one digit") << "ab\\x4" << Mode::Text << "two hex digits";
    QTest::newRow("\\x with one digit, then text") << "\\x4g" << Mode::Text << "two hex digits";
    QTest::newRow("\\x at the end") << "ab\\x" << Mode::Text << "two hex digits";
    QTest::newRow("unknown escape") << "a\\q" << Mode::Text << "\\q";
    QTest::newRow("lone backslash at the end") << "abc\\" << Mode::Text << "lone \\";
    // Characters above 0xff are named by their code point in lower-case hex.
    QTest::newRow("character above 0xff") << QString::fromUtf8("a\u20acb") << Mode::Text << "U+20ac";
    // A character beyond the BMP is named by its whole code point, not by its UTF-16 halves.
    QTest::newRow("character beyond the BMP") << QString::fromUtf8("a\U0001F600") << Mode::Text << "U+1f600";
    QTest::newRow("odd hex digit") << "0d 0a f" << Mode::Hex << "odd number";
    QTest::newRow("odd hex run") << "0d0af" << Mode::Hex << "odd number";
    // The position is one-based. In "0d 0g", the g is at index 4, reported as 5. In the next row,
    // x is at index 1, reported as 2.
    QTest::newRow("not a hex digit") << "0d 0g" << Mode::Hex << "'g' at 5";
    QTest::newRow("a 0x prefix is no hex digit") << "0x0d" << Mode::Hex << "'x' at 2";
    QTest::newRow("text in hex mode") << "AT" << Mode::Hex << "'T'";
}

void TestSendSyntax::unreadableInputGivesNothing()
{
    QFETCH(QString, input);
    QFETCH(Mode, mode);
    QFETCH(QString, why);
    // Each unreadable input is tried with no line end and with CR LF. A line end must not turn a
    // failed parse into bytes, and no bytes may come back.
    for (const LineEnd end : {LineEnd::None, LineEnd::CRLF}) {
        const SendSyntax::Parsed parsed = SendSyntax::parse(input, mode, end);
        QVERIFY(!parsed.ok());
        QVERIFY2(parsed.error.contains(why), qPrintable(parsed.error));
        QVERIFY(parsed.bytes.isEmpty());
    }
}

// The parse needs no widgets, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestSendSyntax)
#include "test_send_syntax.moc"
