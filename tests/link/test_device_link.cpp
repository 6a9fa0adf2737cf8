// The byte exchange: every outcome of a send and a receive, the call sequence it
// makes and the report it leaves, against the scripted library.
#include "fake_qorutil.h"
#include "status_patterns.h"
#include "link/report_format.h"
#include "window/form1.h"

#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QTest>

using namespace StatusPattern;

namespace {
// Drives Form1's ComPutReg and ComGetReg against the FakeQorutil double, one data row per outcome:
// script() picks a connection entry and turns off the double's success flags, the call runs, and
// the test compares its return value, the status label, the double's call log and the bytes it
// wrote. init() resets the double before each row, so rows share no state, and
// checkChannelsClean() then requires that no channel is open and that the double recorded no
// faults. Further cases fix the hex text of bytes, the time text of reports, how a connection name
// is copied into the library's buffer, and an open that returns no handle.
const QString kAuto = QStringLiteral("Auto Detect");
// The strings below are entries of the double's call log, compared in order with lib.calls; kOpen
// carries the text of the entry at position 1, which select() fills with kAuto by default.
const QString kOpen = QStringLiteral("QorOpenData(Auto Detect)");
const QString kStatus = QStringLiteral("QorGetReg(1)");
const QString kData = QStringLiteral("QorGetReg(0)");
const QString kClose = QStringLiteral("QorCloseData");
// select() writes this to the label, so a row that expects exactly(kBefore) proves that the call
// left the label untouched.
const QString kBefore = QStringLiteral("earlier report");

// What the scripted library does in one exchange; the status register's byte is
// a column of its own.
enum class Link {
    NotConnected,           // "< Not Connected >" is selected
    NothingSelected,        // no entry is selected
    OpenRefused,            // the data channel does not open
    StatusReadFails,        // reading the status register fails
    StatusReadAndCloseFail, // that, and the close after it
    TransferFails,          // writing (a send) or reading (a receive) the data register fails
    TransferAndCloseFail,   // that, and the close after it
    CloseFails,             // every call but the close works
    Answers,                // every call works
};

// Whether the byte crossed the data register: the call's result.
enum class Byte { Crossed, NotCrossed };

// Who asks: the user ("Check", a selection's connection test; fBtn true), who is
// told every outcome, or a poll (fBtn false), which tells only what it must.
enum class Asker { Button, Poll };

} // namespace

// Registered so that the enums can serve as data-table columns for QTest::addColumn and QFETCH.
Q_DECLARE_METATYPE(Link)
Q_DECLARE_METATYPE(Byte)
Q_DECLARE_METATYPE(Asker)

class TestDeviceLink : public QObject
{
    Q_OBJECT

private:
    // The selector as the connection list leaves it, without running the test.
    static void select(Form1 &form, int position, const QStringList &entries = {QStringLiteral("< Not Connected >"), kAuto})
    {
        // With the combo box's signals blocked, clear, addItems and setCurrentIndex do not reach
        // the form's selection handler, so no connection test runs and the call log stays empty
        // until the exchange.
        const QSignalBlocker quiet(form.cboConnection);
        form.cboConnection->clear();
        form.cboConnection->addItems(entries);
        // A position of -1 leaves the combo box with no current entry, which is what the
        // NothingSelected case needs.
        form.cboConnection->setCurrentIndex(position);
        form.lblStatus->setText(kBefore);
    }

    enum class Exchange { Put, Get };

    // Selects the entry and scripts the library as `link` says; every call works
    // unless it says otherwise (the double's defaults).
    static void script(Form1 &form, Link link, int status, Exchange exchange)
    {
        // NotConnected picks index 0, the "< Not Connected >" entry; NothingSelected passes -1;
        // every other case picks index 1, the kAuto entry named in kOpen.
        select(form, link == Link::NotConnected ? 0 : link == Link::NothingSelected ? -1 : 1);
        FakeQorutil &lib = FakeQorutil::instance();
        lib.status = static_cast<std::uint8_t>(status);
        // Binds to whichever flag the exchange uses, so the two Transfer cases below fail the
        // write for a send and the data read for a receive from one switch.
        bool &transferSucceeds = exchange == Exchange::Put ? lib.writeSucceeds : lib.dataReadSucceeds;
        switch (link) {
        case Link::NotConnected:
        case Link::NothingSelected:
        case Link::Answers:
            break;
        case Link::OpenRefused:
            lib.openSucceeds = false;
            break;
        case Link::StatusReadFails:
            lib.statusReadSucceeds = false;
            break;
        case Link::StatusReadAndCloseFail:
            lib.statusReadSucceeds = false;
            lib.closeSucceeds = false;
            break;
        case Link::TransferFails:
            transferSucceeds = false;
            break;
        case Link::TransferAndCloseFail:
            transferSucceeds = false;
            lib.closeSucceeds = false;
            break;
        case Link::CloseFails:
            lib.closeSucceeds = false;
            break;
        }
    }

