// Listing the device table into the selector, and the connection test that runs
// on every selection.
#include "fake_qorutil.h"
#include "widget_probes.h"
#include "window/form1.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QLabel>
#include <QTest>

namespace {
const QString kNotConnected = QStringLiteral("< Not Connected >");
const QString kAuto = QStringLiteral("Auto Detect");
// A name that the scripted library cannot read.
const QByteArray kUnreadable = QByteArrayLiteral("<unreadable>");

// Builds the expected name queries, one per position from 0 to count - 1; nameCalls(3) yields
// ToskGetDevName(0), ToskGetDevName(1) and ToskGetDevName(2).
QStringList nameCalls(int count)
{
    QStringList calls;
    for (int i = 0; i < count; ++i)
        calls << QStringLiteral("ToskGetDevName(%1)").arg(i);
    return calls;
}
} // namespace

// Each test builds a Form1 against the shared FakeQorutil singleton, which records every library
// call by name, so the tests can compare the window's state and the exact order of those calls.
class TestConnectionList : public QObject
{
    Q_OBJECT

private:
    // Names are appended, not replaced, so a test depends on init's reset, or its own, to start
    // from an empty table; kUnreadable becomes an empty optional, which the fake treats as a name
    // it cannot read.
    static void script(const QList<QByteArray> &names, int32_t count, int32_t defaultDev)
    {
        FakeQorutil &lib = FakeQorutil::instance();
        lib.devCount = count;
        lib.defaultDev = defaultDev;
        for (const QByteArray &name : names)
            lib.names << (name == kUnreadable ? std::nullopt : std::optional<QByteArray>(name));
    }

private slots:
    // Runs before every test function and data row, so the calls and table scripted for one do not
    // carry into the next.
    void init() { FakeQorutil::reset(); }

    void listing_data();
    void listing();
    void lastTestReportStands_data();
    void lastTestReportStands();
    void refreshStartsOver();
    void pollsOpenTheNameListedNow();
    void notConnectedCallsNothing();
    void listingStartsReadyOnNotConnected();
};

