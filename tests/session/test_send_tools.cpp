// The send bar and the quick sends on the port's bare window and its scripted
// board: what they send, through a board that is full at first, and how a
// repeat ends.
#include "key_strokes.h"
#include "port_fixture.h"
#include "session_fixture.h"
#include "session/quick_sends.h"
#include "session/quick_sends_dialog.h"
#include "session/send_bar.h"
#include "session/send_progress.h"
#include "session/send_tools.h"
#include "session/session_recorder.h"
#include "session/session_tools.h"
#include "pane/terminal_pane.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace PortFixture;
using namespace SessionFixture;
using SendSyntax::LineEnd;
using SendSyntax::Mode;

class TestSendTools : public QObject
{
    Q_OBJECT

private:
    // Temporary folder that holds the recording logs for the whole test run; `initTestCase` fails
    // at once if it could not be made.
    QTemporaryDir dir_;

    // Looks the recorder up by object name among the tools' children, so it is null if no child
    // carries that name.
    static SessionRecorder *recorder(PortWindow &w) { return w.tools->findChild<SessionRecorder *>(QStringLiteral("recorder")); }
    // Opens the pane's bar with F2 and fills it in.
    static SendBar *openBar(TerminalPane *pane, const QString &input, Mode mode, LineEnd end)
    {
        deliver(pane, key(Qt::Key_F2));
        auto *bar = pane->findChild<SendBar *>(QStringLiteral("sendBar"));
        // Null when F2 did not bring up a visible bar, so every caller checks the result with
        // QVERIFY before using it.
        if (!bar || !bar->isVisible())
            return nullptr;
        // Row 1 of the mode box is hex and row 0 is text, as the dialog test also reads back.
        bar->findChild<QComboBox *>(QStringLiteral("sendMode"))->setCurrentIndex(mode == Mode::Hex ? 1 : 0);
        // The line-end rows follow the order of `LineEnd`, so the enum's value is the row index.
        bar->findChild<QComboBox *>(QStringLiteral("sendLineEnd"))->setCurrentIndex(int(end));
        bar->findChild<QLineEdit *>(QStringLiteral("sendInput"))->setText(input);
        return bar;
    }
    static QLineEdit *inputOf(SendBar *bar) { return bar->findChild<QLineEdit *>(QStringLiteral("sendInput")); }

private slots:
    // Runs once before all tests; `init` runs before each one.
    void initTestCase();
    void init();
    // Each `_data` slot adds rows, and QTest runs the test of the same name once per row, with the
    // columns taken by QFETCH.
    void barSendsAsAFileGoes_data();
    void barSendsAsAFileGoes();
    void barSendsNothingItCannotRead_data();
    void barSendsNothingItCannotRead();
    void barKeepsItsKeysAndHistory();
    void quickSendByKeyAndMenu();
    void quickSendsDialogKeepsWhatIsTyped();
    void repeatSkipsAndStops_data();
    void repeatSkipsAndStops();
    void quickSendTitles_data();
    void quickSendTitles();
};

void TestSendTools::initTestCase()
{
    QVERIFY(dir_.isValid());
    // Puts QStandardPaths in its test locations, so what the suite keeps does not touch the user's
    // own settings.
    QStandardPaths::setTestModeEnabled(true);
    // The organization and application names decide where a default-constructed QSettings keeps
    // its values, which `init` then clears.
    QCoreApplication::setOrganizationName(QStringLiteral("TalvorenTest"));
    QCoreApplication::setApplicationName(QStringLiteral("test_send_tools"));
}

void TestSendTools::init()
{
    // Clears what the quick sends and the bar kept, so each test starts from empty slots.
    QSettings().clear();
    // The send history keeps its lines under its own application name in the same organization.
    // Clearing it too stops an earlier test's lines from turning up under Up.
    QSettings(QCoreApplication::organizationName(), SendHistory::applicationName()).clear();
}