    // Runs after every outcome, failures included: each channel the double opened must have been
    // closed again.
    static void checkChannelsClean()
    {
        QVERIFY2(FakeQorutil::instance().openChannels.empty(), "a channel was left open");
        QCOMPARE(FakeQorutil::instance().faults, QStringList());
    }

private slots:
    // QTest calls init before each data row, so each row starts from the double's defaults, in
    // which every call succeeds.
    void init() { FakeQorutil::reset(); }

    void putReg_data();
    void putReg();
    void getReg_data();
    void getReg();
    void byteForms_data();
    void byteForms();
    void timeText_data();
    void timeText();
    void deviceName_data();
    void deviceName();
    void openWithoutHandle();
};

void TestDeviceLink::putReg_data()
{
    QTest::addColumn<Link>("link");
    QTest::addColumn<int>("status");
    QTest::addColumn<Byte>("byte");
    QTest::addColumn<QString>("report");
    QTest::addColumn<QStringList>("calls");

    // The byte passed to ComPutReg below is 0x41; the log records it as "41", and the double's
    // written buffer holds it as 'A'.
    const QString put = QStringLiteral("QorPutReg(0,41)");
    const QStringList sent{kOpen, kStatus, put, kClose};
    // A send refused after the status read still closes the channel: open, status read, close, and
    // no write.
    const QStringList refusedAfterStatus{kOpen, kStatus, kClose};
    const QString sent41 = sentReport(QStringLiteral("41"));

    // Without a usable selection, the library is never called, so the expected call list is empty.
    QTest::newRow("not connected") << Link::NotConnected << 0 << Byte::NotCrossed << exactly("Not connected.") << QStringList();
    QTest::newRow("nothing selected") << Link::NothingSelected << 0 << Byte::NotCrossed << exactly("Not connected.") << QStringList();
    // When the open is refused there is no channel, so no close follows the open.
    QTest::newRow("open refused") << Link::OpenRefused << 0 << Byte::NotCrossed << exactly("Connection error") << QStringList{kOpen};
    QTest::newRow("status read fails") << Link::StatusReadFails << 0 << Byte::NotCrossed << exactly("Data transfer error") << refusedAfterStatus;
    // When the close fails as well, the label shows the close's error instead of the earlier one;
    // the same holds for the rows at 148 and 150.
    QTest::newRow("status read and close fail") << Link::StatusReadAndCloseFail << 0 << Byte::NotCrossed << exactly("Connection error") << refusedAfterStatus;
    // Bit 0x01 of the status byte stops a send: 0x01 and 0x03 both have it and are refused, while
    // 0x02 and 0xFC below lack it and send.
    QTest::newRow("download full 0x01") << Link::Answers << 0x01 << Byte::NotCrossed << exactly("Download register is full") << refusedAfterStatus;
    QTest::newRow("download full 0x03") << Link::Answers << 0x03 << Byte::NotCrossed << exactly("Download register is full") << refusedAfterStatus;
    QTest::newRow("download full, close fails") << Link::CloseFails << 0x01 << Byte::NotCrossed << exactly("Connection error") << refusedAfterStatus;
    QTest::newRow("write fails") << Link::TransferFails << 0 << Byte::NotCrossed << exactly("Data transfer error") << sent;
    QTest::newRow("write and close fail") << Link::TransferAndCloseFail << 0 << Byte::NotCrossed << exactly("Connection error") << sent;
    QTest::newRow("sent") << Link::Answers << 0 << Byte::Crossed << sent41 << sent;
    QTest::newRow("upload-empty bit 0x02 is not looked at") << Link::Answers << 0x02 << Byte::Crossed << sent41 << sent;
    QTest::newRow("bits 0xFC are not looked at") << Link::Answers << 0xFC << Byte::Crossed << sent41 << sent;
    // The byte reached the board: it counts as sent, and the line tells of the close.
    QTest::newRow("close fails after the write") << Link::CloseFails << 0 << Byte::Crossed << exactly("Connection error") << sent;
}

