// What a rule finds in the received bytes, without a window: text, hex and
// regular expression patterns, the stream cut into blocks anywhere, rules that
// fire once, and the bounded tail a matcher keeps.
#include "session/rule_matcher.h"

#include <QTest>

#include <algorithm>

using Kind = RulePattern::Kind;
using Repeat = RuleMatcher::Repeat;

Q_DECLARE_METATYPE(RulePattern::Kind)
Q_DECLARE_METATYPE(RuleMatcher::Repeat)

namespace {

constexpr qsizetype kWindow = RuleMatcher::kRegexWindow;

// "start-end start-end", so that a failure shows both sides readably.
QString describe(const QList<RuleMatch> &matches)
{
    // Ends are one past the last byte, so "OK" found at bytes 2 and 3 reads "2-4". An empty list
    // gives an empty string, which is how the tables write "no match".
    QStringList parts;
    for (const RuleMatch &m : matches)
        parts << QStringLiteral("%1-%2").arg(m.start).arg(m.end);
    return parts.join(u' ');
}

// Byte-by-byte splits of long streams would print every offset, so more than 8 cuts show only
// their count; cuts {3, 5} read "cut at [3 5]".
QString describeCuts(const QList<qsizetype> &cuts)
{
    if (cuts.size() > 8)
        return QStringLiteral("%1 cuts").arg(cuts.size());
    QStringList parts;
    for (const qsizetype cut : cuts)
        parts << QString::number(cut);
    return QStringLiteral("cut at [%1]").arg(parts.join(u' '));
}

// A failed build only logs its reason and hands back the pattern as built, which for a failure is
// null. A matcher on a null pattern reports nothing (unreadablePatternsSayWhy checks this), so a
// bad pattern shows up as a failed comparison in the test rather than here.
RulePattern built(Kind kind, const QString &source)
{
    const RulePattern::Built b = RulePattern::build(kind, source);
    if (!b.ok())
        qWarning("pattern %s: %s", qPrintable(source), qPrintable(b.error));
    return b.pattern;
}

// How a block reaches an expression: as text of the matcher's own making, or
// in text shared by all the expressions of a stream, which reaches back further.
enum class Text { Own, Shared };

// Feeds `stream` in the blocks between `cuts`, re-arming where `rearms` say
// (each of them a cut too).
QString run(const RulePattern &pattern, Repeat repeat, const QByteArray &stream, QList<qsizetype> cuts,
            const QList<qsizetype> &rearms, Text text = Text::Own)
{
    // Re-arm offsets become cuts too, so each re-arm falls on a block edge. 0 and the stream's
    // size bound the blocks. Sorting and dropping duplicates keeps any block from being empty. For
    // example, cuts {4} and rearms {3} on 8 bytes give {0, 3, 4, 8}, so the blocks fed are [0,3),
    // [3,4) and [4,8).
    cuts += rearms;
    cuts << 0 << stream.size();
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    RuleMatcher matcher(pattern, repeat);
    QList<RuleMatch> found;
    for (qsizetype i = 0; i + 1 < cuts.size(); ++i) {
        // A re-arm takes effect before the block that starts at its offset is fed. It therefore
        // sits between the bytes before and after that offset, wherever the other cuts fall.
        if (rearms.contains(cuts[i]))
            matcher.rearm();
        // Rebuilt for each block. It starts 7 bytes before what the matcher still keeps, clamped
        // at 0, and runs to the block's end, so it reaches back further than the matcher's own
        // text. Each byte becomes one Latin-1 character, so an offset in the text plus
        // shared.start is the stream offset. A keptStart of 100 gives a start of 93, and a
        // keptStart of 3 gives 0.
        RuleText shared;
        shared.start = std::max<qsizetype>(0, matcher.keptStart() - 7);
        shared.text = QString::fromLatin1(stream.sliced(shared.start, cuts[i + 1] - shared.start));
        // Each block carries its offset in the whole stream, so matches come back in stream
        // offsets and can be appended in the order found. The shared text is passed only in Shared
        // mode; otherwise the matcher builds its own.
        found += matcher.feed(QByteArrayView(stream).sliced(cuts[i], cuts[i + 1] - cuts[i]), cuts[i],
                              text == Text::Shared ? &shared : nullptr);
    }
    return describe(found);
}

// The matches of the stream fed at once, cut in two at every byte, in three
// (short streams), and byte by byte, each compared with `expected`; the first
// difference, or nothing.
QString differenceOverSplits(const RulePattern &pattern, Repeat repeat, const QByteArray &stream,
                             const QString &expected, const QList<qsizetype> &rearms = {})
{
    // The split list begins with the empty list, which feeds the whole stream at once, and then
    // adds each single cut.
    const qsizetype n = stream.size();
    QList<QList<qsizetype>> splits{{}};
    for (qsizetype a = 1; a < n; ++a)
        splits.append(QList<qsizetype>{a});
    // Pairs of cuts grow with the square of the length (63 bytes of cuts already give 1953 pairs),
    // so only streams of at most 64 bytes get them.
    if (n <= 64) {
        for (qsizetype a = 1; a < n; ++a)
            for (qsizetype b = a + 1; b < n; ++b)
                splits.append(QList<qsizetype>{a, b});
    }
    QList<qsizetype> everyByte;
    for (qsizetype a = 1; a < n; ++a)
        everyByte << a;
    splits.append(everyByte);

    // Every split is run both with the matcher's own text and with shared text. The first
    // disagreement is returned with its cuts, so a failure names the split that broke.
    for (const Text text : {Text::Own, Text::Shared}) {
        for (const QList<qsizetype> &cuts : std::as_const(splits)) {
            const QString got = run(pattern, repeat, stream, cuts, rearms, text);
            if (got != expected)
                return QStringLiteral("%1%2: got \"%3\", expected \"%4\"")
                    .arg(describeCuts(cuts), text == Text::Shared ? QStringLiteral(" (shared text)") : QString(), got,
                         expected);
        }
    }
    // An empty string means that every split in both modes agreed; callers check isEmpty.
    return QString();
}

} // namespace