void TestSendTools::barSendsAsAFileGoes_data()
{
    QTest::addColumn<QString>("paneName");
    QTest::addColumn<QString>("input");
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<LineEnd>("lineEnd");
    QTest::addColumn<QByteArray>("bytes");
    // The byte array is built with an explicit size of 6 (A, T, 0x00, 0xff, CR, LF) because the
    // embedded zero would otherwise end the string. The escapes `\x00` and `\xff` each become one
    // byte.
    QTest::newRow("text with escapes, CR LF, from the combined pane")
        << "txtTerm" << "AT\\x00\\xff" << Mode::Text << LineEnd::CRLF << QByteArray("AT\x00\xff\r\n", 6);
    // The hex digits are read in pairs, across spaces and either case: aa 55 01 ff, then LF, which
    // makes 5 bytes.
    QTest::newRow("hex, LF, from the transmit pane") << "txtOut" << "aa55 01 FF" << Mode::Hex << LineEnd::LF
                                                     << QByteArray("\xaa\x55\x01\xff\n");
    // The four escapes become CR, LF, tab and one backslash, and no line end is added, so the row
    // sends 4 bytes.
    QTest::newRow("text, no line end, from the receive pane") << "txtIn" << "\\r\\n\\t\\\\" << Mode::Text << LineEnd::None
                                                             << QByteArray("\r\n\t\\");
}

void TestSendTools::barSendsAsAFileGoes()
{
    QFETCH(QString, paneName);
    QFETCH(QString, input);
    QFETCH(Mode, mode);
    QFETCH(LineEnd, lineEnd);
    QFETCH(QByteArray, bytes);
    PortWindow w;
    QVERIFY(w.show());
    // Each row logs to its own file, named after the pane, so no row reads another row's lines.
    const QString path = dir_.filePath(QStringLiteral("bar-%1.log").arg(paneName));
    // The timeline format writes one line per byte, which lets the log be counted against the
    // bytes sent.
    QVERIFY(recorder(w)->start(path, SessionRecorder::Format::Timeline));
    auto *pane = w.window.findChild<TerminalPane *>(paneName);
    SendBar *bar = openBar(pane, input, mode, lineEnd);
    QVERIFY(bar);
    // The count is shown before sending and includes the line end; the first row reads "6 bytes".
    QCOMPARE(bar->findChild<QLabel *>(QStringLiteral("sendCount"))->text(),
             QStringLiteral("%1 bytes").arg(bytes.size()));

    // Full at first: the send waits and tries again, as a file send does.
    w.board.fullAfter = 0;
    // Return is delivered with its "\r" text, as a real key press carries it.
    deliver(inputOf(bar), key(Qt::Key_Return, QStringLiteral("\r")));
    // The send has started even though the board takes nothing yet.
    QVERIFY(w.tools->isSending());
    // After 30 ms the board has still taken nothing, so the send is waiting rather than failing or
    // dropping bytes.
    QTest::qWait(30);
    QVERIFY(w.board.taken.isEmpty());
    // A short wait shows no progress yet, as a file send would at once.
    auto *progress = w.window.findChild<SendProgress *>(QStringLiteral("sendProgress"));
    QVERIFY(progress && !progress->isVisible());
    // From here the board takes everything again, and the waiting send goes on.
    w.board.fullAfter = -1;
    // Fails the row if the send never finishes once the board drains.
    QVERIFY(w.sendDone());

    QCOMPARE(w.board.taken, bytes); // once, whole, in order
    // fromLatin1 maps each byte to the character with the same code, which is how the panes show
    // bytes.
    const QString shown = QString::fromLatin1(bytes);
    // Whichever pane the bar was opened from, the bytes show in the combined pane and in the
    // transmit pane, and the receive pane stays as it was.
    QCOMPARE(w.txtTerm->text(), kStartTerm + shown);
    QCOMPARE(w.txtOut->text(), kStartOut + shown);
    QCOMPARE(w.txtIn->text(), kStartIn);
    // Stopping the recorder before the read lets the file be read whole.
    QVERIFY(recorder(w)->stop());
    QFile log(path);
    QVERIFY(log.open(QIODevice::ReadOnly));
    // One "TX " line per byte sent: 6 in the first row, 5 in the second, 4 in the third.
    QCOMPARE(log.readAll().count("TX "), bytes.size());
    // The send raised no message box.
    QVERIFY(takeMessages(w.window).isEmpty());
    // The bar stays open for the next line, empty.
    QVERIFY(bar->isVisible());
    QCOMPARE(inputOf(bar)->text(), QString());
}

