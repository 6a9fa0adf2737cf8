// The time column: which rows show a time and which time, as a board's text
// arrives in pieces at known times, is typed, edited, wrapped and cleared; and
// that what leaves the pane (copy, Save As) is the bytes alone.
#include "pane/clock_text.h"
#include "pane/terminal_pane.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QMenu>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include <chrono>
#include <limits>
#include <memory>

using namespace std::chrono;
using Micros = QList<qint64>;

namespace {

// 09:05:07.1234 local time, and times after it.
system_clock::time_point at(qint64 microsAfter)
{
    const QDateTime base(QDate(2026, 12, 14), QTime(9, 5, 7));
    return system_clock::time_point(milliseconds(base.toMSecsSinceEpoch()) + microseconds(123456 + microsAfter));
}

// From 2016-12-14 to 2026-12-14, in microseconds.
constexpr qint64 kTenYears = qint64(3652) * 86400 * 1000000;

// A clock time written with ':' as the locale's separator.
QString clock(const char *text)
{
    return QString::fromLatin1(text).replace(u':', ClockText::timeSeparator(QLocale()));
}

struct PaneFixture
{
    std::unique_ptr<TerminalPane> pane = std::make_unique<TerminalPane>();

    explicit PaneFixture(QSize size = QSize(420, 200))
    {
        pane->resize(size);
        pane->show();
        pane->resetText(QStringLiteral("RX > "));
    }

    // What the time column shows on the row of each offset.
    QStringList timesAt(const QList<int> &offsets) const
    {
        QStringList shown;
        for (const int offset : offsets)
            shown << pane->rowTime(offset);
        return shown;
    }

    bool triggerMenu(const QString &text)
    {
        QMenu *menu = pane->contextMenu();
        emit menu->aboutToShow();
        for (QAction *action : menu->actions()) {
            if (action->text().remove(u'&') == text && action->isEnabled()) {
                action->trigger();
                return true;
            }
        }
        return false;
    }
};

} // namespace

class TestPaneTimes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void spans_data();
    void spans();
    void rowTimes_data();
    void rowTimes();
    void bytesAloneLeaveThePane();
    void wrapAndResizeKeepTimes();
    void typedAndEditedRows();
    void typedEnterEndsItsRow();
    void rowGoesOnAfterAnEdit_data();
    void rowGoesOnAfterAnEdit();
    void clearResets();
    void choiceKeptPerPane();
    void readersHearTheTime_data();
    void readersHearTheTime();
};

void TestPaneTimes::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("TalvorenTest"));
    QCoreApplication::setApplicationName(QStringLiteral("test_pane_times"));
    QSettings().clear();
}

void TestPaneTimes::spans_data()
{
    QTest::addColumn<qint64>("micros");
    QTest::addColumn<QString>("text");

    QTest::newRow("none") << qint64(0) << "+0.0000";
    QTest::newRow("cut, not rounded") << qint64(12399) << "+0.0123";
    QTest::newRow("whole seconds") << qint64(75000000) << "+75.0000";
    // A clock set back: the row came "before" the one above it.
    QTest::newRow("back, under a second") << qint64(-1000) << "-0.0010";
    QTest::newRow("back, over a second") << qint64(-2500000) << "-2.5000";
    // As wide as a time of day at most, to fit its column: the places that do not fit go.
    QTest::newRow("the longest with four places") << qint64(9999999999999) << "+9999999.9999";
    QTest::newRow("200 days") << qint64(17280000000000) << "+17280000.000";
    QTest::newRow("a clock set back ten years") << -kTenYears << "-315532800.00";
    QTest::newRow("a clock set on ten years") << kTenYears << "+315532800.00";
    QTest::newRow("beyond any clock, back") << std::numeric_limits<qint64>::min() << "-999999999999";
    QTest::newRow("beyond any clock, on") << std::numeric_limits<qint64>::max() << "+999999999999";
}