// QTest runs these slots in the order declared, and each _data slot fills the table of the test
// with the same name.
class TestRuleMatcher : public QObject
{
    Q_OBJECT

private slots:
    void matchesWhateverTheSplit_data();
    void matchesWhateverTheSplit();
    void onceReportsTheFirstUntilRearmed_data();
    void onceReportsTheFirstUntilRearmed();
    void blocksThatDoNotFollowOnStartAfresh_data();
    void blocksThatDoNotFollowOnStartAfresh();
    void rearmedBeforeANewConnection();
    void regexWindow_data();
    void regexWindow();
    void keptTailStaysBounded_data();
    void keptTailStaysBounded();
    void unreadablePatternsSayWhy_data();
    void unreadablePatternsSayWhy();
};

void TestRuleMatcher::matchesWhateverTheSplit_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QString>("expected");

    QTest::newRow("text") << Kind::Text << "OK" << QByteArray("xxOKyyOK") << "2-4 6-8";
    // Matches do not overlap: after 0-3, the search resumes at 3, where only two bytes remain.
    QTest::newRow("text overlapping itself, odd") << Kind::Text << "aaa" << QByteArray("aaaaa") << "0-3";
    QTest::newRow("text overlapping itself, twice") << Kind::Text << "aaa" << QByteArray("aaaaaaa") << "0-3 3-6";
    QTest::newRow("text repeating halves") << Kind::Text << "abab" << QByteArray("abababab") << "0-4 4-8";
    // The first 'a' starts a match that fails at the third byte, and the matcher must still find
    // the match that begins one byte later.
    QTest::newRow("text after a false start") << Kind::Text << "aab" << QByteArray("aaab") << "1-4";
    QTest::newRow("text escapes") << Kind::Text << "\\r\\n" << QByteArray("a\r\nb\r\n") << "1-3 4-6";
    // The stream is built with an explicit length of 5, because a NUL byte would end a C string
    // early.
    QTest::newRow("text NUL and \\xff") << Kind::Text << "\\0\\xff" << QByteArray("\0\xff\xff\0\xff", 5) << "0-2 3-5";
    // The pattern's U+00E9 must match the single byte 0xe9 at offset 9, and not the two-byte UTF-8
    // form at offsets 3 and 4.
    QTest::newRow("text Latin-1 character is its byte, not UTF-8")
        << Kind::Text << QString::fromUtf8("\u00e9") << QByteArray("caf\xc3\xa9 caf\xe9") << "9-10";
    QTest::newRow("text backslash") << Kind::Text << "\\\\" << QByteArray("a\\b") << "1-2";
    QTest::newRow("text absent") << Kind::Text << "OK" << QByteArray("O K oK ko") << "";
    QTest::newRow("text longer than the stream") << Kind::Text << "ABCDEFGH" << QByteArray("ABCDEFG") << "";

    QTest::newRow("hex") << Kind::Hex << "0d 0a" << QByteArray("a\r\nb\r\n") << "1-3 4-6";
    QTest::newRow("hex ff ff in five") << Kind::Hex << "ffff" << QByteArray("\xff\xff\xff\xff\xff") << "0-2 2-4";
    QTest::newRow("hex overlapping itself") << Kind::Hex << "aa 55 aa" << QByteArray("\xaa\x55\xaa\x55\xaa") << "0-3";

    // A run of digits is reported only once a non-digit shows where it ends, whatever block that
    // byte arrives in.
    QTest::newRow("regex digits wait for the end of the number")
        << Kind::RegularExpression << "\\d+" << QByteArray("t=12;u=345;") << "2-4 7-10";
    QTest::newRow("regex a number the next bytes could lengthen is not reported yet")
        << Kind::RegularExpression << "\\d+" << QByteArray("ab12") << "";
    // "ERROR" takes 0-5. At 5, "ERR" is followed by 'X', which rules out "OR", so 5-8 is reported.
    QTest::newRow("regex optional tail") << Kind::RegularExpression << "ERR(OR)?" << QByteArray("ERRORERRX") << "0-5 5-8";
    // Alternatives are tried in order, not longest first: "a|ab" stops after the 'a', and "ab|a"
    // at offset 0 of "aab" falls back to 'a' because the next byte is not 'b'.
    QTest::newRow("regex first alternative wins, short") << Kind::RegularExpression << "a|ab" << QByteArray("abab")
                                                         << "0-1 2-3";
    QTest::newRow("regex first alternative wins, long") << Kind::RegularExpression << "ab|a" << QByteArray("aab")
                                                        << "0-1 1-3";
    // ^ and $ work at line starts and ends. A block that begins mid-line must not make its first
    // byte look like a line start.
    QTest::newRow("regex ^ at line starts") << Kind::RegularExpression << "^\\w+" << QByteArray("ab\ncd\n") << "0-2 3-5";
    QTest::newRow("regex ^ not where a block starts") << Kind::RegularExpression << "^b" << QByteArray("ab\nb\n")
                                                      << "3-4";
    // The "OK" at 7-9 is skipped because 'x', not a newline, follows it.
    QTest::newRow("regex $ before a newline") << Kind::RegularExpression << "OK$" << QByteArray("OK\nxOK\nOKx\n")
                                              << "0-2 4-6";
    // The "cat" inside "concat" has no word boundary before it, so only 7-10 counts.
    QTest::newRow("regex word boundaries") << Kind::RegularExpression << "\\bcat\\b" << QByteArray("concat cat.")
                                           << "7-10";
    // Only digits behind "id=" count: 3-5, and 10-11 because "xid=" also ends in "id=". In the
    // next row the newline sits at offset 600, so the matches are the "ab" that follows it, "cd"
    // after a space and after '.', and "ef" after 'x'. The second "ab" and the last "ef" are not
    // matches.
    QTest::newRow("regex lookbehind") << Kind::RegularExpression << "(?<=id=)\\d+" << QByteArray("id=42;xid=7;")
                                      << "3-5 10-11";
    // Far from the stream's start, where a matcher keeps only part of what went before.
    QTest::newRow("regex ^, \\b and a lookbehind after 600 bytes")
        << Kind::RegularExpression << "^ab|\\bcd|(?<=x)ef" << (QByteArray(600, '.') + "\nab ab cd.cd xef ef")
        << "601-603 607-609 610-612 614-616";
    // The lookbehind must see the 'a' that the previous match has just used.
    QTest::newRow("regex lookbehind right after a match") << Kind::RegularExpression << "a|(?<=a)bc"
                                                          << QByteArray("abc") << "0-1 1-3";
    QTest::newRow("regex Latin-1 character is its byte, not UTF-8")
        << Kind::RegularExpression << QString::fromUtf8("\u00e9") << QByteArray("caf\xc3\xa9 caf\xe9") << "9-10";
    // "a\xc3\xa9b" has two bytes between 'a' and 'b', so it fails. "a\xe9b" starts at 5 and has
    // one byte between.
    QTest::newRow("regex . is one byte") << Kind::RegularExpression << "a.b" << QByteArray("a\xc3\xa9" "b a\xe9" "b")
                                         << "5-8";
    QTest::newRow("regex \\xff run") << Kind::RegularExpression << "\\xff+" << QByteArray("a\xff\xff b\xff.")
                                     << "1-3 5-6";
    QTest::newRow("regex case by inline option") << Kind::RegularExpression << "(?i)ok" << QByteArray("OK ok Ok")
                                                 << "0-2 3-5 6-8";
    QTest::newRow("regex lazy") << Kind::RegularExpression << "<.*?>" << QByteArray("<a><b>") << "0-3 3-6";
    // The trailing newline, which . does not match, lets the greedy match be settled within the
    // stream instead of waiting for a later '>'.
    QTest::newRow("regex greedy") << Kind::RegularExpression << "<.*>" << QByteArray("<a><b>\n") << "0-6";
    QTest::newRow("regex overlapping itself") << Kind::RegularExpression << "aaa" << QByteArray("aaaaa") << "0-3";
    // A match that covers no bytes is never reported. The pattern still builds, because it cannot
    // match only at the empty text.
    QTest::newRow("regex matching only empty reports nothing") << Kind::RegularExpression << "(?=a)"
                                                               << QByteArray("aab") << "";
}