// Rows the bar cannot turn into bytes, each with a part of the reason that its count label gives.
void TestSendTools::barSendsNothingItCannotRead_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<QString>("why");
    // `\x` followed by only one hex digit cannot be read.
    QTest::newRow("\\x with one digit") << "AT\\x4" << Mode::Text << "two hex digits";
    // The euro sign lies above 0xff, so it has no single byte; the label names its code point.
    QTest::newRow("character above 0xff") << QString::fromUtf8("price \u20ac") << Mode::Text << "U+20ac";
    // "0d 0a f" holds five hex digits, and five cannot be split into pairs.
    QTest::newRow("odd hex digit") << "0d 0a f" << Mode::Hex << "odd number";
}

void TestSendTools::barSendsNothingItCannotRead()
{
    QFETCH(QString, input);
    QFETCH(Mode, mode);
    QFETCH(QString, why);
    PortWindow w;
    QVERIFY(w.show());
    SendBar *bar = openBar(w.txtOut, input, mode, LineEnd::CRLF);
    QVERIFY(bar);
    // The pane's own base colour serves as the untinted reference.
    const QColor plain = w.txtOut->palette().color(QPalette::Base);
    // An unreadable input is tinted with a base colour that differs from the pane's.
    QVERIFY(inputOf(bar)->palette().color(QPalette::Base) != plain);
    // The label text is printed on failure, so a mismatch shows what the label said.
    QVERIFY2(bar->findChild<QLabel *>(QStringLiteral("sendCount"))->text().contains(why),
             qPrintable(bar->findChild<QLabel *>(QStringLiteral("sendCount"))->text()));
    // Return on an unreadable line starts no send, the board takes nothing, and the transmit pane
    // is unchanged.
    deliver(inputOf(bar), key(Qt::Key_Return, QStringLiteral("\r")));
    QTest::qWait(20);
    QVERIFY(!w.tools->isSending());
    QVERIFY(w.board.taken.isEmpty());
    QCOMPARE(w.txtOut->text(), kStartOut);
    QCOMPARE(inputOf(bar)->text(), input); // kept, to be mended
    // Mended, the tint goes.
    inputOf(bar)->setText(QStringLiteral("41"));
    bar->findChild<QComboBox *>(QStringLiteral("sendMode"))->setCurrentIndex(1);
    QCOMPARE(inputOf(bar)->palette().color(QPalette::Base), plain);
}