void TestPaneTimes::spans()
{
    QFETCH(qint64, micros);
    QFETCH(QString, text);
    QCOMPARE(ClockText::spanText(microseconds(micros)), text);
}

void TestPaneTimes::rowTimes_data()
{
    QTest::addColumn<QStringList>("pieces");
    QTest::addColumn<Micros>("crossed"); // each piece's time after the base
    QTest::addColumn<QList<int>>("offsets");
    QTest::addColumn<QStringList>("clocks");
    QTest::addColumn<QStringList>("spans");

    // "RX > " is the program's own text: the first row's time is its first received byte's.
    QTest::newRow("CR LF rows") << QStringList{"one\r\ntwo\r\n", "three"} << Micros{0, 12345}
                                << QList<int>{0, 5, 10, 15}
                                << QStringList{clock("09:05:07.1234"), clock("09:05:07.1234"),
                                               clock("09:05:07.1234"), clock("09:05:07.1358")}
                                << QStringList{"+0.0000", "+0.0000", "+0.0000", "+0.0123"};
    QTest::newRow("a row's time is its first byte's") << QStringList{"on", "e\r\n", "x"} << Micros{0, 500000, 2000000}
                                                      << QList<int>{7, 10}
                                                      << QStringList{clock("09:05:07.1234"), clock("09:05:09.1234")}
                                                      << QStringList{"+0.0000", "+2.0000"};
    QTest::newRow("LF of a CR LF a tick later") << QStringList{"one\r", "\ntwo"} << Micros{0, 9999}
                                                << QList<int>{9, 10}
                                                << QStringList{clock("09:05:07.1234"), clock("09:05:07.1334")}
                                                << QStringList{"+0.0000", "+0.0099"};
    QTest::newRow("lone CR and LF") << QStringList{"a\rb\nc"} << Micros{61000000} << QList<int>{5, 7, 9}
                                    << QStringList{clock("09:06:08.1234"), clock("09:06:08.1234"),
                                                   clock("09:06:08.1234")}
                                    << QStringList{"+0.0000", "+0.0000", "+0.0000"};
    QTest::newRow("a row ended, the next not begun") << QStringList{"one\n", "", "two\n"} << Micros{0, 100, 3600000000}
                                                     << QList<int>{9, 13}
                                                     << QStringList{clock("10:05:07.1234"), QString()}
                                                     << QStringList{"+3600.0000", QString()};
    QTest::newRow("a clock set back ten years") << QStringList{"one\r\n", "two"} << Micros{0, -kTenYears}
                                                << QList<int>{5, 10}
                                                << QStringList{clock("09:05:07.1234"), clock("09:05:07.1234")}
                                                << QStringList{"+0.0000", "-315532800.00"};
    QTest::newRow("nothing received") << QStringList{} << Micros{} << QList<int>{0}
                                      << QStringList{QString()} << QStringList{QString()};
}

void TestPaneTimes::rowTimes()
{
    QFETCH(QStringList, pieces);
    QFETCH(Micros, crossed);
    QFETCH(QList<int>, offsets);
    QFETCH(QStringList, clocks);
    QFETCH(QStringList, spans);

    PaneFixture f;
    for (qsizetype i = 0; i < pieces.size(); ++i)
        f.pane->appendText(pieces[i], PaneDirection::Received, at(crossed[i]));
    QVERIFY(f.triggerMenu(QStringLiteral("Show Times")));
    QCOMPARE(f.pane->timeColumn(), TimeColumn::TimeOfDay);
    QCOMPARE(f.timesAt(offsets), clocks);
    QVERIFY(f.triggerMenu(QStringLiteral("Show Time Since Row Before")));
    QCOMPARE(f.pane->timeColumn(), TimeColumn::SinceRowBefore);
    QCOMPARE(f.timesAt(offsets), spans);
    // The hex view's rows are not printed rows: no times there.
    f.pane->setHexView(true);
    QCOMPARE(f.pane->rowTime(offsets.last()), QString());
}

