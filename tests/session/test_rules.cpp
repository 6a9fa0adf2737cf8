// The rules on the port's bare window and its scripted board: what the board
// says makes them answer through the send path, once or every time, behind a
// running send; and how they are kept.
#include "port_fixture.h"
#include "session_fixture.h"
#include "session/quick_sends.h"
#include "session/rule_engine.h"
#include "session/rule_examples.h"
#include "session/rule_file.h"
#include "session/rule_set.h"
#include "session/rule_views.h"
#include "session/rules_dialog.h"
#include "session/send_tools.h"
#include "session/session_tools.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QMenu>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace PortFixture;
using namespace SessionFixture;
using Kind = RulePattern::Kind;
using Repeat = RuleMatcher::Repeat;
using SendSyntax::LineEnd;
using SendSyntax::Mode;

// The data tables carry Kind, Repeat and DataDirection columns, and QFETCH needs each of them
// declared as a metatype.
Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(Repeat)
Q_DECLARE_METATYPE(DataDirection)

namespace {

// A rule whose only action is to send `send` on a match. Every other field keeps its default.
Rule answering(Kind kind, const QString &source, const QString &send, Repeat often = Repeat::Every)
{
    Rule rule;
    rule.name = QStringLiteral("test rule");
    rule.kind = kind;
    rule.source = source;
    rule.often = often;
    rule.sends = true;
    rule.sendContent = send;
    return rule;
}

// These calls also store the rules under the settings group "rules"; later RuleSet::load("rules")
// calls in the tests read them back.
void useRules(PortWindow &w, const QList<Rule> &rules, bool on = true)
{
    w.tools->rules()->setRules(rules);
    w.tools->rules()->setOn(on);
}

// Bytes the board gives in separate crossings, each looked at before the next comes.
void receiveInParts(PortWindow &w, const QList<QByteArray> &parts)
{
    // Each part is handed to the window, and the short wait lets the event loop deal with it, so
    // no two parts arrive as one crossing.
    for (const QByteArray &part : parts) {
        w.receive(part);
        QTest::qWait(5);
    }
}

QString markText(PortWindow &w)
{
    // If the rules' label is missing or hidden, this gives an empty string, so "nothing told"
    // compares equal to QString().
    auto *mark = w.statusStrip->findChild<QLabel *>(QStringLiteral("lblRules"));
    return mark && !mark->isHidden() ? mark->text() : QString();
}

} // namespace

class TestRules : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void answersWhatTheBoardSays_data();
    void answersWhatTheBoardSays();
    void answerGoesWithinThePoll_data();
    void answerGoesWithinThePoll();
    void nothingWhileOff_data();
    void nothingWhileOff();
    void answerWaitsForARunningSend_data();
    void answerWaitsForARunningSend();
    void onceRuleLeavesOthersWatching();
    void quickSendAndDelay();
    void ownAnswerFeedsNoRule();
    void settingsRoundTrip();
    void unreadableRuleKeptOff_data();
    void unreadableRuleKeptOff();
    void dialogAddsARule();
    void dialogCancelKeepsNothing();
    void highlightCoversTheMatch_data();
    void highlightCoversTheMatch();
    void markRestartsTheSpans();
    void notifiesWhileInactiveAndNoFlood();
    void answerRecordedAndRecordingStopped();
    void onceRuleStaysOffThroughTheDialog();
    void unknownValuesWrittenBackAsStored();
    void readyMadeExamples();
    void rulesFileRoundTrip();
    void badRulesFiles_data();
    void badRulesFiles();
    void dialogImportsAndExports();
};

void TestRules::initTestCase()
{
    // Test mode, with the organisation and application names, keeps these settings apart from a
    // user's own, and init clears them before each test.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("TalvorenTest"));
    QCoreApplication::setApplicationName(QStringLiteral("test_rules"));
}

void TestRules::init()
{
    QSettings().clear();
}

void TestRules::answersWhatTheBoardSays_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("source");
    QTest::addColumn<Repeat>("often");
    QTest::addColumn<DataDirection>("watch");
    QTest::addColumn<QList<QByteArray>>("parts");
    QTest::addColumn<QByteArray>("answers"); // what the board is given, all told
    QTest::addColumn<bool>("stillOn");

    // The pattern is cut across two crossings, and the one match answers with a single space.
    QTest::newRow("text split across two crossings, every")
        << Kind::Text << "Hit any key to stop autoboot" << Repeat::Every << DataDirection::Received
        << QList<QByteArray>{"U-Boot 2023.04\r\nHit any k", "ey to stop autoboot:  3 "} << QByteArray(" ") << true;
    // "login" and ": bad\r\nlogin: " hold two matches, so two spaces are sent.
    QTest::newRow("every: each match answers")
        << Kind::Text << "login:" << Repeat::Every << DataDirection::Received
        << QList<QByteArray>{"login", ": bad\r\nlogin: "} << QByteArray("  ") << true;
    // The pattern occurs twice across the parts, but only the first answers. stillOn is false
    // because the rule is then switched off, and it is stored that way.
    QTest::newRow("once: the first match only, then off")
        << Kind::Hex << "0d 0a 3e" << Repeat::Once << DataDirection::Received
        << QList<QByteArray>{"a\r", "\n>b\r\n>"} << QByteArray(" ") << false;
    QTest::newRow("regular expression across crossings")
        << Kind::RegularExpression << "ready \\d\\n" << Repeat::Every << DataDirection::Received
        << QList<QByteArray>{"ready ", "1\nready 2\n"} << QByteArray("  ") << true;
    // Only received bytes come in, so a rule watching sent bytes sends nothing.
    QTest::newRow("a rule watching sent bytes ignores received ones")
        << Kind::Text << "login:" << Repeat::Every << DataDirection::Sent
        << QList<QByteArray>{"login: "} << QByteArray() << true;
}

void TestRules::answersWhatTheBoardSays()
{
    QFETCH(Kind, kind);
    QFETCH(QString, source);
    QFETCH(Repeat, often);
    QFETCH(DataDirection, watch);
    QFETCH(QList<QByteArray>, parts);
    QFETCH(QByteArray, answers);
    QFETCH(bool, stillOn);
    PortWindow w;
    Rule rule = answering(kind, source, QStringLiteral(" "), often);
    rule.watch = watch;
    useRules(w, {rule});

    receiveInParts(w, parts);
    // After the expected answers arrive, the 30 ms wait and the second comparison catch any answer
    // sent twice.
    QTRY_COMPARE(w.board.taken, answers);
    QVERIFY(w.sendDone());
    QTest::qWait(30);
    QCOMPARE(w.board.taken, answers); // and no more
    // Shown as sent bytes are, right behind the byte that completed the match.
    QCOMPARE(w.txtOut->text(), kStartOut + QString::fromLatin1(answers));
    // Gathers every byte the combined pane marks as sent. These must be exactly the answers and
    // nothing else.
    QByteArray sentInTerm;
    for (qsizetype i = 0; i < w.txtTerm->characterCount(); ++i) {
        if (w.txtTerm->directionAt(i) == PaneDirection::Sent)
            sentInTerm += w.txtTerm->bytes(i, i + 1);
    }
    QCOMPARE(sentInTerm, answers);
    // A once-rule that has fired is off both in the engine and in what is stored.
    QCOMPARE(w.tools->rules()->rules().at(0).on, stillOn);
    QCOMPARE(RuleSet::load(QStringLiteral("rules")).rules.at(0).on, stillOn);
    // Answering must never raise a message box.
    QVERIFY(takeMessages(w.window).isEmpty());
}