void TestSendTools::barKeepsItsKeysAndHistory()
{
    {
        // The first window lives in its own block, so it is destroyed before the second is built;
        // the history has to survive through the settings alone.
        PortWindow w;
        QVERIFY(w.show());
            SendBar *bar = openBar(w.txtTerm, QString(), Mode::Text, LineEnd::None);
        QVERIFY(bar);
        // Typing into the bar sends nothing by itself and never reaches the pane.
        for (const char c : QByteArray("one"))
            deliver(inputOf(bar), letter(c));
        QCOMPARE(inputOf(bar)->text(), QStringLiteral("one"));
        QVERIFY(w.board.taken.isEmpty());
        QCOMPARE(w.txtTerm->text(), kStartTerm);
        // Enter on the keypad sends just as Return does.
        deliver(inputOf(bar), key(Qt::Key_Enter, QStringLiteral("\r")));
        QVERIFY(w.sendDone());
        // The next three lines are sent in hex mode.
        bar->findChild<QComboBox *>(QStringLiteral("sendMode"))->setCurrentIndex(1);
        // "0d0a" is sent twice in a row to check that the history keeps a line only once when it
        // repeats back to back.
        for (const QString &line : {QStringLiteral("0d0a"), QStringLiteral("0d0a"), QStringLiteral("ff")}) {
            inputOf(bar)->setText(line);
            deliver(inputOf(bar), key(Qt::Key_Return, QStringLiteral("\r")));
            QVERIFY(w.sendDone());
        }
        // "one" with no line end, then two CR LF pairs, then 0xff.
        QCOMPARE(w.board.taken, QByteArray("one\r\n\r\n\xff"));
        // Escape closes the bar and gives the pane back its keys.
        deliver(inputOf(bar), key(Qt::Key_Escape, QStringLiteral("\x1b")));
        QVERIFY(!bar->isVisible());
        QCOMPARE(w.board.taken, QByteArray("one\r\n\r\n\xff"));
    }
    // Kept for the next window; Up walks back (no repeat in a row), Down comes back
    // to what was being typed, and the mode comes with each line.
    PortWindow w;
    QVERIFY(w.show());
    // "draft" is typed into the bar but not sent, so Down can later come back to it.
    SendBar *bar = openBar(w.txtOut, QStringLiteral("draft"), Mode::Text, LineEnd::None);
    QVERIFY(bar);
    auto *modeBox = bar->findChild<QComboBox *>(QStringLiteral("sendMode"));
    QStringList walked;
    // Four presses of Up over three kept lines: the fourth stays on the oldest line, "one".
    for (int i = 0; i < 4; ++i) {
        deliver(inputOf(bar), key(Qt::Key_Up));
        // The mode each line was sent in is noted next to its text.
        walked << inputOf(bar)->text() + (modeBox->currentIndex() == 1 ? QStringLiteral(" (hex)") : QString());
    }
    // The second "0d0a" was not kept as a separate line, so only three lines are kept, newest
    // first.
    QCOMPARE(walked, (QStringList{"ff (hex)", "0d0a (hex)", "one", "one"}));
    // Two presses of Down from "one" go through "0d0a" to "ff".
    deliver(inputOf(bar), key(Qt::Key_Down));
    deliver(inputOf(bar), key(Qt::Key_Down));
    QCOMPARE(inputOf(bar)->text(), QStringLiteral("ff"));
    // One more Down after the newest line brings back the unsent draft.
    deliver(inputOf(bar), key(Qt::Key_Down));
    QCOMPARE(inputOf(bar)->text(), QStringLiteral("draft"));
    // Walking the history sends nothing.
    QVERIFY(w.board.taken.isEmpty());
}

void TestSendTools::quickSendByKeyAndMenu()
{
    PortWindow w;
    QVERIFY(w.show());
    // Slot n answers Shift+F(n+1) and the menu entry actionQuickSend(n+1): slot 0 answers
    // Shift+F1, and slot 11 answers actionQuickSend12.
    QuickSends::Slots quickSlots;
    // A repeat of 0 sends the slot once.
    quickSlots[0] = QuickSlot{QStringLiteral("Reset"), QStringLiteral("AA 55 01 FF"), Mode::Hex, LineEnd::None, 0};
    // A slot with no name; its content uses a text escape.
    quickSlots[11] = QuickSlot{QString(), QStringLiteral("ver\\x3f"), Mode::Text, LineEnd::LF, 0};
    w.sendTools->quickSends()->setQuickSlots(quickSlots);

    // By its key, in any pane; the board is full at first.
    w.board.fullAfter = 0;
    // Shift+F1 is pressed in the receive pane, yet what goes still shows only in the transmit
    // pane.
    deliver(w.txtIn, key(Qt::Key_F1, QString(), Qt::ShiftModifier));
    QVERIFY(w.tools->isSending());
    QTest::qWait(30);
    w.board.fullAfter = -1;
    QVERIFY(w.sendDone());
    QCOMPARE(w.board.taken, QByteArray("\xaa\x55\x01\xff"));
    QCOMPARE(w.txtIn->text(), kStartIn);
    QCOMPARE(w.txtOut->text(), kStartOut + QString::fromLatin1("\xaa\x55\x01\xff"));

    // From the menu, full at first again.
    w.board.fullAfter = w.board.taken.size();
    // Triggered from the combined pane's menu, slot 11 sends "ver?" followed by LF.
    QVERIFY(trigger(w.txtTerm, QStringLiteral("actionQuickSend12")));
    QTest::qWait(30);
    w.board.fullAfter = -1;
    QVERIFY(w.sendDone());
    QCOMPARE(w.board.taken, QByteArray("\xaa\x55\x01\xffver?\n"));
    QCOMPARE(w.txtTerm->text(), kStartTerm + QString::fromLatin1("\xaa\x55\x01\xffver?\n"));

    // An empty slot sends nothing; its menu entry is off, and its key is the pane's.
    QVERIFY(!trigger(w.txtTerm, QStringLiteral("actionQuickSend2")));
    // Shift+F2 with slot 1 empty is left to the pane, and nothing goes out.
    deliver(w.txtOut, key(Qt::Key_F2, QString(), Qt::ShiftModifier));
    QTest::qWait(20);
    QCOMPARE(w.board.taken, QByteArray("\xaa\x55\x01\xffver?\n"));
    QVERIFY(takeMessages(w.window).isEmpty());
    // Kept for the next window.
    QCOMPARE(QuickSends([](const QByteArray &, const QString &) { return true; }, QStringLiteral("quickSends"))
                 .quickSlots()[0].content,
             QStringLiteral("AA 55 01 FF"));
}