void TestPaneTimes::bytesAloneLeaveThePane()
{
    PaneFixture f;
    f.pane->setTimeColumn(TimeColumn::TimeOfDay);
    const QString received = QStringLiteral("boot\r\nok\r\n\x01\xff");
    f.pane->appendText(received, PaneDirection::Received, at(0));
    QVERIFY(!f.pane->rowTime(5).isEmpty());
    const QString all = QStringLiteral("RX > ") + received;
    // Save As writes text().
    QCOMPARE(f.pane->text(), all);
    f.pane->selectAll();
    QCOMPARE(f.pane->selectedText(), all);
    f.pane->copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), all);
    // A click in the time column lands on the row's first character, not in the time.
    const QRect first = f.pane->characterRect(0);
    QVERIFY(first.left() > 60);
    QCOMPARE(f.pane->offsetAt(QPoint(2, first.center().y())), 0);
}

void TestPaneTimes::wrapAndResizeKeepTimes()
{
    // A printed row has one time, on the screen row that holds its first byte;
    // the rows it wraps into show none, at any width.
    PaneFixture f(QSize(420, 300));
    f.pane->setTimeColumn(TimeColumn::TimeOfDay);
    const QString longRow = QString(60, u'x') + QStringLiteral(" ") + QString(60, u'y') + QStringLiteral("\r\n");
    f.pane->appendText(longRow, PaneDirection::Received, at(0));
    f.pane->appendText(QStringLiteral("next"), PaneDirection::Received, at(1000));
    const int next = 5 + int(longRow.size());
    for (const int width : {420, 200, 1600, 300}) {
        f.pane->resize(width, 300);
        QCoreApplication::processEvents();
        const bool wraps = f.pane->characterRect(5).top() != f.pane->characterRect(next - 3).top();
        QCOMPARE(wraps, width < 1600);
        QCOMPARE(f.pane->rowTime(5), clock("09:05:07.1234"));
        QCOMPARE(f.pane->rowTime(next - 3), wraps ? QString() : clock("09:05:07.1234"));
        QCOMPARE(f.pane->rowTime(next), clock("09:05:07.1244"));
    }
    // The column takes room from the rows: switched off, the text starts further left and wraps later.
    const int left = f.pane->characterRect(0).left();
    f.pane->setTimeColumn(TimeColumn::None);
    QVERIFY(f.pane->characterRect(0).left() < left);
    QCOMPARE(f.pane->rowTime(5), QString());
}

void TestPaneTimes::typedAndEditedRows()
{
    PaneFixture f;
    f.pane->setTimeColumn(TimeColumn::TimeOfDay);
    f.pane->appendText(QStringLiteral("one\r\n"), PaneDirection::Received, at(0));
    // A byte typed at the caret is sent as it is typed.
    const auto before = system_clock::now();
    QTest::keyClicks(f.pane.get(), QStringLiteral("ab"));
    const auto after = system_clock::now();
    QCOMPARE(f.pane->text(), QStringLiteral("RX > one\r\nab"));
    const QString typed = f.pane->rowTime(10);
    QVERIFY(typed >= ClockText::timeText(before) && typed <= ClockText::timeText(after));
    // Pasted text is the program's own, not sent: its row has no time.
    QGuiApplication::clipboard()->setText(QStringLiteral("\npasted"));
    f.pane->paste();
    QCOMPARE(f.pane->rowTime(13), QString());
    QCOMPARE(f.pane->rowTime(10), typed);
    // An edit before a row moves its time with it.
    f.pane->setSelection(0, 3);
    QTest::keyClick(f.pane.get(), Qt::Key_Delete);
    QCOMPARE(f.pane->rowTime(2), clock("09:05:07.1234"));
    QCOMPARE(f.pane->rowTime(7), typed);
    // A deleted row takes its time with it.
    f.pane->setSelection(7, 9);
    QTest::keyClick(f.pane.get(), Qt::Key_Delete);
    QCOMPARE(f.pane->text(), QStringLiteral("> one\r\n\npasted"));
    QCOMPARE(f.pane->rowTime(7), QString());
}