void TestDeviceLink::putReg()
{
    QFETCH(Link, link);
    QFETCH(int, status);
    QFETCH(Byte, byte);
    QFETCH(QString, report);
    QFETCH(QStringList, calls);

    Form1 form;
    script(form, link, status, Exchange::Put);
    FakeQorutil &lib = FakeQorutil::instance();

    const bool crossed = byte == Byte::Crossed;
    // The return value must equal the Byte column, so it is true only in rows where the write
    // reached the data register.
    QCOMPARE(form.ComPutReg(0x41), crossed);
    // The expected report is a pattern built by exactly() or sentReport(); on a mismatch the
    // label's actual text is printed.
    QVERIFY2(matches(report, form.lblStatus->text()),
             qPrintable(form.lblStatus->text()));
    QCOMPARE(lib.calls, calls);
    // A send succeeds exactly when the byte reached the board.
    QCOMPARE(lib.written, QByteArray(crossed ? "A" : ""));
    checkChannelsClean();
}

void TestDeviceLink::getReg_data()
{
    QTest::addColumn<Asker>("asker");
    QTest::addColumn<Link>("link");
    QTest::addColumn<int>("status");
    QTest::addColumn<Byte>("byte");
    QTest::addColumn<QString>("report");
    QTest::addColumn<QStringList>("calls");

    // A receive that reads the data register has four calls; one stopped by the status skips only
    // the data read.
    const QStringList read{kOpen, kStatus, kData, kClose};
    const QStringList stopped{kOpen, kStatus, kClose};
    const QString received = receivedReport(QStringLiteral("41"));
    const QString unchanged = exactly(kBefore);

    // Each outcome is added twice, once as a button and once as a poll, with the row name saying
    // which through fBtn.
    for (const Asker asker : {Asker::Button, Asker::Poll}) {
        const bool fBtn = asker == Asker::Button;
        // The lambda returns the row's QTestData so that the columns can be chained; asker fills
        // the first column.
        const auto row = [asker, fBtn](const char *name) -> QTestData & {
            return QTest::addRow("%s, fBtn %s", name, fBtn ? "true" : "false") << asker;
        };
        // A poll stays quiet when not connected, when nothing is selected, on a refused open and
        // on an empty upload register, but every failed read or close is reported to both askers.
        row("not connected") << Link::NotConnected << 0 << Byte::NotCrossed
                             << (fBtn ? exactly("Not connected.") : unchanged) << QStringList();
        row("nothing selected") << Link::NothingSelected << 0 << Byte::NotCrossed
                                << (fBtn ? exactly("Not connected.") : unchanged) << QStringList();
        row("open refused") << Link::OpenRefused << 0 << Byte::NotCrossed
                            << (fBtn ? exactly("Connection error") : unchanged) << QStringList{kOpen};
        row("status read fails") << Link::StatusReadFails << 0 << Byte::NotCrossed
                                 << exactly("Data transfer error") << stopped;
        row("status read and close fail") << Link::StatusReadAndCloseFail << 0 << Byte::NotCrossed
                                          << exactly("Connection error") << stopped;
        // Bit 0x02 stops a receive: 0x02 and 0x03 have it, while 0x01 and 0xFC below do not.
        row("upload empty 0x02") << Link::Answers << 0x02 << Byte::NotCrossed
                                 << (fBtn ? exactly("Upload register is empty") : unchanged) << stopped;
        row("upload empty 0x03") << Link::Answers << 0x03 << Byte::NotCrossed
                                 << (fBtn ? exactly("Upload register is empty") : unchanged) << stopped;
        row("upload empty, close fails") << Link::CloseFails << 0x02 << Byte::NotCrossed
                                         << exactly("Connection error") << stopped;
        row("data read fails") << Link::TransferFails << 0 << Byte::NotCrossed
                               << exactly("Data transfer error") << read;
        row("data read and close fail") << Link::TransferAndCloseFail << 0 << Byte::NotCrossed
                                        << exactly("Connection error") << read;
        row("received") << Link::Answers << 0 << Byte::Crossed << received << read;
        row("download-full bit 0x01 is not looked at") << Link::Answers << 0x01 << Byte::Crossed
                                                       << received << read;
        row("bits 0xFC are not looked at") << Link::Answers << 0xFC << Byte::Crossed
                                           << received << read;
        // The byte has left the board: the caller gets it, the line tells of the close.
        row("close fails after the read") << Link::CloseFails << 0 << Byte::Crossed
                                          << exactly("Connection error") << read;
    }
}