void TestSendTools::quickSendsDialogKeepsWhatIsTyped()
{
    PortWindow w;
    QVERIFY(w.show());
    QuickSends *quick = w.sendTools->quickSends();
    QuickSends::Slots quickSlots;
    quickSlots[0] = QuickSlot{QStringLiteral("Reset"), QStringLiteral("AA 55"), Mode::Hex, LineEnd::CR, 0};
    quick->setQuickSlots(quickSlots);
    // Opening the dialog from the transmit pane's menu.
    QVERIFY(trigger(w.txtOut, QStringLiteral("actionQuickSends")));
    auto *dialog = w.window.findChild<QuickSendsDialog *>(QStringLiteral("quickSendsDialog"));
    QVERIFY(dialog && dialog->isVisible());
    // Dialog rows are numbered from 1 and slots from 0: row 1 is slot 0, and row 3 is slot 2.
    const auto edit = [dialog](const char *name) { return dialog->findChild<QLineEdit *>(QLatin1String(name)); };
    const auto box = [dialog](const char *name) { return dialog->findChild<QComboBox *>(QLatin1String(name)); };

    // What is kept shows in its row.
    QCOMPARE(edit("quickName1")->text(), QStringLiteral("Reset"));
    QCOMPARE(edit("quickContent1")->text(), QStringLiteral("AA 55"));
    // Slot 0 is in hex mode and ends with CR; both show as row 1 of their boxes.
    QCOMPARE(box("quickMode1")->currentIndex(), 1);
    QCOMPARE(box("quickLineEnd1")->currentIndex(), 1);

    // Content that cannot be read is tinted and says why, and is kept as typed.
    QLineEdit *content = edit("quickContent3");
    const QColor plain = content->palette().color(QPalette::Base);
    // Row 3 is set to hex before the text, so the odd digit count is judged as hex.
    box("quickMode3")->setCurrentIndex(1);
    content->setText(QStringLiteral("0d 0a f"));
    // Unreadable content is tinted and its tooltip gives the reason.
    QVERIFY(content->palette().color(QPalette::Base) != plain);
    QVERIFY2(content->toolTip().contains(QLatin1String("odd number")), qPrintable(content->toolTip()));
    content->setText(QStringLiteral("0d 0a"));
    QCOMPARE(content->palette().color(QPalette::Base), plain);

    edit("quickName3")->setText(QStringLiteral("Ping"));
    // Line-end row 3 is CRLF, as the check below shows.
    box("quickLineEnd3")->setCurrentIndex(3);
    dialog->findChild<QSpinBox *>(QStringLiteral("quickRepeat3"))->setValue(250);
    // Accepting writes the rows back into the slots.
    dialog->accept();
    const QuickSlot &kept = quick->quickSlots()[2];
    QCOMPARE(kept.name, QStringLiteral("Ping"));
    QCOMPARE(kept.content, QStringLiteral("0d 0a"));
    QCOMPARE(kept.mode, Mode::Hex);
    QCOMPARE(kept.lineEnd, LineEnd::CRLF);
    QCOMPARE(kept.repeatMs, 250);
    // Editing row 3 left slot 0 as it was.
    QCOMPARE(quick->quickSlots()[0].content, QStringLiteral("AA 55"));
    QCOMPARE(quick->quickSlots()[0].lineEnd, LineEnd::CR);
}