void TestRules::answerGoesWithinThePoll_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QList<QByteArray>>("reads"); // the block reads of one poll
    QTest::addColumn<QByteArray>("answers");

    // The whole match arrives in one read of the poll.
    QTest::newRow("text in one read")
        << Kind::Text << "Hit any key to stop autoboot" << QList<QByteArray>{"Hit any key to stop autoboot:  3 "}
        << QByteArray(" ");
    QTest::newRow("regular expression split between two reads")
        << Kind::RegularExpression << "l[o0]gin: " << QList<QByteArray>{"\r\nbuildroot log", "in: "}
        << QByteArray(" ");
    // The first read alone is more than the rules gather before looking: its
    // match is found with the channel still open, and answered once it closes.
    QTest::newRow("match in the first of two full reads")
        << Kind::Text << "=> " << QList<QByteArray>{QByteArray(4000, '.') + "=> " + QByteArray(93, '.'), QByteArray(4096, '-')}
        << QByteArray(" ");
    // The two reads hold one match each, so two spaces go.
    QTest::newRow("two matches, one answer each")
        << Kind::Text << "=> " << QList<QByteArray>{"=> ", "x=> y"} << QByteArray("  ");
}

// w.poll runs all the reads of one poll synchronously, so the checks right after it show what
// happened before the event loop turned.
void TestRules::answerGoesWithinThePoll()
{
    QFETCH(Kind, kind);
    QFETCH(QString, source);
    QFETCH(QList<QByteArray>, reads);
    QFETCH(QByteArray, answers);
    PortWindow w;
    useRules(w, {answering(kind, source, QStringLiteral(" "))});

    w.poll(reads);
    // At the board, shown and sent as a send is, before the event loop turns once.
    QCOMPARE(w.board.taken.left(1), answers.left(1));
    // takenWhilePolling must stay 0: the first answer byte reaches the board only after the poll's
    // reads, yet before control returns.
    QCOMPARE(w.board.takenWhilePolling, 0);
    QCOMPARE(w.txtOut->text().left(kStartOut.size() + 1), kStartOut + QString::fromLatin1(answers.left(1)));
    // Any further answers may go through the event loop.
    QTRY_COMPARE(w.board.taken, answers);
    QVERIFY(w.sendDone());
    QCOMPARE(w.txtOut->text(), kStartOut + QString::fromLatin1(answers));
}

void TestRules::nothingWhileOff_data()
{
    QTest::addColumn<bool>("useRules");
    QTest::addColumn<bool>("ruleOn");
    QTest::newRow("Use Rules off") << false << true;
    QTest::newRow("the rule off") << true << false;
}

void TestRules::nothingWhileOff()
{
    // The fetched bool called useRules hides the helper of the same name, so the call below
    // reaches the helper as ::useRules.
    QFETCH(bool, useRules);
    QFETCH(bool, ruleOn);
    PortWindow w;
    Rule rule = answering(Kind::Text, QStringLiteral("=>"), QStringLiteral("boot\\r"));
    rule.on = ruleOn;
    ::useRules(w, {rule}, useRules);
    // The "=>" is cut across two crossings. The 50 ms wait gives a wrong answer time to show, and
    // none may: no send, nothing at the board, and the sent pane unchanged.
    receiveInParts(w, {"U-Boot =", "> "});
    QTest::qWait(50);
    QVERIFY(!w.tools->isSending());
    QVERIFY(w.board.taken.isEmpty());
    QCOMPARE(w.txtOut->text(), kStartOut);
    // Switched on again, it answers what comes from then on.
    w.tools->rules()->setOn(true);
    // The rule is stored again as on, with Use Rules on. Only bytes from now on are looked at, and
    // "boot\\r" sends its escape as a carriage return.
    rule.on = true;
    w.tools->rules()->setRules({rule});
    receiveInParts(w, {"=> "});
    QTRY_COMPARE(w.board.taken, QByteArray("boot\r"));
    // Switching Use Rules on is kept in the settings too.
    QVERIFY(RuleSet::useRules(QStringLiteral("rules")));
}

void TestRules::answerWaitsForARunningSend_data()
{
    QTest::addColumn<int>("matches");
    QTest::addColumn<bool>("runningFails");
    QTest::addColumn<int>("answered");
    QTest::addColumn<QString>("told");
    QTest::newRow("an answer waits, then goes") << 1 << false << 1 << QString();
    QTest::newRow("three wait, go in order") << 3 << false << 3 << QString();
    // Two more matches than the queue holds: kMaxPending answers go, the rest are dropped, and the
    // status mark says so.
    QTest::newRow("beyond the queue: dropped and told")
        << RuleEngine::kMaxPending + 2 << false << RuleEngine::kMaxPending << "wait already";
    QTest::newRow("the running send fails: waiting answers dropped and told") << 2 << true << 0 << "dropped";
}

void TestRules::answerWaitsForARunningSend()
{
    QFETCH(int, matches);
    QFETCH(bool, runningFails);
    QFETCH(int, answered);
    QFETCH(QString, told);
    PortWindow w;
    useRules(w, {answering(Kind::Text, QStringLiteral("?"), QStringLiteral("y"))});

    // A file going to a board that is full for now.
    w.board.fullAfter = 0;
    // The board takes nothing, so this file send stays running. The short wait lets it start
    // before any match arrives.
    QVERIFY(w.tools->startSend("file", QStringLiteral("file"), 0));
    QTest::qWait(10);
    // Each "?" comes in its own crossing, so each one is a separate match whose answer must wait
    // behind the file.
    for (int i = 0; i < matches; ++i)
        receiveInParts(w, {"?"});
    QVERIFY(w.tools->isSending());
    QVERIFY(w.board.taken.isEmpty());

    if (runningFails) {
        // The running send is made to fail, its message box is cleared, and writes are allowed
        // again. Any answer still waiting could then reach the board, and none may.
        w.board.writeFailsAfter = 0;
        w.board.fullAfter = -1;
        QVERIFY(w.sendDone());
        QTest::qWait(30);
        takeMessages(w.window);
        w.board.writeFailsAfter = -1;
    } else {
        w.board.fullAfter = -1;
    }
    // With kMaxPending + 2 matches, the board ends up with "file" followed by kMaxPending 'y'
    // bytes. When the running send fails, the board ends up with nothing.
    const QByteArray expected = (runningFails ? QByteArray() : QByteArray("file")) + QByteArray(answered, 'y');
    QTRY_COMPARE(w.board.taken, expected);
    // Waits until nothing is sending and nothing is queued, then compares again, so a late extra
    // answer would show.
    QTRY_VERIFY(!w.tools->isSending() && w.tools->rules()->pendingCount() == 0);
    QCOMPARE(w.board.taken, expected);
    QCOMPARE(w.txtOut->text(), kStartOut + QString::fromLatin1(expected));
    // Without anything to tell, the mark stays hidden or empty.
    if (told.isEmpty())
        QCOMPARE(markText(w), QString());
    else
        QVERIFY2(markText(w).contains(told), qPrintable(markText(w)));
}