void TestDeviceLink::getReg()
{
    QFETCH(Asker, asker);
    QFETCH(Link, link);
    QFETCH(int, status);
    QFETCH(Byte, byte);
    QFETCH(QString, report);
    QFETCH(QStringList, calls);

    Form1 form;
    script(form, link, status, Exchange::Get);
    FakeQorutil &lib = FakeQorutil::instance();
    // Set after script() because script() does not touch it; this is the byte the data read hands
    // back.
    lib.toReceive = {0x41};

    const bool crossed = byte == Byte::Crossed;
    // got is checked only when the byte crossed, since a failed receive gives no value to compare.
    std::uint8_t got = 0;
    // The second argument is true only for the button, which selects the reporting behaviour.
    QCOMPARE(form.ComGetReg(&got, asker == Asker::Button), crossed);
    if (crossed)
        QCOMPARE(got, std::uint8_t{0x41});
    QVERIFY2(matches(report, form.lblStatus->text()),
             qPrintable(form.lblStatus->text()));
    QCOMPARE(lib.calls, calls);
    checkChannelsClean();
}

void TestDeviceLink::byteForms_data()
{
    QTest::addColumn<int>("byte");
    QTest::addColumn<QString>("hex");
    // The report's hex is lowercase and not padded: 13 gives "d" and 0 gives "0".
    QTest::newRow("0") << 0 << QStringLiteral("0");
    QTest::newRow("13") << 13 << QStringLiteral("d");
    QTest::newRow("65") << 65 << QStringLiteral("41");
    QTest::newRow("255") << 255 << QStringLiteral("ff");
}

void TestDeviceLink::byteForms()
{
    QFETCH(int, byte);
    QFETCH(QString, hex);
    const auto b = static_cast<std::uint8_t>(byte);

    Form1 form;
    // Status 0 clears bit 0x01, so the send goes through for every byte.
    select(form, 1);
    FakeQorutil::instance().status = 0;
    QVERIFY(form.ComPutReg(b));
    QVERIFY2(matches(sentReport(hex), form.lblStatus->text()),
             qPrintable(form.lblStatus->text()));

    FakeQorutil::instance().toReceive = {b};
    std::uint8_t got = 0;
    // A poll's successful receive still writes its report, which is checked in the same hex form.
    QVERIFY(form.ComGetReg(&got, false));
    QCOMPARE(got, b);
    QVERIFY2(matches(receivedReport(hex), form.lblStatus->text()),
             qPrintable(form.lblStatus->text()));
}

void TestDeviceLink::timeText_data()
{
    QTest::addColumn<QTime>("local");
    QTest::addColumn<int>("microseconds");
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("text");

    const QLocale c = QLocale::c();
    // 51290 microseconds gives ".0512": the fraction has four digits, in tenths of a millisecond.
    QTest::newRow("afternoon") << QTime(14, 3, 27) << 51290 << c << QStringLiteral("14:03:27.0512");
    // 45670 microseconds gives ".0456" and not ".0457", so the digits are cut.
    QTest::newRow("cut, not rounded") << QTime(7, 5, 3) << 45670 << c << QStringLiteral("07:05:03.0456");
    // 999999 microseconds gives ".9999" and never carries into the next second.
    QTest::newRow("last tenth before the second") << QTime(23, 59, 59) << 999999 << c << QStringLiteral("23:59:59.9999");
    QTest::newRow("on the second") << QTime(0, 0, 0) << 0 << c << QStringLiteral("00:00:00.0000");
    // 99 microseconds is below a tenth of a millisecond, so the fraction shows ".0000".
    QTest::newRow("below a tenth of a millisecond") << QTime(12, 0, 1) << 99 << c << QStringLiteral("12:00:01.0000");
    // The locale gives the separator between the fields; the fraction keeps its point.
    QTest::newRow("Finnish separator") << QTime(7, 5, 3) << 45670 << QLocale(QLocale::Finnish)
                                       << QStringLiteral("07.05.03.0456");
    // Locales whose time format uses a colon, or no single separator, give the colon.
    QTest::newRow("German separator") << QTime(7, 5, 3) << 45670 << QLocale(QLocale::German)
                                      << QStringLiteral("07:05:03.0456");
    // Unit words between the fields ("H時mm分") are no separator.
    QTest::newRow("French Canadian unit word") << QTime(7, 5, 3) << 45670 << QLocale(QStringLiteral("fr_CA"))
                                               << QStringLiteral("07:05:03.0456");
    QTest::newRow("Japanese separator") << QTime(7, 5, 3) << 45670 << QLocale(QLocale::Japanese)
                                        << QStringLiteral("07:05:03.0456");
}

