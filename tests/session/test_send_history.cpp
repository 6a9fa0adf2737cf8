// The send bar's history that Up and Down walk: what it keeps, in its own
// settings file, across runs and windows, within what the settings guard at
// start accepts; and a write that fails is told.
#include "blocked_settings.h"
#include "app/settings_file.h"
#include "pane/settings_writes.h"
#include "session/send_history.h"

#include <QDir>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using SendSyntax::Mode;
using Entries = QList<SendHistory::Entry>;

namespace {

// The history's own settings file, as SendHistory keeps it.
QSettings historyFile()
{
    return QSettings(QCoreApplication::organizationName(), SendHistory::applicationName());
}

} // namespace

class TestSendHistory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void keepsTheLastWithoutRepeats();
    void walksAndComesBack();
    void ownWritesPassTheGuard_data();
    void ownWritesPassTheGuard();
    void twoWindowsKeepBoth();
    void movedFromWhereItWasKept_data();
    void movedFromWhereItWasKept();
    void failedWriteIsTold();
};

void TestSendHistory::initTestCase()
{
    // Settings go to a test folder, never the user's own.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("TalvorenTest"));
    QCoreApplication::setApplicationName(QStringLiteral("test_send_history"));
}

void TestSendHistory::init()
{
    QSettings().clear();
    QSettings history = historyFile();
    history.clear();
}

void TestSendHistory::keepsTheLastWithoutRepeats()
{
    {
        SendHistory history(QStringLiteral("history"));
        history.add({"AT", Mode::Text});
        history.add({"AT", Mode::Text}); // twice in a row: once
        history.add({"AT", Mode::Hex});  // the same text read otherwise is another entry
        history.add({"AT", Mode::Text});
        for (int i = 0; i < SendHistory::kMaxEntries; ++i)
            history.add({QString::number(i), Mode::Text});
        QCOMPARE(history.entries().size(), SendHistory::kMaxEntries);
    }
    // Kept for the next run, the oldest gone.
    const SendHistory again(QStringLiteral("history"));
    QCOMPARE(again.entries().size(), SendHistory::kMaxEntries);
    QCOMPARE(again.entries().first().text, QStringLiteral("0"));
    QCOMPARE(again.entries().last().text, QString::number(SendHistory::kMaxEntries - 1));

    SendHistory small(QStringLiteral("small"));
    small.add({"AT", Mode::Text});
    small.add({"AT", Mode::Text});
    small.add({"0d", Mode::Hex});
    small.add({"AT", Mode::Text});
    const SendHistory kept(QStringLiteral("small"));
    QCOMPARE(kept.entries(), (QList<SendHistory::Entry>{{"AT", Mode::Text}, {"0d", Mode::Hex}, {"AT", Mode::Text}}));
}

void TestSendHistory::walksAndComesBack()
{
    SendHistory history(QStringLiteral("walk"));
    SendHistory::Entry got;
    QVERIFY(!history.older({"typed", Mode::Text}, &got)); // nothing yet
    history.add({"one", Mode::Text});
    history.add({"0d 0a", Mode::Hex});
    history.add({"three", Mode::Text});

    const SendHistory::Entry draft{"half typ", Mode::Text};
    QStringList walked;
    while (history.older(draft, &got))
        walked << got.text;
    QCOMPARE(walked, (QStringList{"three", "0d 0a", "one"}));
    QVERIFY(history.newer(&got));
    QCOMPARE(got, (SendHistory::Entry{"0d 0a", Mode::Hex}));
    QVERIFY(history.newer(&got));
    QVERIFY(history.newer(&got));
    QCOMPARE(got, draft); // the line being typed comes back at the end
    QVERIFY(!history.newer(&got));

    // A send starts the walk again from the newest.
    QVERIFY(history.older(draft, &got));
    history.add({"four", Mode::Text});
    QVERIFY(history.older({QString(), Mode::Text}, &got));
    QCOMPARE(got.text, QStringLiteral("four"));
}

void TestSendHistory::ownWritesPassTheGuard_data()
{
    QTest::addColumn<QString>("line"); // sent again and again, each time with a number after it
    QTest::addColumn<int>("sends");
    QTest::addColumn<bool>("kept"); // whether the last send is kept

    const qsizetype longest = SendHistory::kMaxEntryChars - 3;
    QTest::newRow("two lines of 1 MiB of \u00e9, as reported") << QString(1 << 20, QChar(0xe9)) << 2 << false;
    QTest::newRow("one character too long") << QString(longest + 1, u'a') << 1 << false;
    QTest::newRow("the longest lines of \u00e9") << QString(longest, QChar(0xe9)) << 60 << true;
    // Written as \x1 each, and a digit after one as \x3N: the most bytes a character takes.
    QTest::newRow("the longest lines of control characters") << QString(longest, QChar(1)) << 60 << true;
    QTest::newRow("many short lines") << QStringLiteral("AT+") << 200 << true;
}