void TestRules::onceRuleLeavesOthersWatching()
{
    // The once-rule goes off in the block that also holds the start of the other
    // rule's match: the other still finds it when the next block ends it.
    PortWindow w;
    useRules(w, {answering(Kind::Text, QStringLiteral("Hit any key"), QStringLiteral("a"), Repeat::Once),
                 answering(Kind::Text, QStringLiteral("login:"), QStringLiteral("b"))});
    receiveInParts(w, {"Hit any key\r\nlog", "in: "});
    QTRY_COMPARE(w.board.taken, QByteArray("ab"));
    QVERIFY(w.sendDone());
    QCOMPARE(w.tools->rules()->rules().at(0).on, false);
    QCOMPARE(w.tools->rules()->rules().at(1).on, true);
}

void TestRules::quickSendAndDelay()
{
    PortWindow w;
    QuickSends::Slots quickSlots;
    // quickSlot 3 below picks the slot stored at index 2, as the bytes taken show. Its hex content
    // goes with a carriage return.
    quickSlots[2] = QuickSlot{QStringLiteral("Reset"), QStringLiteral("AA 55"), Mode::Hex, LineEnd::CR, 0};
    w.sendTools->quickSends()->setQuickSlots(quickSlots);
    Rule quick = answering(Kind::Text, QStringLiteral("panic"), QString());
    quick.sends = false;
    quick.quickSlot = 3;
    Rule late = answering(Kind::Text, QStringLiteral("login:"), QStringLiteral("root"));
    // The rule's line end is added after the content, which gives "root\n". delayMs holds the
    // answer back for a second.
    late.sendLineEnd = LineEnd::LF;
    late.delayMs = 1000;
    useRules(w, {quick, late});

    receiveInParts(w, {"kernel pan", "ic\r\n"});
    QTRY_COMPARE(w.board.taken, QByteArray("\xaa\x55\r"));
    QVERIFY(w.sendDone());
    w.board.taken.clear();
    receiveInParts(w, {"login: "});
    // At 50 ms the delay has not run out, so nothing may have gone yet. The timeout below leaves
    // room for the full delay.
    QTest::qWait(50);
    QVERIFY(w.board.taken.isEmpty()); // not before its delay
    QTRY_COMPARE_WITH_TIMEOUT(w.board.taken, QByteArray("root\n"), 10000);

    // An empty slot cannot go: told beside the status line.
    quick.quickSlot = 5;
    // Only the rule that names an empty slot is in use now.
    w.tools->rules()->setRules({quick});
    receiveInParts(w, {"panic"});
    QTRY_VERIFY(markText(w).contains(QStringLiteral("Shift+F5")));
}

void TestRules::ownAnswerFeedsNoRule()
{
    // It watches sent bytes and sends its own pattern: once for the user's, never for its own.
    PortWindow w;
    Rule echo = answering(Kind::Text, QStringLiteral("ping"), QStringLiteral("ping"));
    echo.watch = DataDirection::Sent;
    useRules(w, {echo});
    // The user's "ping" is seen once and answered with one "ping". The answer itself is not
    // watched, so after 100 ms the board still holds only two.
    QVERIFY(w.tools->startSend("ping", QStringLiteral("ping"), 0));
    QTRY_COMPARE(w.board.taken, QByteArray("pingping"));
    QTest::qWait(100);
    QCOMPARE(w.board.taken, QByteArray("pingping"));
    // The user's next one is seen again.
    QVERIFY(w.sendDone());
    // After the first send is done, the user's next "ping" is answered again.
    QVERIFY(w.tools->startSend("ping", QStringLiteral("ping"), 0));
    QTRY_COMPARE(w.board.taken, QByteArray("pingpingpingping"));
}

void TestRules::settingsRoundTrip()
{
    const QString group = QStringLiteral("rules");
    // The rules set different fields, so each stored field is checked at least once away from its
    // default. c stays default apart from its pattern and transfer.
    Rule a = answering(Kind::RegularExpression, QStringLiteral("^=> $"), QStringLiteral("0d 0a"), Repeat::Once);
    a.name = QStringLiteral("prompt");
    a.sendMode = Mode::Hex;
    a.sendLineEnd = LineEnd::CRLF;
    a.delayMs = 250;
    a.quickSlot = 12;
    Rule b = answering(Kind::Hex, QStringLiteral("ff 00"), QString());
    b.on = false;
    b.sends = false;
    b.quickSlot = 1;
    b.watch = DataDirection::Sent;
    Rule c;
    c.source = QStringLiteral("## Ready for binary (ymodem) download");
    c.transfer = Rule::Transfer::Ymodem;
    c.transferFile = QStringLiteral("/srv/u-boot.img");
    QVERIFY(RuleSet::save(group, {a, b, c}));
    QVERIFY(RuleSet::setUseRules(group, true));

    const RuleSet::Loaded loaded = RuleSet::load(group);
    QCOMPARE(loaded.leftOut, 0);
    // Compares every stored field and requires that the loaded rule carry no error.
    const auto same = [](const Rule &x, const Rule &y) {
        return x.on == y.on && x.name == y.name && x.kind == y.kind && x.source == y.source && x.watch == y.watch
            && x.often == y.often && x.sends == y.sends && x.sendContent == y.sendContent && x.sendMode == y.sendMode
            && x.sendLineEnd == y.sendLineEnd && x.delayMs == y.delayMs && x.quickSlot == y.quickSlot
            && x.transfer == y.transfer && x.transferFile == y.transferFile && y.loadError.isEmpty();
    };
    QCOMPARE(loaded.rules.size(), 3);
    QVERIFY(same(a, loaded.rules[0]));
    QVERIFY(same(b, loaded.rules[1]));
    QVERIFY(same(c, loaded.rules[2]));
    QVERIFY(RuleSet::useRules(group));

    // Beyond the bound, the rest is not read, and the count is told.
    QList<Rule> many(RuleSet::kMaxRules, a);
    // After kMaxRules rules are saved, only the array's size is raised by 3 through an empty
    // write. The loader thus sees three entries beyond its bound, reads the first kMaxRules, and
    // counts the rest as left out.
    QVERIFY(RuleSet::save(group, many));
    QSettings settings;
    settings.beginGroup(group);
    settings.beginWriteArray(QStringLiteral("list"), RuleSet::kMaxRules + 3);
    settings.endArray();
    settings.endGroup();
    const RuleSet::Loaded bounded = RuleSet::load(group);
    QCOMPARE(bounded.rules.size(), RuleSet::kMaxRules);
    QCOMPARE(bounded.leftOut, 3);
}