// The default device is a 1-based position among the names actually read, shifted by the two fixed
// entries, so default 1 selects index 2; zero, negative or past-the-end defaults select Auto
// Detect at index 1.
void TestConnectionList::listing_data()
{
    QTest::addColumn<QList<QByteArray>>("names");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("defaultDev");
    QTest::addColumn<QStringList>("expectedEntries");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QStringList>("calls");

    const QStringList fixed{kNotConnected, kAuto};
    const QString count = QStringLiteral("ToskGetDevCount");
    const QString deflt = QStringLiteral("ToskGetDefaultDev");
    const QString close = QStringLiteral("QorCloseData");
    const auto open = [](const QString &name) { return QStringLiteral("QorOpenData(%1)").arg(name); };
    const QList<QByteArray> three{"Board A", "Board B", "Board C"};
    const QStringList threeEntries = fixed + QStringList{"Board A", "Board B", "Board C"};

    QTest::newRow("no devices: Auto Detect is tested")
        << QList<QByteArray>() << 0 << 0 << fixed << 1 << QStringList{count, open(kAuto), close};
    // A count of zero or below skips both the name queries and the default query, so only
    // ToskGetDevCount comes before the test of Auto Detect.
    QTest::newRow("negative count is none")
        << three << -2 << 1 << fixed << 1 << QStringList{count, open(kAuto), close};
    QTest::newRow("default 1 is the first device")
        << three << 3 << 1 << threeEntries << 2
        << QStringList{count} + nameCalls(3) + QStringList{deflt, open("Board A"), close};
    QTest::newRow("default 3 is the third device")
        << three << 3 << 3 << threeEntries << 4
        << QStringList{count} + nameCalls(3) + QStringList{deflt, open("Board C"), close};
    QTest::newRow("default 0 is Auto Detect")
        << three << 3 << 0 << threeEntries << 1
        << QStringList{count} + nameCalls(3) + QStringList{deflt, open(kAuto), close};
    QTest::newRow("negative default counts as 0")
        << three << 3 << -7 << threeEntries << 1
        << QStringList{count} + nameCalls(3) + QStringList{deflt, open(kAuto), close};
    // With Board B unreadable, only two names are listed: Board A is 1 and Board C is 2, so
    // default 2 opens Board C at index 3.
    QTest::newRow("second of three unreadable: the rest move up")
        << QList<QByteArray>{"Board A", kUnreadable, "Board C"} << 3 << 2
        << (fixed + QStringList{"Board A", "Board C"}) << 3
        << QStringList{count} + nameCalls(3) + QStringList{deflt, open("Board C"), close};
    // Only two names were read, so default 3 has no entry and the selection falls back to index 1.
    QTest::newRow("default past the end falls back to Auto Detect")
        << QList<QByteArray>{"Board A", kUnreadable, "Board C"} << 3 << 3
        << (fixed + QStringList{"Board A", "Board C"}) << 1
        << QStringList{count} + nameCalls(3) + QStringList{deflt, open(kAuto), close};
    // Even the largest int32 default must be judged out of range and land on Auto Detect, not wrap
    // round to a listed board.
    QTest::newRow("largest default does not overflow")
        << three << 3 << std::numeric_limits<int32_t>::max() << threeEntries << 1
        << QStringList{count} + nameCalls(3) + QStringList{deflt, open(kAuto), close};
    QTest::newRow("count beyond the readable names")
        << QList<QByteArray>{"Board A"} << 3 << 1 << (fixed + QStringList{"Board A"}) << 2
        << QStringList{count} + nameCalls(3) + QStringList{deflt, open("Board A"), close};
    QTest::newRow("bytes of 128 and more are Latin-1")
        << QList<QByteArray>{"Caf\xe9"} << 1 << 1 << (fixed + QStringList{QStringLiteral("Caf\u00e9")}) << 2
        << QStringList{count} + nameCalls(1) + QStringList{deflt, open(QStringLiteral("Caf\u00e9")), close};
    // A count no table has: only the first names are asked for, and the window
    // does not hang in the listing.
    // The README promises this bound; the row holds the number, not the constant.
    const int bound = 1024;
    // With a count of INT32_MAX, name queries stop after 1024 positions; those past the three
    // scripted names add no entries.
    QTest::newRow("largest count asks for a bounded number of names")
        << three << std::numeric_limits<int32_t>::max() << 1 << threeEntries << 2
        << QStringList{count} + nameCalls(bound) + QStringList{deflt, open("Board A"), close};
    QList<QByteArray> many;
    QStringList manyEntries = fixed;
    // Builds 1025 names, Board 0 to Board 1024, but expects only the first 1024 in the selector.
    for (int i = 0; i <= bound; ++i) {
        many << "Board " + QByteArray::number(i);
        if (i < bound)
            manyEntries << QString::fromLatin1(many.last());
    }
    // Default 1024 is the last name within the bound, Board 1023, which sits at index 2 + 1023 =
    // 1025.
    QTest::newRow("one name past the bound is left out")
        << many << bound + 1 << bound << manyEntries << bound + 1
        << QStringList{count} + nameCalls(bound) + QStringList{deflt, open(QStringLiteral("Board %1").arg(bound - 1)), close};
    // 256 bytes and no zero: read within the buffer, and too long to open again.
    QTest::newRow("name without a zero")
        << QList<QByteArray>{QByteArray(QOR_NAME_SIZE, 'x')} << 1 << 1
        << (fixed + QStringList{QString(QOR_NAME_SIZE, QLatin1Char('x'))}) << 2
        << QStringList{count} + nameCalls(1) + QStringList{deflt};
}

// Runs only ComEnum; a listing must leave no channel open and make the fake record no faults,
// whatever the row.
void TestConnectionList::listing()
{
    QFETCH(QList<QByteArray>, names);
    QFETCH(int, count);
    QFETCH(int, defaultDev);
    QFETCH(QStringList, expectedEntries);
    QFETCH(int, selected);
    QFETCH(QStringList, calls);

    script(names, count, defaultDev);
    Form1 form;
    form.ComEnum();

    const FakeQorutil &lib = FakeQorutil::instance();
    QCOMPARE(comboItems(*form.cboConnection), expectedEntries);
    QCOMPARE(form.cboConnection->currentIndex(), selected);
    QCOMPARE(lib.calls, calls);
    QVERIFY(lib.openChannels.empty());
    QCOMPARE(lib.faults, QStringList());
}

// A failure of either the open or the close gives the same error text; the success text keeps the
// spelling the window uses.
void TestConnectionList::lastTestReportStands_data()
{
    QTest::addColumn<bool>("openOk");
    QTest::addColumn<bool>("closeOk");
    QTest::addColumn<QString>("report");
    QTest::newRow("opens and closes") << true << true << QStringLiteral("Connnected");
    QTest::newRow("open refused") << false << true << QStringLiteral("Connection error");
    QTest::newRow("close fails") << true << false << QStringLiteral("Connection error");
}

void TestConnectionList::lastTestReportStands()
{
    QFETCH(bool, openOk);
    QFETCH(bool, closeOk);
    QFETCH(QString, report);

    script({"Board A"}, 1, 1);
    FakeQorutil::instance().openSucceeds = openOk;
    FakeQorutil::instance().closeSucceeds = closeOk;
    Form1 form;
    // btnRefresh_Click lists and then tests the default selection, so the label ends on the test's
    // report.
    form.btnRefresh_Click();
    // "Ready" opens every listing but never outlives it.
    QCOMPARE(form.lblStatus->text(), report);
    QVERIFY(FakeQorutil::instance().openChannels.empty());
}