void TestPaneTimes::typedEnterEndsItsRow()
{
    // Enter typed after the program's own text is a sent byte, entered as the box's
    // own line break: the row it ends shows its time, the new row none yet.
    PaneFixture f;
    f.pane->setTimeColumn(TimeColumn::TimeOfDay);
    QTest::keyClick(f.pane.get(), Qt::Key_Return);
    QCOMPARE(f.pane->text(), QStringLiteral("RX > \n"));
    QVERIFY(!f.pane->rowTime(0).isEmpty());
    QCOMPARE(f.pane->rowTime(6), QString());
}

void TestPaneTimes::rowGoesOnAfterAnEdit_data()
{
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("offsets");
    QTest::addColumn<QStringList>("spans");

    // "one" at 0 s, the paste, "two\r\n" at 1 s, "x" at 3 s.
    QTest::newRow("inside a received row: its time stays its first byte's")
        << "-" << "RX > one-two\r\nx" << QList<int>{9, 14} << QStringList{"+0.0000", "+3.0000"};
    QTest::newRow("a row end and the start of a row: the row's time is its first received byte's")
        << "\rab" << "RX > one\rabtwo\r\nx" << QList<int>{5, 9, 16} << QStringList{"+0.0000", "+1.0000", "+2.0000"};
}

void TestPaneTimes::rowGoesOnAfterAnEdit()
{
    QFETCH(QString, pasted);
    QFETCH(QString, text);
    QFETCH(QList<int>, offsets);
    QFETCH(QStringList, spans);

    // The program's own text pasted in while a board's row comes in.
    PaneFixture f;
    f.pane->setTimeColumn(TimeColumn::SinceRowBefore);
    f.pane->appendText(QStringLiteral("one"), PaneDirection::Received, at(0));
    QGuiApplication::clipboard()->setText(pasted);
    f.pane->paste();
    f.pane->appendText(QStringLiteral("two\r\n"), PaneDirection::Received, at(1000000));
    f.pane->appendText(QStringLiteral("x"), PaneDirection::Received, at(3000000));
    QCOMPARE(f.pane->text(), text);
    QCOMPARE(f.timesAt(offsets), spans);
}

void TestPaneTimes::clearResets()
{
    PaneFixture f;
    f.pane->setTimeColumn(TimeColumn::SinceRowBefore);
    f.pane->appendText(QStringLiteral("one\r\n"), PaneDirection::Received, at(0));
    f.pane->resetText(QStringLiteral("RX > "));
    QCOMPARE(f.pane->rowTime(5), QString());
    // After a clear the first row is the first again: nothing before it to count from.
    f.pane->appendText(QStringLiteral("two\r\n"), PaneDirection::Received, at(5000000));
    f.pane->appendText(QStringLiteral("three"), PaneDirection::Received, at(5250000));
    QCOMPARE(f.pane->rowTime(5), QStringLiteral("+0.0000"));
    QCOMPARE(f.pane->rowTime(10), QStringLiteral("+0.2500"));
}

void TestPaneTimes::choiceKeptPerPane()
{
    const QString key = QStringLiteral("panes/txtTerm");
    {
        PaneFixture f;
        f.pane->setSettingsKey(key);
        QCOMPARE(f.pane->timeColumn(), TimeColumn::None);
        QVERIFY(f.triggerMenu(QStringLiteral("Show Time Since Row Before")));
    }
    PaneFixture again;
    again.pane->setSettingsKey(key);
    QCOMPARE(again.pane->timeColumn(), TimeColumn::SinceRowBefore);
    PaneFixture other;
    other.pane->setSettingsKey(QStringLiteral("panes/txtIn"));
    QCOMPARE(other.pane->timeColumn(), TimeColumn::None);
    // A kept value this program never wrote shows no column.
    QSettings().setValue(QStringLiteral("panes/txtOut/timeColumn"), 7);
    PaneFixture odd;
    odd.pane->setSettingsKey(QStringLiteral("panes/txtOut"));
    QCOMPARE(odd.pane->timeColumn(), TimeColumn::None);
}