void TestSendHistory::ownWritesPassTheGuard()
{
    QFETCH(QString, line);
    QFETCH(int, sends);
    QFETCH(bool, kept);

    QString last;
    {
        SendHistory history(QStringLiteral("sendBar/history"));
        history.add({"AT", Mode::Text});
        for (int i = 0; i < sends; ++i) {
            last = line + QString::number(i).rightJustified(3, u'0');
            history.add({last, Mode::Text});
        }
    }
    const SendHistory again(QStringLiteral("sendBar/history"));
    QCOMPARE(again.entries().value(again.entries().size() - 1).text, kept ? last : QStringLiteral("AT"));
    // The next start reads what this one wrote: nothing is set aside.
    const QStringList setAside = SettingsFile::setAsideUnsafe();
    QVERIFY2(setAside.isEmpty(), qPrintable(setAside.join(u'\n')));
    qsizetype chars = 0;
    for (const SendHistory::Entry &entry : again.entries())
        chars += entry.text.size();
    QVERIFY(chars <= SendHistory::kMaxChars);
    QVERIFY(again.entries().size() <= SendHistory::kMaxEntries);
}

void TestSendHistory::twoWindowsKeepBoth()
{
    // Two windows, each with the history as it was when it opened.
    SendHistory one(QStringLiteral("sendBar/history"));
    SendHistory two(QStringLiteral("sendBar/history"));
    one.add({"from one", Mode::Text});
    two.add({"0d 0a", Mode::Hex});
    one.add({"one again", Mode::Text});
    const Entries both{{"from one", Mode::Text}, {"0d 0a", Mode::Hex}, {"one again", Mode::Text}};
    QCOMPARE(SendHistory(QStringLiteral("sendBar/history")).entries(), both);
    // A send brings the other window's sends into the walk.
    QCOMPARE(one.entries(), both);
}

void TestSendHistory::movedFromWhereItWasKept_data()
{
    QTest::addColumn<QStringList>("lines"); // kept by an earlier version, oldest first
    QTest::addColumn<QStringList>("moved"); // in the history's own file after the start

    QTest::newRow("a few lines") << QStringList{"old one", "ff"} << QStringList{"old one", "ff"};
    // 50 lines of 6000: a file past the guard's bound, for the history alone.
    QStringList long50;
    for (int i = 0; i < 50; ++i)
        long50 << QString(6000, u'x') + QString::number(i).rightJustified(2, u'0');
    QTest::newRow("long lines past the file's bound: the newest that fit") << long50 << long50.mid(45);
}

void TestSendHistory::movedFromWhereItWasKept()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, moved);

    // Earlier versions kept it among the other choices.
    {
        QSettings settings;
        settings.setValue(QStringLiteral("quickSends/1/name"), QStringLiteral("Ping"));
        settings.beginWriteArray(QStringLiteral("sendBar/history"), int(lines.size()));
        for (int i = 0; i < lines.size(); ++i) {
            settings.setArrayIndex(i);
            settings.setValue(QStringLiteral("text"), lines[i]);
            settings.setValue(QStringLiteral("mode"), SendSyntax::modeKey(Mode::Text));
        }
        settings.endArray();
    }
    // The start moves it to its own file, and the other choices stay.
    const QStringList setAside = SettingsFile::setAsideUnsafe();
    QVERIFY2(setAside.isEmpty(), qPrintable(setAside.join(u'\n')));
    QSettings settings;
    QVERIFY(!settings.contains(QStringLiteral("sendBar/history/size")));
    QCOMPARE(settings.value(QStringLiteral("quickSends/1/name")).toString(), QStringLiteral("Ping"));
    const SendHistory history(QStringLiteral("sendBar/history"));
    QStringList kept;
    for (const SendHistory::Entry &entry : history.entries())
        kept << entry.text;
    QCOMPARE(kept, moved);
}

void TestSendHistory::failedWriteIsTold()
{
    BlockedSettings blocked;
    QVERIFY(blocked.isValid());
    blocked.block();
    QVERIFY(!SettingsWrites::failed());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("could not be written")));
    SendHistory history(QStringLiteral("sendBar/history"));
    history.add({"AT", Mode::Text});
    blocked.unblock();
    QVERIFY(SettingsWrites::failed());
    // This run still walks it.
    QCOMPARE(history.entries(), (Entries{{"AT", Mode::Text}}));
}

QTEST_MAIN(TestSendHistory)
#include "test_send_history.moc"