void TestRuleMatcher::matchesWhateverTheSplit()
{
    QFETCH(Kind, kind);
    QFETCH(QString, pattern);
    QFETCH(QByteArray, stream);
    QFETCH(QString, expected);
    const RulePattern::Built b = RulePattern::build(kind, pattern);
    QVERIFY2(b.ok(), qPrintable(b.error));
    const QString difference = differenceOverSplits(b.pattern, Repeat::Every, stream, expected);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestRuleMatcher::onceReportsTheFirstUntilRearmed_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QList<qsizetype>>("rearms");
    QTest::addColumn<QString>("expected");

    const QByteArray oks("OKxOKxOK");
    // The stream holds "OK" at 0-2, 3-5 and 6-8.
    QTest::newRow("text, never re-armed") << Kind::Text << "OK" << oks << QList<qsizetype>{} << "0-2";
    QTest::newRow("text, re-armed before the next") << Kind::Text << "OK" << oks << QList<qsizetype>{3} << "0-2 3-5";
    // A match counts after a re-arm when it ends past the re-arm's offset. Re-arming at 4 still
    // yields 3-5, but re-arming at 5, where that match ends, skips on to 6-8.
    QTest::newRow("text, re-armed inside the next") << Kind::Text << "OK" << oks << QList<qsizetype>{4} << "0-2 3-5";
    QTest::newRow("text, re-armed right after the next") << Kind::Text << "OK" << oks << QList<qsizetype>{5}
                                                         << "0-2 6-8";
    QTest::newRow("text, re-armed twice") << Kind::Text << "OK" << oks << QList<qsizetype>{3, 6} << "0-2 3-5 6-8";
    QTest::newRow("hex, never re-armed") << Kind::Hex << "0d0a" << QByteArray("\r\n\r\n") << QList<qsizetype>{}
                                         << "0-2";
    // The regex rows follow the same rule: "22" ends at 4, so a re-arm at 3 reports it and a
    // re-arm at 4 does not, even though the space that settles it comes at offset 4 either way.
    QTest::newRow("regex, re-armed inside a number") << Kind::RegularExpression << "\\d+" << QByteArray("1 22 333 ")
                                                     << QList<qsizetype>{3} << "0-1 2-4";
    QTest::newRow("regex, re-armed where a number ends") << Kind::RegularExpression << "\\d+"
                                                         << QByteArray("1 22 333 ") << QList<qsizetype>{4} << "0-1 5-8";
}