// The three ways the test ends a repeat.
void TestSendTools::repeatSkipsAndStops_data()
{
    QTest::addColumn<QString>("stopBy");
    QTest::newRow("menu") << "menu";
    QTest::newRow("Escape in the send bar") << "escape";
    QTest::newRow("a second press of its key") << "key";
}

void TestSendTools::repeatSkipsAndStops()
{
    QFETCH(QString, stopBy);
    PortWindow w;
    QVERIFY(w.show());
    QuickSends *quick = w.sendTools->quickSends();
    QuickSends::Slots quickSlots;
    // Slot 2 answers Shift+F3 and repeats "p" with CR every 2 ms.
    quickSlots[2] = QuickSlot{QStringLiteral("Ping"), QStringLiteral("p"), Mode::Text, LineEnd::CR, 2};
    quick->setQuickSlots(quickSlots);
    // The label beside the status line that shows a repeat is running.
    auto *mark = w.window.findChild<QLabel *>(QStringLiteral("lblRepeating"));

    // A full board: the first send waits, and the repetitions meanwhile are skipped,
    // never queued behind it.
    w.board.fullAfter = 0;
    // Counts every repeatSkipped signal, to compare with the quick sends' own count.
    QSignalSpy skips(quick, &QuickSends::repeatSkipped);
    // Shift+F3 starts the repeat.
    deliver(w.txtOut, key(Qt::Key_F3, QString(), Qt::ShiftModifier));
    QVERIFY(quick->isRepeating());
    QVERIFY(mark->isVisible());
    QVERIFY(mark->text().contains(QLatin1String("Ping")));
    // Each skip is counted as it is told: a count that lags shows at once.
    QTRY_VERIFY(skips.count() >= 10);
    QCOMPARE(quick->repeatsSkipped(), qint64(skips.count()));
    QVERIFY(w.board.taken.isEmpty());
    // The mark also tells that repetitions were skipped.
    QTRY_VERIFY(mark->text().contains(QLatin1String("skipped")));
    w.board.fullAfter = -1;
    // Once the board drains, repetitions go again; the test waits for at least three, at 2 bytes
    // each.
    QTRY_VERIFY(w.board.taken.size() >= 3 * 2);

    // Picks the way to stop by the first letter of the row's value.
    switch (stopBy.at(0).unicode()) {
    case 'm':
        QVERIFY(trigger(w.txtTerm, QStringLiteral("actionStopRepeat")));
        break;
    case 'e': {
        // F2 opens the bar on the transmit pane, and the Escape below goes to its input.
        deliver(w.txtOut, key(Qt::Key_F2));
        auto *bar = w.txtOut->findChild<SendBar *>(QStringLiteral("sendBar"));
        deliver(inputOf(bar), key(Qt::Key_Escape, QStringLiteral("\x1b")));
        QVERIFY(bar->isVisible()); // the first Escape ends the repeat only
        break;
    }
    default:
        // A second press of Shift+F3, this time from the combined pane, ends the repeat.
        deliver(w.txtTerm, key(Qt::Key_F3, QString(), Qt::ShiftModifier));
        break;
    }
    // Each way of stopping ends the repeat and hides the mark.
    QVERIFY(!quick->isRepeating());
    QVERIFY(!mark->isVisible());
    QVERIFY(w.sendDone());
    const QByteArray written = w.board.taken;
    QTest::qWait(30);
    QCOMPARE(w.board.taken, written); // nothing after the stop
    // Every repetition went whole, one after another; the skipped ones not at all.
    QCOMPARE(written.size() % 2, 0);
    QCOMPARE(written, QByteArray("p\r").repeated(written.size() / 2));
    QCOMPARE(written.size() / 2, quick->repeatsSent());
    // Every repetition that went also shows in the transmit pane.
    QCOMPARE(w.txtOut->text(), kStartOut + QString::fromLatin1(written));
    QVERIFY(takeMessages(w.window).isEmpty());
}