void TestRules::unreadableRuleKeptOff_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("why");
    QTest::newRow("unknown kind") << "kind" << "glob" << "glob";
    // No particular words are required here: an empty string is contained in any message.
    QTest::newRow("unreadable expression") << "pattern" << "(unclosed" << "";
    QTest::newRow("pattern too long") << "pattern" << QString(RuleSet::kMaxSource + 1, QLatin1Char('a')) << "4096";
    QTest::newRow("unknown direction") << "watch" << "sideways" << "sideways";
    QTest::newRow("unreadable answer") << "send" << "\\x4" << "what it sends";
    QTest::newRow("no quick send 13") << "quickSlot" << "13" << "13";
    QTest::newRow("unknown transfer") << "transfer" << "kermit" << "kermit";
    QTest::newRow("transfer of no file") << "transfer" << "ymodem" << "names no file";
}

void TestRules::unreadableRuleKeptOff()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, why);
    const QString group = QStringLiteral("rules");
    Rule good = answering(Kind::RegularExpression, QStringLiteral("=> $"), QStringLiteral("boot"));
    QVERIFY(RuleSet::save(group, {good, good}));
    // QSettings arrays count from 1, so "list/2" is the second saved rule. Only its `key` is
    // overwritten with a value that cannot be read.
    QSettings().setValue(QStringLiteral("%1/list/2/%2").arg(group, key), value);

    const RuleSet::Loaded loaded = RuleSet::load(group);
    QCOMPARE(loaded.rules.size(), 2);
    // The readable rule keeps running. The bad one is kept, switched off, with the reason that
    // problem() reports.
    QVERIFY(loaded.rules[0].on);
    QVERIFY(loaded.rules[0].loadError.isEmpty());
    const Rule &bad = loaded.rules[1];
    QVERIFY(!bad.on);
    QVERIFY(!bad.loadError.isEmpty());
    QVERIFY2(bad.loadError.contains(why), qPrintable(bad.loadError));
    QCOMPARE(bad.problem(), bad.loadError);

    // Kept through the engine: it never runs, and is written back.
    PortWindow w;
    // A new window loads the stored rules by itself. Handing them back to setRules writes the bad
    // rule out again instead of losing it.
    w.tools->rules()->setOn(true);
    QCOMPARE(w.tools->rules()->rules().size(), 2);
    QVERIFY(!w.tools->rules()->rules()[1].on);
    w.tools->rules()->setRules(w.tools->rules()->rules());
    QCOMPARE(RuleSet::load(group).rules.size(), 2);
}

namespace {

QPushButton *okOf(QDialog *dialog)
{
    // The OK button of the dialog's button box; used for both the editor and the rules dialog.
    return dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
}

// Opens Rules... from a pane's menu; the dialog it shows.
RulesDialog *openRules(PortWindow &w)
{
    // Gives nullptr when the menu entry does not trigger or the dialog never shows, so
    // QVERIFY(dialog) stops the test.
    if (!trigger(w.txtIn, QStringLiteral("actionRules")))
        return nullptr;
    auto *dialog = w.window.findChild<RulesDialog *>(QStringLiteral("rulesDialog"));
    return dialog && QTest::qWaitForWindowExposed(dialog) ? dialog : nullptr;
}

RuleEditor *openEditor(RulesDialog *dialog, const char *button)
{
    // The editor is looked up by object name after the click and must be on screen before it is
    // used.
    QTest::mouseClick(dialog->findChild<QPushButton *>(QLatin1String(button)), Qt::LeftButton);
    auto *editor = dialog->findChild<RuleEditor *>(QStringLiteral("ruleEditor"));
    return editor && QTest::qWaitForWindowExposed(editor) ? editor : nullptr;
}

} // namespace

