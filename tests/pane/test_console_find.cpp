// Find in a console's rows: forward and backward from a place, round the end, a
// row at a time (no match across a row's end), exactly or in either case.
#include "pane/console_find.h"

#include <QTest>

// Checks ConsoleFind::find over a fixed list of shell rows, one data row per case, for the
// starting place, direction, wrapping at either end, rows too short or missing, an empty needle,
// and case. A found match must have the expected row and column, the needle's length, and text
// equal to the needle.
Q_DECLARE_METATYPE(ConsoleFind::Direction)

class TestConsoleFind : public QObject
{
    Q_OBJECT

private slots:
    void find_data();
    void find();
};

void TestConsoleFind::find_data()
{
    using D = ConsoleFind::Direction;
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("needle");
    QTest::addColumn<int>("fromRow");
    QTest::addColumn<int>("fromColumn");
    QTest::addColumn<D>("direction");
    QTest::addColumn<bool>("anyCase");
    QTest::addColumn<int>("row"); // -1: not found
    QTest::addColumn<int>("column");

    // Five rows: "etc" occurs at row 1, column 5 and row 2, column 6; "board" is row 3; "$" starts
    // rows 0, 2 and 4.
    const QStringList shell{QStringLiteral("$ ls"), QStringLiteral("bin  etc  lib"), QStringLiteral("$ cat etc/hostname"),
                            QStringLiteral("board"), QStringLiteral("$")};
    QTest::newRow("forward, a later row") << shell << "etc" << 0 << 0 << D::Forward << false << 1 << 5;
    // Going forward, a match that starts exactly at from counts; one column later (next row) it is
    // skipped.
    QTest::newRow("forward, at from itself") << shell << "etc" << 1 << 5 << D::Forward << false << 1 << 5;
    QTest::newRow("forward, next after a match") << shell << "etc" << 1 << 6 << D::Forward << false << 2 << 6;
    QTest::newRow("forward, round the end") << shell << "etc" << 2 << 7 << D::Forward << false << 1 << 5;
    // A column past the row's end moves on to the next row; a row past the last row wraps to row
    // 0.
    QTest::newRow("forward, from past a row's end") << shell << "board" << 2 << 99 << D::Forward << false << 3 << 0;
    QTest::newRow("forward, from past the last row") << shell << "$ ls" << 5 << 0 << D::Forward << false << 0 << 0;
    QTest::newRow("backward, an earlier row") << shell << "etc" << 3 << 0 << D::Backward << false << 2 << 6;
    // Going backward, a match must start before from, so the match at (2,6) itself is skipped.
    QTest::newRow("backward, before a match") << shell << "etc" << 2 << 6 << D::Backward << false << 1 << 5;
    // "ab ab ab" has matches at columns 0, 3 and 6; searching backward from column 6 gives 3.
    QTest::newRow("backward, in the same row") << QStringList{"ab ab ab"} << "ab" << 0 << 6 << D::Backward << false << 0 << 3;
    QTest::newRow("backward, round the start") << shell << "etc" << 1 << 5 << D::Backward << false << 2 << 6;
    // Going backward from (0,0) wraps to the last row and finds the "$" at row 4.
    QTest::newRow("backward, from the very start") << shell << "$" << 0 << 0 << D::Backward << false << 4 << 0;
    // Starting after the only match, the search wraps all the way round to that same match.
    QTest::newRow("the only match, round and back") << shell << "board" << 3 << 1 << D::Forward << false << 3 << 0;
    QTest::newRow("not across a row's end") << shell << "lsbin" << 0 << 0 << D::Forward << false << -1 << 0;
    QTest::newRow("not across a row's end, backward") << shell << "lib$" << 4 << 1 << D::Backward << false << -1 << 0;
    QTest::newRow("no match") << shell << "usr" << 0 << 0 << D::Forward << false << -1 << 0;
    QTest::newRow("empty needle") << shell << "" << 0 << 0 << D::Forward << false << -1 << 0;
    QTest::newRow("no rows") << QStringList{} << "a" << 0 << 0 << D::Forward << false << -1 << 0;
    QTest::newRow("exact case") << shell << "ETC" << 0 << 0 << D::Forward << false << -1 << 0;
    QTest::newRow("either case") << shell << "ETC" << 0 << 0 << D::Forward << true << 1 << 5;
    QTest::newRow("either case, backward") << shell << "Board" << 0 << 0 << D::Backward << true << 3 << 0;
    QTest::newRow("empty rows between") << QStringList{"x", "", "", "x"} << "x" << 0 << 1 << D::Forward << false << 3 << 0;
}

void TestConsoleFind::find()
{
    QFETCH(QStringList, rows);
    QFETCH(QString, needle);
    QFETCH(int, fromRow);
    QFETCH(int, fromColumn);
    QFETCH(ConsoleFind::Direction, direction);
    QFETCH(bool, anyCase);
    QFETCH(int, row);
    QFETCH(int, column);

    const ConsoleFind::Match m = ConsoleFind(rows).find(needle, fromRow, fromColumn, direction,
                                                        anyCase ? Qt::CaseInsensitive : Qt::CaseSensitive);
    QCOMPARE(m.row, row);
    if (row >= 0) {
        QCOMPARE(m.column, column);
        QCOMPARE(m.length, needle.size());
        // Compared without regard to case, so both the exact and the either-case rows pass this
        // check.
        QCOMPARE(rows[row].mid(m.column, m.length).compare(needle, Qt::CaseInsensitive), 0);
    }
}

QTEST_GUILESS_MAIN(TestConsoleFind)
#include "test_console_find.moc"