void TestRuleMatcher::onceReportsTheFirstUntilRearmed()
{
    QFETCH(Kind, kind);
    QFETCH(QString, pattern);
    QFETCH(QByteArray, stream);
    QFETCH(QList<qsizetype>, rearms);
    QFETCH(QString, expected);
    const RulePattern::Built b = RulePattern::build(kind, pattern);
    QVERIFY2(b.ok(), qPrintable(b.error));
    const QString difference = differenceOverSplits(b.pattern, Repeat::Once, stream, expected, rearms);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestRuleMatcher::blocksThatDoNotFollowOnStartAfresh_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QList<qint64>>("offsets");
    QTest::addColumn<QList<QByteArray>>("blocks");
    QTest::addColumn<QString>("expected");

    // The block at 5 does not follow the one that ended at 2, so the 'O' and 'K' are never joined.
    // Only the block at 7 holds a whole match.
    QTest::newRow("text over lost bytes") << Kind::Text << "OK" << QList<qint64>{0, 5, 7}
                                          << QList<QByteArray>{"xO", "Kx", "OK"} << "7-9";
    // The second block starts again at 0, so the pending 'O' is dropped and "K OK" matches only at
    // its own 2-4.
    QTest::newRow("text, a new connection from 0") << Kind::Text << "OK" << QList<qint64>{0, 0}
                                                   << QList<QByteArray>{"abO", "K OK"} << "2-4";
    QTest::newRow("regex, an undecided number is dropped") << Kind::RegularExpression << "\\d+" << QList<qint64>{0, 10}
                                                           << QList<QByteArray>{"a12", "3;"} << "10-11";
    // 1000 plus 3 bytes is 1003, so these blocks follow on. The digits join into 1001-1004,
    // measured from the first block's offset.
    QTest::newRow("regex, offsets of the first block kept") << Kind::RegularExpression << "\\d+"
                                                            << QList<qint64>{1000, 1003}
                                                            << QList<QByteArray>{"a12", "3;"} << "1001-1004";
}