void TestRules::dialogAddsARule()
{
    PortWindow w;
    QVERIFY(w.show());
    // Use Rules from the same menu, checked in every pane.
    QVERIFY(trigger(w.txtTerm, QStringLiteral("actionUseRules")));
    // One state backs the entry in every pane: it was triggered in the combined pane and shows as
    // checked in the sent pane.
    QVERIFY(w.tools->rules()->isOn());
    QVERIFY(w.txtOut->action(QStringLiteral("actionUseRules"))->isChecked());

    RulesDialog *dialog = openRules(w);
    QVERIFY(dialog);
    RuleEditor *editor = openEditor(dialog, "rulesAdd");
    QVERIFY(editor);
    auto *pattern = editor->findChild<QLineEdit *>(QStringLiteral("rulePattern"));
    auto *error = editor->findChild<QLabel *>(QStringLiteral("ruleError"));
    auto *kind = editor->findChild<QComboBox *>(QStringLiteral("ruleKind"));
    // The pattern's error shows as it is typed, and OK waits for a rule that can run.
    kind->setCurrentIndex(2);
    // With the kind at index 2, "autoboot(" cannot run. Its error shows at once and OK stays
    // disabled until the kind and pattern are changed.
    pattern->setText(QStringLiteral("autoboot("));
    QVERIFY2(error->text().contains(QStringLiteral("Cannot run")), qPrintable(error->text()));
    QVERIFY(!okOf(editor)->isEnabled());
    kind->setCurrentIndex(0);
    pattern->setText(QStringLiteral("Hit any key to stop autoboot"));
    editor->findChild<QLineEdit *>(QStringLiteral("ruleName"))->setText(QStringLiteral("Stop autoboot"));
    // A \x escape with one digit cannot be read, so the send field blocks OK as well.
    editor->findChild<QLineEdit *>(QStringLiteral("ruleSend"))->setText(QStringLiteral("\\x4"));
    QVERIFY2(error->text().contains(QStringLiteral("what it sends")), qPrintable(error->text()));
    QVERIFY(!okOf(editor)->isEnabled());
    editor->findChild<QLineEdit *>(QStringLiteral("ruleSend"))->setText(QStringLiteral(" "));
    // Index 1 of the often box is stored as Repeat::Once, as checked after the dialog's OK.
    editor->findChild<QComboBox *>(QStringLiteral("ruleOften"))->setCurrentIndex(1);
    QCOMPARE(error->text(), QString());
    QVERIFY(okOf(editor)->isEnabled());
    QTest::mouseClick(okOf(editor), Qt::LeftButton);

    auto *table = dialog->findChild<QTableWidget *>(QStringLiteral("rulesTable"));
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("Stop autoboot"));
    // The editor's OK only fills the table. Nothing reaches the engine until the dialog's own OK.
    QVERIFY(w.tools->rules()->rules().isEmpty()); // kept only on OK
    QTest::mouseClick(okOf(dialog), Qt::LeftButton);

    const QList<Rule> stored = RuleSet::load(QStringLiteral("rules")).rules;
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored[0].name, QStringLiteral("Stop autoboot"));
    QCOMPARE(stored[0].source, QStringLiteral("Hit any key to stop autoboot"));
    QCOMPARE(stored[0].often, Repeat::Once);
    QCOMPARE(stored[0].sendContent, QStringLiteral(" "));
    QVERIFY(stored[0].on && stored[0].sends);
    // And it runs.
    receiveInParts(w, {"Hit any key to stop autoboot: 2"});
    QTRY_COMPARE(w.board.taken, QByteArray(" "));

    // An unreadable rule shows its error, and cannot be switched on from the table.
    QSettings().setValue(QStringLiteral("rules/list/1/kind"), QStringLiteral("glob"));
    // The first stored rule now has a kind that cannot be read, and the engine gets the rules as
    // loaded. Column 7 shows the reason, and column 0 offers no checkbox.
    w.tools->rules()->setRules(RuleSet::load(QStringLiteral("rules")).rules);
    dialog = openRules(w);
    QVERIFY(dialog);
    table = dialog->findChild<QTableWidget *>(QStringLiteral("rulesTable"));
    QVERIFY(table->item(0, 7)->text().contains(QStringLiteral("glob")));
    QVERIFY(!(table->item(0, 0)->flags() & Qt::ItemIsUserCheckable));
    // Mended in the editor, it can run again.
    table->selectRow(0);
    // Saved from the editor with its box ticked, the rule loses its error, and after the dialog's
    // OK it is stored on, with no load error.
    editor = openEditor(dialog, "rulesEdit");
    QVERIFY(editor);
    QCOMPARE(editor->findChild<QLineEdit *>(QStringLiteral("rulePattern"))->text(), QStringLiteral("Hit any key to stop autoboot"));
    editor->findChild<QCheckBox *>(QStringLiteral("ruleOn"))->setChecked(true);
    QTest::mouseClick(okOf(editor), Qt::LeftButton);
    QCOMPARE(table->item(0, 7)->text(), QString());
    QTest::mouseClick(okOf(dialog), Qt::LeftButton);
    QVERIFY(w.tools->rules()->rules().at(0).on);
    QVERIFY(RuleSet::load(QStringLiteral("rules")).rules.at(0).loadError.isEmpty());
}

void TestRules::dialogCancelKeepsNothing()
{
    PortWindow w;
    QVERIFY(w.show());
    useRules(w, {answering(Kind::Text, QStringLiteral("a"), QStringLiteral("b"))});
    RulesDialog *dialog = openRules(w);
    QVERIFY(dialog);
    auto *table = dialog->findChild<QTableWidget *>(QStringLiteral("rulesTable"));
    table->selectRow(0);
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("rulesRemove")), Qt::LeftButton);
    QCOMPARE(table->rowCount(), 0);
    // Rejecting the dialog drops the removal, so both the engine and the storage keep their one
    // rule.
    dialog->reject();
    QCOMPARE(w.tools->rules()->rules().size(), 1);
    QCOMPARE(RuleSet::load(QStringLiteral("rules")).rules.size(), 1);
}

namespace {

// A rule with no action set, so each test switches on only the action it checks: highlight, mark,
// notify or recording.
Rule doing(Kind kind, const QString &source)
{
    Rule rule;
    rule.name = QStringLiteral("test rule");
    rule.kind = kind;
    rule.source = source;
    return rule;
}

// The colour given as "#d32f2f" in the highlight tests.
const QColor kRed(0xd3, 0x2f, 0x2f);

// Where the pane draws the colour, as offsets.
QList<qsizetype> highlighted(const TerminalPane *pane)
{
    QList<qsizetype> offsets;
    for (qsizetype o = 0; o < pane->characterCount(); ++o) {
        if (pane->highlightAt(o).isValid())
            offsets << o;
    }
    return offsets;
}

// Offsets from `from` up to, but not including, `to`.
QList<qsizetype> span(qsizetype from, qsizetype to)
{
    QList<qsizetype> offsets;
    for (qsizetype o = from; o < to; ++o)
        offsets << o;
    return offsets;
}

} // namespace

void TestRules::highlightCoversTheMatch_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QList<QByteArray>>("parts");
    QTest::addColumn<QList<qsizetype>>("inReceive"); // offsets in the receive pane, after "RX > "
    QTest::addColumn<int>("typedAfter"); // a key typed after this part, or -1

    // "error" starts at 5 within the part, and 5 more for the start text put it at 10-15.
    QTest::newRow("text in one crossing")
        << Kind::Text << "error" << QList<QByteArray>{"boot error 5\r\n"} << span(10, 15) << -1;
    // "panic" starts at 7 in "kernel pa", which gives 12-17.
    QTest::newRow("split across crossings")
        << Kind::Text << "panic" << QList<QByteArray>{"kernel pa", "nic\r\n"} << span(12, 17) << -1;
    // "error" is at 3 (8-13). "fail" is at 15, after the 8 bytes of "an error" and the 7 of " and
    // a ", which gives 20-24, though "ure" comes later.
    QTest::newRow("regular expression, every match")
        << Kind::RegularExpression << "error|fail" << QList<QByteArray>{"an error", " and a fail", "ure"}
        << (span(8, 13) + span(20, 24)) << -1;
    // A key typed in the combined pane after the first part lands between "Oo" and "ps" there.
    QTest::newRow("a typed key between the match's parts")
        << Kind::Text << "Oops" << QList<QByteArray>{"Oo", "ps!"} << span(5, 9) << 0;
}