void TestPaneTimes::readersHearTheTime_data()
{
    QTest::addColumn<TimeColumn>("column");
    QTest::addColumn<QString>("call"); // at, before or after the offset
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start"); // -1: no such row
    QTest::addColumn<int>("end");

    // Rows "RX > one\r\n" [0, 10), "two\r\n" [10, 15), "six" [15, 18); a row's line end is its own.
    const QString one = QStringLiteral("RX > one\u240d\u240a");
    const QString two = QStringLiteral("two\u240d\u240a");
    const QString six = QStringLiteral("six");
    const QString first = clock("09:05:07.1234") + u' ';
    const QString second = clock("09:05:07.3734") + u' ';
    const QString third = clock("09:05:08.1234") + u' ';
    QTest::newRow("without the column, the characters alone")
        << TimeColumn::None << "at" << 11 << two << 10 << 15;
    QTest::newRow("a row with its time") << TimeColumn::TimeOfDay << "at" << 11 << second + two << 10 << 15;
    QTest::newRow("the first row") << TimeColumn::TimeOfDay << "at" << 2 << first + one << 0 << 10;
    QTest::newRow("the last row") << TimeColumn::TimeOfDay << "at" << 17 << third + six << 15 << 18;
    QTest::newRow("the time since the row before")
        << TimeColumn::SinceRowBefore << "at" << 11 << QStringLiteral("+0.2500 ") + two << 10 << 15;
    QTest::newRow("the row before") << TimeColumn::TimeOfDay << "before" << 11 << first + one << 0 << 10;
    QTest::newRow("the row after") << TimeColumn::TimeOfDay << "after" << 11 << third + six << 15 << 18;
    QTest::newRow("nothing before the first row") << TimeColumn::TimeOfDay << "before" << 2 << QString() << -1 << -1;
    QTest::newRow("nothing after the last row") << TimeColumn::TimeOfDay << "after" << 16 << QString() << -1 << -1;
}

void TestPaneTimes::readersHearTheTime()
{
    QFETCH(TimeColumn, column);
    QFETCH(QString, call);
    QFETCH(int, offset);
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(int, end);

    PaneFixture f;
    f.pane->appendText(QStringLiteral("one\r\n"), PaneDirection::Received, at(0));
    f.pane->appendText(QStringLiteral("two\r\n"), PaneDirection::Received, at(250000));
    f.pane->appendText(QStringLiteral("six"), PaneDirection::Received, at(1000000));
    f.pane->setTimeColumn(column);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(f.pane.get());
    QVERIFY(iface && iface->textInterface());
    QAccessibleTextInterface *reader = iface->textInterface();
    int gotStart = 0;
    int gotEnd = 0;
    const QString got = call == QLatin1String("before")
        ? reader->textBeforeOffset(offset, QAccessible::LineBoundary, &gotStart, &gotEnd)
        : call == QLatin1String("after") ? reader->textAfterOffset(offset, QAccessible::LineBoundary, &gotStart, &gotEnd)
                                         : reader->textAtOffset(offset, QAccessible::LineBoundary, &gotStart, &gotEnd);
    QCOMPARE(got, text);
    QCOMPARE(gotStart, start);
    QCOMPARE(gotEnd, end);
    // The text itself stays the bytes: offsets are the pane's.
    QCOMPARE(reader->text(10, 13), QStringLiteral("two"));
}

QTEST_MAIN(TestPaneTimes)
#include "test_pane_times.moc"