void TestRuleMatcher::blocksThatDoNotFollowOnStartAfresh()
{
    QFETCH(Kind, kind);
    QFETCH(QString, pattern);
    QFETCH(QList<qint64>, offsets);
    QFETCH(QList<QByteArray>, blocks);
    QFETCH(QString, expected);
    RuleMatcher matcher(built(kind, pattern));
    QList<RuleMatch> found;
    for (qsizetype i = 0; i < blocks.size(); ++i)
        found += matcher.feed(blocks[i], offsets[i]);
    QCOMPARE(describe(found), expected);
}

void TestRuleMatcher::rearmedBeforeANewConnection()
{
    // Re-armed late in one connection, the next one's early matches still count.
    RuleMatcher matcher(built(Kind::Text, QStringLiteral("OK")), Repeat::Once);
    // The first block's single match disarms the matcher.
    QCOMPARE(describe(matcher.feed("xxxxxOKxxx", 0)), QStringLiteral("5-7"));
    QVERIFY(!matcher.isArmed());
    matcher.rearm();
    QVERIFY(matcher.isArmed());
    // Fed at offset 0 again after the re-arm, the "OK" counts, because the re-armed state carries
    // into the new start.
    QCOMPARE(describe(matcher.feed("OK", 0)), QStringLiteral("0-2"));
    QVERIFY(!matcher.isArmed());
}

void TestRuleMatcher::regexWindow_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QString>("atOnce");
    QTest::addColumn<QString>("byteByByte");

    // The digits fill offsets 1 up to 1 + kWindow. The 'x' and ';' around them bound the number,
    // so it is settled within the stream.
    const QByteArray longest = 'x' + QByteArray(kWindow, '7') + ';';
    QTest::newRow("a number as long as the window, whatever the split")
        << "\\d+" << longest << QStringLiteral("1-%1").arg(1 + kWindow) << QStringLiteral("1-%1").arg(1 + kWindow);
    // Documented: undecided for longer than the window, its first digit is given up.
    const QByteArray tooLong = 'x' + QByteArray(kWindow + 1, '7') + ';';
    QTest::newRow("a number one longer than the window")
        << "\\d+" << tooLong << QStringLiteral("1-%1").arg(2 + kWindow) << QStringLiteral("2-%1").arg(2 + kWindow);
    // An attempt given up leaves the bytes after it to be searched at once, not
    // when more bytes come: here none do.
    const QByteArray givenUp = 'a' + QByteArray(5000, 'x') + 'b' + QByteArray(10, 'x');
    // 'a' at 0 opens an attempt that never ends, and 'b' sits at offset 5001.
    QTest::newRow("a short match after a long undecided attempt") << "a[^;]*z|b" << givenUp << "5001-5002"
                                                                  << "5001-5002";
}

void TestRuleMatcher::regexWindow()
{
    QFETCH(QString, pattern);
    QFETCH(QByteArray, stream);
    QFETCH(QString, atOnce);
    QFETCH(QString, byteByByte);
    const RulePattern p = built(Kind::RegularExpression, pattern);
    QCOMPARE(run(p, Repeat::Every, stream, {}, {}), atOnce);
    QList<qsizetype> everyByte;
    for (qsizetype a = 1; a < stream.size(); ++a)
        everyByte << a;
    // Fed one byte at a time, the number stays undecided longer, and that is where a too-long
    // number loses its first digit.
    QCOMPARE(run(p, Repeat::Every, stream, everyByte, {}), byteByByte);
    // Single cuts are checked only where feeding at once and byte by byte agree. Where they
    // differ, the result depends on where the window falls.
    if (atOnce == byteByByte) {
        for (qsizetype a = 1; a < stream.size(); ++a) {
            const QString got = run(p, Repeat::Every, stream, {a}, {});
            QVERIFY2(got == atOnce, qPrintable(QStringLiteral("cut at %1: got \"%2\"").arg(a).arg(got)));
        }
    }
}