void TestRules::highlightCoversTheMatch()
{
    QFETCH(Kind, kind);
    QFETCH(QString, source);
    QFETCH(QList<QByteArray>, parts);
    QFETCH(QList<qsizetype>, inReceive);
    QFETCH(int, typedAfter);
    PortWindow w;
    QVERIFY(w.show());
    Rule rule = doing(kind, source);
    rule.highlight = QStringLiteral("#d32f2f");
    useRules(w, {rule});
    for (int i = 0; i < parts.size(); ++i) {
        receiveInParts(w, {parts[i]});
        // Typed after the matching part, the key becomes a sent byte in the combined pane, in the
        // middle of the match.
        if (i == typedAfter) {
            w.txtTerm->setFocus();
            QTest::keyClick(w.txtTerm, Qt::Key_X);
        }
    }
    QTRY_COMPARE(highlighted(w.txtIn), inReceive);
    QCOMPARE(w.txtIn->highlightAt(inReceive.first()), kRed);
    // The combined pane: the same bytes, counted among those of both ways.
    QList<qsizetype> inTerm;
    // r starts at the receive pane's start length and counts received characters only, so r equals
    // the offset in the receive pane. Each offset highlighted there is mapped to its place in the
    // combined pane.
    for (qsizetype o = kStartTerm.size(), r = kStartIn.size(); o < w.txtTerm->characterCount(); ++o) {
        if (w.txtTerm->directionAt(o) != PaneDirection::Received)
            continue;
        if (inReceive.contains(r))
            inTerm << o;
        ++r;
    }
    const QList<qsizetype> drawn = highlighted(w.txtTerm);
    // Every received byte of the match must be drawn in the combined pane, and the only other
    // drawn bytes may be sent ones, such as the typed key.
    for (const qsizetype o : inTerm)
        QVERIFY2(drawn.contains(o), qPrintable(QString::number(o)));
    // Only a typed key standing among the match's bytes may share its colour.
    for (const qsizetype o : drawn)
        QVERIFY(inTerm.contains(o) || w.txtTerm->directionAt(o) == PaneDirection::Sent);
    // The sent pane must show no highlight.
    QVERIFY(highlighted(w.txtOut).isEmpty());
}

void TestRules::markRestartsTheSpans()
{
    PortWindow w;
    Rule rule = doing(Kind::Text, QStringLiteral("Starting kernel"));
    rule.marks = true;
    useRules(w, {rule});
    w.txtIn->setTimeColumn(TimeColumn::SinceRowBefore);
    receiveInParts(w, {"U-Boot\r\n", "Starting ker", "nel ...\r\n", "[0.1] init\r\n"});
    // "U-Boot\r\n" is 8 bytes, so the row starting with "Starting kernel" begins 8 past the
    // receive pane's start text.
    const qsizetype kernelRow = kStartIn.size() + 8;
    QTRY_VERIFY(w.txtIn->rowMarked(kernelRow));
    // The first row and an offset inside the last row must stay unmarked. The combined pane marks
    // the same row, and the sent pane marks none.
    QVERIFY(!w.txtIn->rowMarked(kStartIn.size()));
    QVERIFY(!w.txtIn->rowMarked(w.txtIn->characterCount() - 3));
    QVERIFY(w.txtTerm->rowMarked(kStartTerm.size() + 8));
    QVERIFY(!w.txtOut->rowMarked(0));
}

void TestRules::notifiesWhileInactiveAndNoFlood()
{
    PortWindow w;
    QStringList told;
    // Stands in for the desktop notice, collecting "title|text" for each one.
    w.tools->ruleViews()->setNotify([&told](const QString &title, const QString &text) { told << title + QLatin1Char('|') + text; });
    Rule rule = doing(Kind::Text, QStringLiteral("panic"));
    rule.name = QStringLiteral("Panics");
    rule.notifies = true;
    useRules(w, {rule});
    // The window not active (never shown): told once, then held back for a while.
    receiveInParts(w, {"kernel panic\r\n", "panic again", "and panic"});
    QTRY_COMPARE(told.size(), 1);
    QCOMPARE(told.first(), QStringLiteral("Rule Panics|Matched: panic"));
    QTest::qWait(50);
    QCOMPARE(told.size(), 1);
}

void TestRules::answerRecordedAndRecordingStopped()
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("boot.txt"));
    PortWindow w;
    // Recording starts on the first rule, the second answers "x", and the third stops recording at
    // the prompt.
    Rule start = doing(Kind::Text, QStringLiteral("U-Boot"));
    start.recording = Rule::Recording::Start;
    start.recordFile = file;
    Rule answer = answering(Kind::Text, QStringLiteral("autoboot"), QStringLiteral("x"));
    Rule stop = doing(Kind::Text, QStringLiteral("=>"));
    stop.recording = Rule::Recording::Stop;
    useRules(w, {start, answer, stop});
    receiveInParts(w, {"U-Boot 2024\r\n", "autoboot"});
    QTRY_COMPARE(w.board.taken, QByteArray("x"));
    QVERIFY(w.sendDone());
    QVERIFY(w.tools->isRecording());
    receiveInParts(w, {"\r\n=> "});
    QTRY_VERIFY(!w.tools->isRecording());
    QFile recorded(file);
    QVERIFY(recorded.open(QIODevice::ReadOnly));
    // The recorded timeline has one line per byte. The sent 'x' line must come before the '>' line
    // of the prompt.
    const QList<QByteArray> lines = recorded.readAll().split('\n');
    // The answer is in the timeline as a sent byte, between what the board said.
    QStringList kinds;
    for (const QByteArray &line : lines) {
        if (line.contains(" TX 78 x"))
            kinds << QStringLiteral("answer");
        else if (line.contains(" RX 3e >"))
            kinds << QStringLiteral("prompt");
    }
    QCOMPARE(kinds, (QStringList{"answer", "prompt"}));
    // Nothing after the stop.
    receiveInParts(w, {"later"});
    // Bytes received after the stop must not reach the file.
    QTest::qWait(150);
    recorded.seek(0);
    QVERIFY(!recorded.readAll().contains(" RX 6c l"));
    // A file that cannot be recorded to is told beside the status line.
    Rule bad = start;
    // A path inside a folder that does not exist cannot be recorded to. The failure shows only
    // beside the status line, never in a message box.
    bad.recordFile = folder.filePath(QStringLiteral("no/such/folder/x.txt"));
    useRules(w, {bad});
    receiveInParts(w, {"U-Boot"});
    QTRY_VERIFY(markText(w).contains(QStringLiteral("could not record")));
    QVERIFY(takeMessages(w.window).isEmpty());
}

void TestRules::onceRuleStaysOffThroughTheDialog()
{
    PortWindow w;
    QVERIFY(w.show());
    useRules(w, {answering(Kind::Text, QStringLiteral("Hit any key"), QStringLiteral(" "), Repeat::Once),
                 answering(Kind::Text, QStringLiteral("other"), QStringLiteral("o"), Repeat::Once)});
    RulesDialog *dialog = openRules(w);
    QVERIFY(dialog);
    auto *table = dialog->findChild<QTableWidget *>(QStringLiteral("rulesTable"));
    // The user switches the second off and on again: theirs is the last word.
    table->item(1, 0)->setCheckState(Qt::Unchecked);
    // The second row is unchecked and then checked again, so the table holds the user's choice for
    // it.
    table->item(1, 0)->setCheckState(Qt::Checked);
    receiveInParts(w, {"Hit any key to stop", " other"});
    QTRY_COMPARE(w.board.taken, QByteArray(" o"));
    QTRY_COMPARE(table->item(0, 0)->checkState(), Qt::Unchecked);
    // OK applies the table. The first row follows the engine, which switched that once-rule off.
    // The second keeps the state the user last set, even though its match has also fired.
    QTest::mouseClick(okOf(dialog), Qt::LeftButton);
    QCOMPARE(w.tools->rules()->rules().at(0).on, false);
    QCOMPARE(RuleSet::load(QStringLiteral("rules")).rules.at(0).on, false);
    QCOMPARE(w.tools->rules()->rules().at(1).on, true);
}