void TestSendTools::quickSendTitles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("content");
    QTest::addColumn<int>("repeatMs");
    QTest::addColumn<QString>("entry"); // in the Quick Send menu
    QTest::addColumn<QString>("mark");  // beside the status line while it repeats; empty: none
    QTest::addColumn<QString>("stop");  // the menu's entry that ends the repeat; empty: none
    // A repeating slot's entry adds "(every N ms)" to its name, and the mark and the stop entry
    // name it too.
    QTest::newRow("a name") << "Ping" << "p" << 250 << "Ping (every 250 ms)" << "Repeating Ping"
                            << "Stop Repeating Ping";
    // Written as the user wrote it: a %1 in a name is no place for the interval.
    QTest::newRow("a name with %1") << "50%1 duty" << "d" << 700 << "50%1 duty (every 700 ms)"
                                    << "Repeating 50%1 duty" << "Stop Repeating 50%1 duty";
    QTest::newRow("a name with %2 before %1") << "%2 of %1" << "d" << 700 << "%2 of %1 (every 700 ms)"
                                              << "Repeating %2 of %1" << "Stop Repeating %2 of %1";
    // Without a name the content stands as the title, shown as typed with its escapes unread.
    QTest::newRow("no name: its content") << QString() << "AT%1\\r" << 1000 << "AT%1\\r (every 1000 ms)"
                                          << "Repeating AT%1\\r" << "Stop Repeating AT%1\\r";
    // With a repeat of 0 the entry has no interval, and neither a mark nor a stop entry appears.
    QTest::newRow("a name with %1, sent once") << "50%1 duty" << "d" << 0 << "50%1 duty" << QString() << QString();
}

void TestSendTools::quickSendTitles()
{
    QFETCH(QString, name);
    QFETCH(QString, content);
    QFETCH(int, repeatMs);
    QFETCH(QString, entry);
    QFETCH(QString, mark);
    QFETCH(QString, stop);
    PortWindow w;
    QVERIFY(w.show());
    QuickSends::Slots quickSlots;
    // Slot 4 is the menu's actionQuickSend5.
    quickSlots[4] = QuickSlot{name, content, Mode::Text, LineEnd::None, repeatMs};
    w.sendTools->quickSends()->setQuickSlots(quickSlots);
    // Finds the entry as the pane's menu shows it; it is null if the entry is not shown.
    QAction *quick = PaneMenu::shownAction(w.txtOut, QStringLiteral("actionQuickSend5"));
    QVERIFY(quick);
    QCOMPARE(quick->text(), entry);

    QVERIFY(trigger(w.txtOut, QStringLiteral("actionQuickSend5")));
    auto *repeating = w.window.findChild<QLabel *>(QStringLiteral("lblRepeating"));
    // An empty mark means the slot is sent once: no mark and no stop entry.
    if (mark.isEmpty()) {
        QVERIFY(!repeating->isVisible());
        QVERIFY(!PaneMenu::shownAction(w.txtTerm, QStringLiteral("actionStopRepeat")));
    } else {
        QVERIFY(repeating->isVisible());
        QCOMPARE(repeating->text(), mark);
        // The stop entry is found in the combined pane's menu, though the repeat began from the
        // transmit pane.
        QAction *stopEntry = PaneMenu::shownAction(w.txtTerm, QStringLiteral("actionStopRepeat"));
        QVERIFY(stopEntry);
        QCOMPARE(stopEntry->text(), stop);
        QVERIFY(trigger(w.txtTerm, QStringLiteral("actionStopRepeat")));
        QVERIFY(!repeating->isVisible());
    }
    // Sending once or stopping a repeat still lets at least one send go whole.
    QVERIFY(w.sendDone());
    QVERIFY(!w.board.taken.isEmpty());
    QVERIFY(takeMessages(w.window).isEmpty());
}

QTEST_MAIN(TestSendTools)
#include "test_send_tools.moc"