void TestDeviceLink::timeText()
{
    QFETCH(QTime, local);
    QFETCH(int, microseconds);
    QFETCH(QLocale, locale);
    QFETCH(QString, text);

    // A QDateTime built from a date and a time is in local time, so these seconds correspond to
    // the local time `local`, which timeText is expected to show again.
    const qint64 seconds = QDateTime(QDate(2026, 3, 14), local).toSecsSinceEpoch();
    const auto t = std::chrono::system_clock::time_point(std::chrono::seconds(seconds))
        + std::chrono::microseconds(microseconds);
    QCOMPARE(ReportFormat::timeText(t, locale), text);
    // The stamper of many bytes gives the same text, from a second it has seen or not.
    ReportFormat::TimeStamper stamper(ReportFormat::timeSeparator(locale));
    // The earlier second goes first and t is then asked twice, so the second call at t comes from
    // a second the stamper has just seen.
    QCOMPARE(stamper.text(t - std::chrono::seconds(1)), ReportFormat::timeText(t - std::chrono::seconds(1), locale));
    QCOMPARE(stamper.text(t), text);
    QCOMPARE(stamper.text(t), text);
}

void TestDeviceLink::deviceName_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<Asker>("asker"); // the button: a selection's connection test
    QTest::addColumn<QByteArray>("nameBytes"); // empty: the library is not asked
    QTest::addColumn<QString>("report");

    // 255 characters fit in the name buffer with a terminating zero; 256 do not, and the library
    // is never asked.
    const QString longest(255, QLatin1Char('n'));
    const QString tooLong(256, QLatin1Char('n'));
    QTest::newRow("255 characters fill all but the last byte")
        << longest << Asker::Button << QByteArray(255, 'n') << exactly("Connnected");
    QTest::newRow("256 characters are refused, reported")
        << tooLong << Asker::Button << QByteArray() << exactly("Connection error");
    // The poll leaves the label as select() wrote it.
    QTest::newRow("256 characters are refused, quietly")
        << tooLong << Asker::Poll << QByteArray() << exactly(kBefore);
    QTest::newRow("Latin-1 goes back byte for byte")
        << QStringLiteral("Caf\u00e9 \u00ff") << Asker::Button << QByteArray("Caf\xe9 \xff") << exactly("Connnected");
    // U+0141 keeps only its low byte, 0x41.
    QTest::newRow("above 255 keeps the low 8 bits")
        << QStringLiteral("\u0141") << Asker::Button << QByteArray("\x41") << exactly("Connnected");
}

void TestDeviceLink::deviceName()
{
    QFETCH(QString, entry);
    QFETCH(Asker, asker);
    QFETCH(QByteArray, nameBytes);
    QFETCH(QString, report);

    Form1 form;
    select(form, 1, {QStringLiteral("< Not Connected >"), entry});
    // Reporting: the connection test of a selection; quiet: a poll's receive.
    std::uint8_t byte = 0;
    // The button calls the selection handler directly, since select() blocked the signal; the only
    // poll row has a name that is too long, so its receive must fail.
    if (asker == Asker::Button)
        form.cboConnection_SelectedIndexChanged();
    else
        QVERIFY(!form.ComGetReg(&byte, false));

    FakeQorutil &lib = FakeQorutil::instance();
    // An empty nameBytes means that nothing reached the library, not even the open.
    if (nameBytes.isEmpty()) {
        QCOMPARE(lib.calls, QStringList());
    } else {
        // lastNameBuffer is the whole buffer the double was given; its first bytes must be the
        // name.
        QCOMPARE(lib.lastNameBuffer.left(nameBytes.size()), nameBytes);
        // Everything after the name stays zero, the last byte of the buffer included.
        QCOMPARE(lib.lastNameBuffer.mid(nameBytes.size()), QByteArray(QOR_NAME_SIZE - nameBytes.size(), '\0'));
    }
    QVERIFY2(matches(report, form.lblStatus->text()),
             qPrintable(form.lblStatus->text()));
    checkChannelsClean();
}

void TestDeviceLink::openWithoutHandle()
{
    // A library that claims success but hands back no handle has opened nothing
    // the program could ever close.
    Form1 form;
    select(form, 1);
    // The double's open succeeds but gives no handle, so the send must fail without trying to
    // close.
    FakeQorutil::instance().openGivesNoHandle = true;
    QVERIFY(!form.ComPutReg(0x41));
    QCOMPARE(form.lblStatus->text(), QStringLiteral("Connection error"));
    // Only the open appears in the log: neither the status nor the data register was touched.
    QCOMPARE(FakeQorutil::instance().calls, QStringList{kOpen});
}

// QTEST_MAIN creates the application object that Form1's widgets need before any test runs.
QTEST_MAIN(TestDeviceLink)
#include "test_device_link.moc"