// The poll timer opens whatever text the selected entry holds at the tick, not a name remembered
// from an earlier listing.
void TestConnectionList::pollsOpenTheNameListedNow()
{
    script({"Board A", "Board B"}, 2, 1);
    Form1 form;
    form.ComEnum();
    form.tmrPoll_Tick();
    // Two opens of Board A: one from the connection test inside ComEnum, one from the tick.
    QCOMPARE(FakeQorutil::instance().calls.count(QStringLiteral("QorOpenData(Board A)")), 2);

    // Listed again with other boards, the same position is selected: its new name is opened.
    FakeQorutil::reset();
    script({"Board X", "Board Y"}, 2, 1);
    form.btnRefresh_Click();
    QCOMPARE(form.cboConnection->currentIndex(), 2);
    form.tmrPoll_Tick();
    // An entry renamed in place counts too.
    form.cboConnection->setItemText(2, QStringLiteral("Board Z"));
    form.tmrPoll_Tick();
    // Expected order: Board X from the refresh's connection test, Board X from the first tick,
    // Board Z from the tick after the rename.
    const QStringList opens = FakeQorutil::instance().calls.filter(QStringLiteral("QorOpenData"));
    QCOMPARE(opens, (QStringList{QStringLiteral("QorOpenData(Board X)"), QStringLiteral("QorOpenData(Board X)"),
                                 QStringLiteral("QorOpenData(Board Z)")}));
}

void TestConnectionList::refreshStartsOver()
{
    script({"Board A", "Board B"}, 2, 1);
    Form1 form;
    form.ComEnum();
    // Index 3 is Board B; picking it runs the connection test, so the last two recorded calls are
    // its open and close.
    form.cboConnection->setCurrentIndex(3);
    QCOMPARE(FakeQorutil::instance().calls.mid(FakeQorutil::instance().calls.size() - 2),
             (QStringList{QStringLiteral("QorOpenData(Board B)"), QStringLiteral("QorCloseData")}));

    // Clearing the record makes the counts below belong to the refresh alone.
    FakeQorutil::instance().calls.clear();
    form.btnRefresh_Click();
    // The earlier choice is not brought back: the default wins again.
    QCOMPARE(form.cboConnection->currentIndex(), 2);
    QCOMPARE(FakeQorutil::instance().calls.count(QStringLiteral("ToskGetDevCount")), 1);
    QCOMPARE(FakeQorutil::instance().calls.count(QStringLiteral("ToskGetDefaultDev")), 1);
    // Four entries, not six: the earlier list is cleared before the table is listed again.
    QCOMPARE(comboItems(*form.cboConnection).size(), 4);
}

void TestConnectionList::notConnectedCallsNothing()
{
    script({"Board A"}, 1, 1);
    Form1 form;
    form.ComEnum();
    FakeQorutil::instance().calls.clear();

    // The listing left index 2 selected, so moving to 0 is a real change; the handler sets the
    // text without calling the library.
    form.cboConnection->setCurrentIndex(0);
    QCOMPARE(form.lblStatus->text(), QStringLiteral("Not connected."));
    QCOMPARE(FakeQorutil::instance().calls, QStringList());
}

void TestConnectionList::listingStartsReadyOnNotConnected()
{
    script({"Board A"}, 1, 1);
    Form1 form;
    // A prior text shows that the listing replaces whatever was shown before it began.
    form.lblStatus->setText(QStringLiteral("earlier report"));
    // What the window shows at each step, in one list with the library's calls:
    // entries going in (not a selection, so no handler sees them) and each
    // selection once its connection test has run.
    QStringList &steps = FakeQorutil::instance().calls;
    // Both lambdas capture form and steps by reference; they only fire inside ComEnum, while form
    // still lives in this function.
    connect(form.cboConnection->model(), &QAbstractItemModel::rowsInserted, this, [&] {
        steps << QStringLiteral("entry added, status ") + form.lblStatus->text();
    });
    connect(form.cboConnection, &QComboBox::currentIndexChanged, this, [&](int index) {
        steps << QStringLiteral("selected %1, status %2").arg(index).arg(form.lblStatus->text());
    });

    form.ComEnum();
    // "Ready" first; then entry 0 is selected and tested before the count is asked.
    QCOMPARE(steps.mid(0, 4), (QStringList{"entry added, status Ready", "entry added, status Ready",
                                           "selected 0, status Not connected.", "ToskGetDevCount"}));
    // The listing ends on the default, Board A at index 2, after its test has succeeded.
    QCOMPARE(steps.last(), QStringLiteral("selected 2, status Connnected"));
}

// Expands to a main that creates the application object and runs each private slot of
// TestConnectionList as a test.
QTEST_MAIN(TestConnectionList)
#include "test_connection_list.moc"