void TestRules::unknownValuesWrittenBackAsStored()
{
    const QString group = QStringLiteral("rules");
    // The stored kind and record values cannot be read, so the loaded rule is off and carries an
    // error naming both.
    QVERIFY(RuleSet::save(group, {answering(Kind::Text, QStringLiteral("a"), QStringLiteral("b"))}));
    QSettings().setValue(QStringLiteral("rules/list/1/kind"), QStringLiteral("glob"));
    QSettings().setValue(QStringLiteral("rules/list/1/record"), QStringLiteral("pause"));
    PortWindow w;
    QVERIFY(!w.tools->rules()->rules().at(0).on);
    // Saved again (another rule edited), it keeps what a newer program wrote.
    QList<Rule> rules = w.tools->rules()->rules();
    // Saving with another rule added must write the unreadable values back as they were stored,
    // not as defaults.
    rules << answering(Kind::Text, QStringLiteral("c"), QStringLiteral("d"));
    w.tools->rules()->setRules(rules);
    QCOMPARE(QSettings().value(QStringLiteral("rules/list/1/kind")).toString(), QStringLiteral("glob"));
    QCOMPARE(QSettings().value(QStringLiteral("rules/list/1/record")).toString(), QStringLiteral("pause"));
    const Rule reread = RuleSet::load(group).rules.at(0);
    QVERIFY(reread.loadError.contains(QStringLiteral("glob")));
    QVERIFY(reread.loadError.contains(QStringLiteral("pause")));
}

void TestRules::readyMadeExamples()
{
    PortWindow w;
    QVERIFY(w.show());
    RulesDialog *dialog = openRules(w);
    QVERIFY(dialog);
    auto *menu = dialog->findChild<QMenu *>(QStringLiteral("rulesExamplesMenu"));
    QVERIFY(menu);
    // One menu entry for each example, and together the examples add five rules, none with a
    // problem.
    QCOMPARE(menu->actions().size(), RuleExamples::all().size());
    for (QAction *action : menu->actions())
        action->trigger();
    QTest::mouseClick(okOf(dialog), Qt::LeftButton);
    QList<Rule> rules = w.tools->rules()->rules();
    QCOMPARE(rules.size(), 5);
    for (const Rule &rule : rules)
        QVERIFY2(rule.problem().isEmpty(), qPrintable(rule.title() + QStringLiteral(": ") + rule.problem()));
    w.tools->rules()->setOn(true);

    // A boot: the countdown stopped, no login sent to "Last login:", root at the prompt.
    w.txtIn->setTimeColumn(TimeColumn::SinceRowBefore);
    // The countdown arrives with its update in a second crossing, and the space answer goes once.
    receiveInParts(w, {"U-Boot 2024.01\r\nHit any key to stop autoboot:  3", "\b\b\b 2 "});
    QTRY_COMPARE(w.board.taken, QByteArray(" "));
    QVERIFY(w.sendDone());
    receiveInParts(w, {"\r\n=> boot\r\nStarting kernel ...\r\n", "[0.5] Oops: fail\r\n",
                       "[0.6] Failed to start; ERROR 5; Panic\r\n", "buildroot lo", "gin: "});
    // At the split "login: " the answer "root" with its line feed follows the earlier space. "Last
    // login:" must not add another.
    QTRY_COMPARE(w.board.taken, QByteArray(" root\n"));
    QVERIFY(w.sendDone());
    receiveInParts(w, {"\r\nLast login: never\r\n# "});
    QTest::qWait(50);
    QCOMPARE(w.board.taken, QByteArray(" root\n"));
    const QByteArray in = w.txtIn->bytes(0, w.txtIn->characterCount());
    // Offsets in the receive pane's bytes, start text included, locate each word checked below.
    QTRY_VERIFY(w.txtIn->rowMarked(in.indexOf("Starting kernel")));
    QCOMPARE(w.txtIn->highlightAt(in.indexOf("Oops")), kRed);
    QCOMPARE(w.txtIn->highlightAt(in.indexOf("fail") + 3), kRed);
    // The byte after "fail" carries no highlight, so the match covers the word and stops there.
    QVERIFY(!w.txtIn->highlightAt(in.indexOf("fail") + 4).isValid());
    // In any case, as a user reading a log expects.
    for (const char *word : {"Failed", "ERROR", "Panic"}) {
        // These words are matched whatever their case, and "Failed" is coloured over its first
        // four bytes only.
        const qsizetype at = in.indexOf(word);
        QCOMPARE(w.txtIn->highlightAt(at), kRed);
        QCOMPARE(w.txtIn->highlightAt(at + 3), kRed);
    }
    QVERIFY(!w.txtIn->highlightAt(in.indexOf("Failed") + 4).isValid());
    QCOMPARE(w.txtIn->highlightAt(in.indexOf("login: ")), QColor(0x2e, 0x7d, 0x32));

    // Exported, the autoboot example is the file the Python module's watch test runs.
    QFile shared(QStringLiteral(PYTHON_TESTS "/autoboot_rules.json"));
    // Compared as parsed JSON documents, so layout and key order in the file do not matter.
    QVERIFY(shared.open(QIODevice::ReadOnly));
    QCOMPARE(QJsonDocument::fromJson(RuleFile::toJson({RuleExamples::all().at(0).rules})),
             QJsonDocument::fromJson(shared.readAll()));
}

void TestRules::rulesFileRoundTrip()
{
    Rule a = answering(Kind::RegularExpression, QStringLiteral("^=> $"), QStringLiteral("0d 0a"), Repeat::Once);
    a.name = QStringLiteral("prompt \u00e9");
    a.sendMode = Mode::Hex;
    a.sendLineEnd = LineEnd::CRLF;
    a.delayMs = 250;
    a.quickSlot = 12;
    a.watch = DataDirection::Sent;
    a.on = false;
    Rule b = doing(Kind::Hex, QStringLiteral("ff 00"));
    b.highlight = QStringLiteral("#123456");
    b.marks = b.notifies = true;
    b.recording = Rule::Recording::Start;
    b.recordFile = QStringLiteral("/tmp/x.txt");
    b.exits = true;
    b.exitCode = 0;
    Rule c = doing(Kind::Text, QStringLiteral("\\x00end"));
    c.exits = true;
    c.exitCode = 255;
    c.recording = Rule::Recording::Stop;
    c.transfer = Rule::Transfer::Zmodem;
    c.transferFile = QStringLiteral("/srv/image \u00e9.bin");
    // The three rules together set every field. Writing out what was read must give the same JSON,
    // so nothing is lost or added on the way.
    const RuleFile::Read read = RuleFile::fromJson(RuleFile::toJson({a, b, c}));
    QVERIFY2(read.ok(), qPrintable(read.error));
    QCOMPARE(read.rules.size(), 3);
    QCOMPARE(RuleFile::toJson(read.rules), RuleFile::toJson({a, b, c}));
    QCOMPARE(read.rules[1].exits, true);
    QCOMPARE(read.rules[0].exits, false);
    QCOMPARE(read.rules[0].sends, true);
    QCOMPARE(read.rules[1].sends, false);
    QCOMPARE(read.rules[0].on, false);
    QCOMPARE(read.rules[2].transfer, Rule::Transfer::Zmodem);
    QCOMPARE(read.rules[2].transferFile, c.transferFile);
    QCOMPARE(read.rules[0].transfer, Rule::Transfer::None);
    // The window runs no exit: the table says so.
    QVERIFY(c.actionSummary().contains(QStringLiteral("watch only")));
}