void TestRuleMatcher::keptTailStaysBounded_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<char>("filler"); // the stream: one byte repeated
    QTest::addColumn<qsizetype>("bound");

    // "x" repeated never gives the 'y', so at most the 99 x's that could still start the pattern
    // need keeping.
    QTest::newRow("text, never completed") << Kind::Text << QString(99, u'x') + u'y' << 'x' << qsizetype(99);
    QTest::newRow("hex, never completed") << Kind::Hex << "00 00 01" << '\0' << qsizetype(2);
    QTest::newRow("regex, a match begun and never ended") << Kind::RegularExpression << "x[^;]*;" << 'x'
                                                          << RuleMatcher::kMaxKept;
    QTest::newRow("regex, a number never ending") << Kind::RegularExpression << "\\d+" << '5' << RuleMatcher::kMaxKept;
    QTest::newRow("regex, nothing begun") << Kind::RegularExpression << "OK" << 'x' << RuleMatcher::kRegexContext;
}

void TestRuleMatcher::keptTailStaysBounded()
{
    QFETCH(Kind, kind);
    QFETCH(QString, pattern);
    QFETCH(char, filler);
    QFETCH(qsizetype, bound);
    RuleMatcher matcher(built(kind, pattern));
    // Every feed must return no match, and the largest tail kept after any feed is compared with
    // the row's bound. The 997-byte blocks run until the offset passes two million, which takes
    // 2007 feeds.
    const QByteArray block(997, filler);
    qint64 offset = 0;
    qsizetype mostKept = 0;
    while (offset < 2'000'000) {
        QVERIFY(matcher.feed(block, offset).isEmpty());
        offset += block.size();
        mostKept = std::max(mostKept, matcher.keptSize());
    }
    QVERIFY2(mostKept <= bound, qPrintable(QStringLiteral("kept %1 bytes").arg(mostKept)));
}

void TestRuleMatcher::unreadablePatternsSayWhy_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("why"); // a part of the reason given

    QTest::newRow("text, empty") << Kind::Text << "" << "empty";
    QTest::newRow("text, unknown escape") << Kind::Text << "a\\q" << "\\q";
    QTest::newRow("text, \\x with one digit") << Kind::Text << "ab\\x4" << "two hex digits";
    QTest::newRow("text, character above 0xff") << Kind::Text << QString::fromUtf8("\u20ac") << "U+20ac";
    QTest::newRow("hex, empty") << Kind::Hex << "   " << "empty";
    QTest::newRow("hex, odd digit") << Kind::Hex << "0d 0" << "odd number";
    QTest::newRow("hex, no hex digit") << Kind::Hex << "zz" << "'z'";
    QTest::newRow("regex, empty") << Kind::RegularExpression << "" << "empty";
    // The reason names where the expression stops reading.
    QTest::newRow("regex, unclosed group") << Kind::RegularExpression << "(ab" << "does not read at 4";
    QTest::newRow("regex, unclosed class") << Kind::RegularExpression << "[a" << "does not read";
    // Patterns that could match empty text are refused at build time, unlike the "(?=a)" row in
    // matchesWhateverTheSplit.
    QTest::newRow("regex, matching an empty text") << Kind::RegularExpression << "x*" << "empty text";
    QTest::newRow("regex, a bare anchor") << Kind::RegularExpression << "^" << "empty text";
    QTest::newRow("regex, character above 0xff") << Kind::RegularExpression << QString::fromUtf8("a\u20ac") << "U+20ac";
}

void TestRuleMatcher::unreadablePatternsSayWhy()
{
    QFETCH(Kind, kind);
    QFETCH(QString, pattern);
    QFETCH(QString, why);
    const RulePattern::Built b = RulePattern::build(kind, pattern);
    QVERIFY(!b.ok());
    QVERIFY2(b.error.contains(why), qPrintable(b.error));
    // A refused pattern is null, and a matcher built on it still takes bytes and reports nothing.
    QVERIFY(b.pattern.isNull());
    RuleMatcher matcher(b.pattern);
    QVERIFY(matcher.feed("anything", 0).isEmpty());
}

QTEST_GUILESS_MAIN(TestRuleMatcher)
#include "test_rule_matcher.moc"