void TestRules::badRulesFiles_data()
{
    QTest::addColumn<QByteArray>("contents"); // empty: the path is the row's own
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("why");
    // A valid header that opens the rules array. Each row appends its rules and closes the file.
    const QByteArray head = R"({"talvoren-rules": 1, "rules": [)";
    QTest::newRow("/dev/zero") << QByteArray() << "/dev/zero" << "not a regular file";
    // "fifo" is replaced by a named pipe in the test's folder.
    QTest::newRow("a FIFO") << QByteArray() << "fifo" << "not a regular file";
    QTest::newRow("huge") << QByteArray(RuleFile::kMaxBytes + 1, ' ') << "" << "larger than";
    QTest::newRow("missing") << QByteArray() << "missing.json" << "does not exist";
    QTest::newRow("malformed JSON") << head << "" << "not JSON";
    QTest::newRow("not ours") << QByteArray(R"({"rules": []})") << "" << "not a rules file";
    QTest::newRow("unknown key") << head + R"({"pattern": "x", "colour": "red"}]})" << "" << "rule 1: unknown key \"colour\"";
    QTest::newRow("no pattern") << head + R"({"send": "x"}]})" << "" << "no \"pattern\"";
    QTest::newRow("wrong type") << head + R"({"pattern": "x", "mark": 1}]})" << "" << "\"mark\" is not true";
    QTest::newRow("unknown kind") << head + R"({"pattern": "x", "kind": "glob", "exit": 0}]})" << "" << "\"glob\"";
    QTest::newRow("exit beyond 255") << head + R"({"pattern": "x", "exit": 256}]})" << "" << "\"exit\"";
    QTest::newRow("exit beyond any whole number") << head + R"({"pattern": "x", "exit": 1e300}]})" << "" << "\"exit\"";
    QTest::newRow("exit not whole") << head + R"({"pattern": "x", "exit": 1.5}]})" << "" << "\"exit\"";
    QTest::newRow("a rule that cannot run")
        << head + R"({"pattern": "x", "exit": 0}, {"pattern": "(", "kind": "regex", "exit": 0}]})" << ""
        << "rule 2: the regular expression";
    QTest::newRow("unknown transfer") << head + R"({"pattern": "x", "transfer": "kermit", "transferFile": "f"}]})"
                                      << "" << "\"kermit\"";
    QTest::newRow("transfer of no file") << head + R"({"pattern": "x", "transfer": "xmodem"}]})" << ""
                                         << "names no file";
    QTest::newRow("does nothing") << head + R"({"pattern": "x"}]})" << "" << "does nothing";
    // 100 repeated rules plus one more make 101, one more than the file may hold according to the
    // message.
    QTest::newRow("too many rules") << head + QByteArray(R"({"pattern": "x", "exit": 0},)").repeated(100)
        + R"({"pattern": "x", "exit": 0}]})" << "" << "101 rules";
}

void TestRules::badRulesFiles()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, path);
    QFETCH(QString, why);
    QTemporaryDir folder;
    // A named pipe for "fifo". An empty path means the contents are written to rules.json. Any
    // other relative name points into the temporary folder without being created, and an absolute
    // path is used as it stands.
    if (path == QLatin1String("fifo")) {
        path = folder.filePath(path);
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (path.isEmpty()) {
        path = folder.filePath(QStringLiteral("rules.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
    } else if (!path.startsWith(QLatin1Char('/'))) {
        path = folder.filePath(path);
    }
    // Any failure must leave no rules in the result.
    const RuleFile::Read read = RuleFile::read(path);
    QVERIFY(!read.ok());
    QVERIFY2(read.error.contains(why), qPrintable(read.error));
    QVERIFY(read.rules.isEmpty());
}

void TestRules::dialogImportsAndExports()
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("rules.json"));
    PortWindow w;
    QVERIFY(w.show());
    useRules(w, {answering(Kind::Text, QStringLiteral("a"), QStringLiteral("b"))});
    RulesDialog *dialog = openRules(w);
    QVERIFY(dialog);
    QString answer = file;
    // Replaces the file question: every import or export is given the current `answer`, which the
    // test changes between clicks through the captured reference.
    dialog->setAskForFile([&answer](QWidget *, const SessionDialogs::FileQuestion &, const SessionDialogs::FileAnswer &give) {
        give(answer, 0);
    });
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("rulesExport")), Qt::LeftButton);
    const RuleFile::Read exported = RuleFile::read(file);
    QVERIFY2(exported.ok(), qPrintable(exported.error));
    QCOMPARE(exported.rules.size(), 1);
    QCOMPARE(exported.rules[0].source, QStringLiteral("a"));
    // Imported, its rules come after those there.
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("rulesImport")), Qt::LeftButton);
    // The file just exported is imported, and its one rule is added after the existing one.
    auto *table = dialog->findChild<QTableWidget *>(QStringLiteral("rulesTable"));
    QCOMPARE(table->rowCount(), 2);
    // A bad file is told in the dialog, and nothing is added.
    answer = QStringLiteral("/dev/zero");
    // An import that fails shows its reason in the dialog and leaves the table as it was.
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("rulesImport")), Qt::LeftButton);
    QCOMPARE(table->rowCount(), 2);
    QVERIFY(dialog->findChild<QLabel *>(QStringLiteral("rulesTold"))->text().contains(QStringLiteral("not a regular file")));
    // An export into a folder that does not exist fails and is told as "Not exported".
    answer = folder.filePath(QStringLiteral("no/such/folder/rules.json"));
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("rulesExport")), Qt::LeftButton);
    QVERIFY(dialog->findChild<QLabel *>(QStringLiteral("rulesTold"))->text().startsWith(QStringLiteral("Not exported")));
    QTest::mouseClick(okOf(dialog), Qt::LeftButton);
    // OK keeps both rows, the original and the imported one.
    QCOMPARE(w.tools->rules()->rules().size(), 2);
}

QTEST_MAIN(TestRules)
#include "test_rules.moc"
