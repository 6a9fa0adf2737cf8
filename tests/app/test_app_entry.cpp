// The program as a user starts it: without a display, and closed by a signal.
#include "blocked_settings.h"
#include "app/close_on_signal.h"
#include "app/no_display_exit.h"
#include "app/settings_file.h"
#include "pane/settings_writes.h"
#include "session/send_history.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QWidget>

#include <csignal>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Whether process `pid` has a handler of its own for `signalNumber`: the
// program installs it once its window is up.
bool catches(qint64 pid, int signalNumber)
{
    // Linux only. If the file cannot be opened, for example because the process has already gone,
    // the result is false and a QTRY caller keeps polling until its timeout.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:")) {
            bool ok = false;
            // mid(7) skips the seven characters of "SigCgt:"; the rest is the hexadecimal mask of
            // the caught signals.
            const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
            // Signal n is bit n-1: SIGTERM (15) is bit 14, 0x4000. The shift binds tighter than
            // the &.
            return ok && (mask >> (signalNumber - 1) & 1);
        }
    }
    return false;
}

// The caller's environment without any display, then `settings` (NAME=value).
QProcessEnvironment withoutDisplay(const QStringList &settings = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    // section splits at the first '=' only, so "A=b=c" sets A to "b=c".
    for (const QString &setting : settings)
        env.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));
    return env;
}

// A widget that tells whether it was closed the way a user closes it.
class Window : public QWidget
{
public:
    // Counts calls to closeEvent, so a close that arrives a second time shows up as 2.
    int closeEvents = 0;

protected:
    void closeEvent(QCloseEvent *event) override
    {
        ++closeEvents;
        QWidget::closeEvent(event);
    }
};

// The handler the process has for `signalNumber` now (Qt Test has its own).
void *handlerOf(int signalNumber)
{
    // With a null new action, sigaction only reads the current one. The result is compared only
    // for identity, never called.
    struct sigaction now = {};
    ::sigaction(signalNumber, nullptr, &now);
    return (now.sa_flags & SA_SIGINFO) ? reinterpret_cast<void *>(now.sa_sigaction)
                                       : reinterpret_cast<void *>(now.sa_handler);
}

} // namespace

class TestAppEntry : public QObject
{
    Q_OBJECT

private slots:
    void signalClosesTheWindow_data();
    void signalClosesTheWindow();
    void otherSignalsKeepTheirHandling();
    void noDisplay_data();
    void noDisplay();
    void signalEndsTheProgram_data();
    void signalEndsTheProgram();
    void commandLine_data();
    void commandLine();
    void settingsFileWhereQtKeepsIt();
    void unsafeSettingsFileSetAside_data();
    void unsafeSettingsFileSetAside();
    void failedSettingsWriteToldOnce();
};

void TestAppEntry::signalClosesTheWindow_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
}

void TestAppEntry::signalClosesTheWindow()
{
    QFETCH(int, signalNumber);
    Window window;
    window.show();
    // Taken before the closer exists, so the test can check both that a handler is installed and
    // that the old one is restored.
    void *const before = handlerOf(signalNumber);
    {
        // Scoped to this block, so the closer's destructor runs before the final compare.
        const CloseOnSignal closer(&window, {SIGTERM, SIGINT});
        QVERIFY(handlerOf(signalNumber) != before);
        // Twice before the loop runs: still one close.
        std::raise(signalNumber);
        // std::raise delivers the signal to this thread before returning, so both signals arrive
        // while the event loop is idle.
        std::raise(signalNumber);
        QTRY_VERIFY(!window.isVisible());
        // Gives a second, queued close time to run, so a count of 1 proves there was none.
        QTest::qWait(50);
        QCOMPARE(window.closeEvents, 1);
    }
    // Gone, it gives the signal its earlier handling back.
    QCOMPARE(handlerOf(signalNumber), before);
}

void TestAppEntry::otherSignalsKeepTheirHandling()
{
    Window window;
    window.show();
    void *const before = handlerOf(SIGINT);
    // Only SIGTERM is listed, so SIGINT must keep the handler it had, and nothing may close the
    // window.
    const CloseOnSignal closer(&window, {SIGTERM});
    QCOMPARE(handlerOf(SIGINT), before);
    QCOMPARE(window.closeEvents, 0);
}

void TestAppEntry::noDisplay_data()
{
    QTest::addColumn<QStringList>("settings");

    QTest::newRow("nothing set") << QStringList();
    // Each row must still end in the no-display exit, whatever platform or display is named.
    QTest::newRow("X11 asked, no DISPLAY") << QStringList{"QT_QPA_PLATFORM=xcb"};
    // A display number no server answers on.
    QTest::newRow("DISPLAY without a server") << QStringList{"DISPLAY=:4711"};
    QTest::newRow("WAYLAND_DISPLAY without a server")
        << QStringList{"QT_QPA_PLATFORM=wayland", "WAYLAND_DISPLAY=talvoren-none"};
}

void TestAppEntry::noDisplay()
{
    QFETCH(QStringList, settings);
    QProcess program;
    program.setProcessEnvironment(withoutDisplay(settings));
    // TALVOREN_PROGRAM is a string-literal macro naming the executable under test.
    program.start(QStringLiteral(TALVOREN_PROGRAM), {});
    QVERIFY(program.waitForFinished(60000));
    // A normal exit status means the program returned by itself and was not killed by a signal.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), NoDisplayExit::kExitCode);
    // One line, and only that.
    QCOMPARE(program.readAllStandardError(), QByteArray(NoDisplayExit::kMessage));
}

void TestAppEntry::signalEndsTheProgram_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
}

void TestAppEntry::signalEndsTheProgram()
{
    QFETCH(int, signalNumber);
    QProcess program;
    // The offscreen platform lets the window come up without any display.
    program.setProcessEnvironment(withoutDisplay({"QT_QPA_PLATFORM=offscreen"}));
    program.start(QStringLiteral(TALVOREN_PROGRAM), {});
    QVERIFY(program.waitForStarted());
    // A signal sent before the handler exists would take its default action; QProcess would then
    // report CrashExit, not exit code 0.
    QTRY_VERIFY_WITH_TIMEOUT(catches(program.processId(), signalNumber), 60000);
    // ::kill returns 0 when the signal was sent.
    QCOMPARE(::kill(pid_t(program.processId()), signalNumber), 0);
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

void TestAppEntry::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("output");   // where stdout goes: "pipe" (read here), "closed", or a file
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("answer"); // on stdout; empty: the window is opened as ever

    // The version line is built by joining string literals with the TALVOREN_VERSION macro.
    const QByteArray usage("Usage: talvoren-terminal [--help | --version]\n");
    const QByteArray version("talvoren-terminal " TALVOREN_VERSION "\n");
    const int noDisplay = NoDisplayExit::kExitCode;
    QTest::newRow("--help") << QStringList{"--help"} << "pipe" << 0 << usage;
    QTest::newRow("--version") << QStringList{"--version"} << "pipe" << 0 << version;
    // Only a first argument that is exactly --help or --version is answered, and the first one
    // wins. Anything else opens the window, and without a display that ends in the no-display
    // exit.
    QTest::newRow("--help, more after it") << QStringList{"--help", "--version"} << "pipe" << 0 << usage;
    QTest::newRow("-h is no option") << QStringList{"-h"} << "pipe" << noDisplay << QByteArray();
    QTest::newRow("--help after another argument") << QStringList{"board", "--help"} << "pipe" << noDisplay << QByteArray();
    QTest::newRow("--versions") << QStringList{"--versions"} << "pipe" << noDisplay << QByteArray();
    // Nobody reads a closed stdout: no answer wanted, nothing failed.
    QTest::newRow("--help, stdout closed") << QStringList{"--help"} << "closed" << 0 << usage;
    QTest::newRow("--version, stdout closed") << QStringList{"--version"} << "closed" << 0 << version;
    // A write that fails is one: the flush into a full device tells it.
    QTest::newRow("--version, stdout full") << QStringList{"--version"} << "/dev/full" << 1 << version;
    QTest::newRow("--help, stdout full") << QStringList{"--help"} << "/dev/full" << 1 << usage;
}

void TestAppEntry::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, output);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, answer);
    // Without a display: an answer needs none, and a program that opens its
    // window says it has no display to open it on.
    QProcess program;
    program.setProcessEnvironment(withoutDisplay());
    if (output == QLatin1String("closed"))
        program.setChildProcessModifier([] { ::close(STDOUT_FILENO); });
    else if (output != QLatin1String("pipe"))
        program.setStandardOutputFile(output);
    program.start(QStringLiteral(TALVOREN_PROGRAM), arguments);
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exitCode);
    const QByteArray err = program.readAllStandardError();
    // With no answer expected, the program must have tried to open its window: the no-display
    // message alone on stderr, nothing on stdout.
    if (answer.isEmpty()) {
        QCOMPARE(err, QByteArray(NoDisplayExit::kMessage));
        QCOMPARE(program.readAllStandardOutput(), QByteArray());
        return;
    }
    if (exitCode != 0) {
        // Only the prefix is checked.
        QVERIFY2(err.startsWith("talvoren-terminal: cannot write to standard output: "), err.constData());
        return;
    }
    QCOMPARE(err, QByteArray());
    if (output == QLatin1String("pipe")) {
        const QByteArray out = program.readAllStandardOutput();
        // startsWith, not equality.
        QVERIFY2(out.startsWith(answer), out.constData());
    }
}

void TestAppEntry::settingsFileWhereQtKeepsIt()
{
    // The file checked is the one QSettings reads.
    QTemporaryDir config;
    QVERIFY(config.isValid());
    // Points QSettings at the temporary folder. With the organization and application names set,
    // QSettings() resolves to a file inside it, so paths 0, 1 and 2 can be matched against what
    // QSettings itself opens.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QCoreApplication::setOrganizationName(QStringLiteral("Talvoren"));
    QCoreApplication::setApplicationName(QStringLiteral("talvoren-terminal"));
    const QStringList paths = SettingsFile::paths();
    QCOMPARE(paths.value(0), QSettings().fileName());
    QCOMPARE(paths.value(1), config.path() + QStringLiteral("/Talvoren.conf"));
    QCOMPARE(paths.value(2), QSettings(QStringLiteral("Talvoren"), SendHistory::applicationName()).fileName());
    // Only the variable is restored; the application and organization names stay set.
    qunsetenv("XDG_CONFIG_HOME");
}

void TestAppEntry::unsafeSettingsFileSetAside_data()
{
    QTest::addColumn<QString>("kind");
    // `why` is a piece of text that stderr must contain.
    QTest::addColumn<QString>("why"); // empty: the file is read and kept

    QTest::newRow("FIFO") << "fifo" << "is not a regular file";
    QTest::newRow("directory") << "directory" << "is not a regular file";
    QTest::newRow("oversized") << "oversized" << "is larger than";
    QTest::newRow("random bytes") << "random" << "does not read as settings";
    QTest::newRow("control bytes") << "controls" << "does not read as settings";
    QTest::newRow("too many settings") << "many" << "holds more than";
    QTest::newRow("view choices, kept") << "good" << "";
    QTest::newRow("edited by hand with a tab, kept") << "tab" << "";
}

void TestAppEntry::unsafeSettingsFileSetAside()
{
    QFETCH(QString, kind);
    QFETCH(QString, why);

    QTemporaryDir config;
    QVERIFY(config.isValid());
    QVERIFY(QDir(config.path()).mkpath(QStringLiteral("Talvoren")));
    const QString path = config.path() + QStringLiteral("/Talvoren/talvoren-terminal.conf");
    // Each written file begins with this line, so a kept file can be recognised afterwards by
    // hexView=true.
    const QByteArray good("[panes]\ntxtIn\\hexView=true\n");
    QByteArray contents;
    if (kind == QLatin1String("fifo")) {
        // A named pipe standing where the settings file should be; reading from it would block.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == QLatin1String("directory")) {
        QVERIFY(QDir().mkpath(path));
    } else {
        if (kind == QLatin1String("oversized")) {
            // The file exceeds MaxSize by exactly the length of `good`.
            contents = good + QByteArray(SettingsFile::MaxSize, ';');
        } else if (kind == QLatin1String("controls")) {
            contents = good + "name=\x01\x02\n"; // QSettings itself reads it
        } else if (kind == QLatin1String("many")) {
            contents = good + "[quickSends]\n";
            // These MaxEntries keys, plus the one in [panes], make MaxEntries+1 settings, one more
            // than the limit.
            for (qsizetype i = 0; i < SettingsFile::MaxEntries; ++i)
                contents += "k" + QByteArray::number(i) + "=1\n";
        } else if (kind == QLatin1String("tab")) {
            contents = good + "\ttxtIn\\showLineEnds=true\n";
        } else if (kind == QLatin1String("random")) {
            // The fixed seed makes the 64 KiB identical on every run; fillRange writes 65536/4 =
            // 16384 words of 32 bits.
            QRandomGenerator random(21);
            contents.resize(64 * 1024);
            random.fillRange(reinterpret_cast<quint32 *>(contents.data()), contents.size() / 4);
        } else {
            contents = good;
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A short write would leave the case untested, so the full size must be written.
        QCOMPARE(file.write(contents), contents.size());
    }

    // The program starts (its window up, it answers SIGTERM) and says what it did.
    QProcess program;
    program.setProcessEnvironment(withoutDisplay({"QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + config.path()}));
    program.start(QStringLiteral(TALVOREN_PROGRAM), {});
    QVERIFY(program.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(catches(program.processId(), SIGTERM), 60000);
    QCOMPARE(::kill(pid_t(program.processId()), SIGTERM), 0);
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitCode(), 0);
    const QString err = QString::fromLocal8Bit(program.readAllStandardError());

    // QDir::System makes a FIFO that was set aside appear in the list, and AllEntries does the
    // same for a directory.
    const QStringList aside = QDir(config.path() + QStringLiteral("/Talvoren"))
                                  .entryList({QStringLiteral("talvoren-terminal.conf.set-aside-*")},
                                             QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    if (why.isEmpty()) {
        // A kept file produces no stderr text about settings, leaves nothing set aside, and still
        // holds what was written.
        QVERIFY2(!err.contains(QLatin1String("settings")), qPrintable(err));
        QVERIFY(aside.isEmpty());
        QFile kept(path);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QVERIFY(kept.readAll().contains("hexView=true"));
        return;
    }
    // The message must name the file, the reason, the fallback to default settings, and the name
    // it was moved to.
    QVERIFY2(err.contains(path) && err.contains(why) && err.contains(QLatin1String("default settings")), qPrintable(err));
    QCOMPARE(aside.size(), 1);
    QVERIFY2(err.contains(aside.first()), qPrintable(err));
    // What was set aside is left as it was, for the user to look at.
    if (!contents.isEmpty()) {
        QFile moved(config.path() + QStringLiteral("/Talvoren/") + aside.first());
        QVERIFY(moved.open(QIODevice::ReadOnly));
        QCOMPARE(moved.size(), contents.size());
    }
}

void TestAppEntry::failedSettingsWriteToldOnce()
{
    // Folders that cannot be written: a file stands where each should be.
    BlockedSettings blockedFolder;
    QVERIFY(blockedFolder.isValid());
    const QString blocked = blockedFolder.path();
    // Each call writes one value through its own QSettings in INI format and returns whether
    // SettingsWrites::sync succeeded.
    const auto write = [](const QString &path) {
        QSettings settings(path, QSettings::IniFormat);
        settings.setValue(QStringLiteral("panes/txtIn/hexView"), true);
        return SettingsWrites::sync(settings);
    };
    // dirPath() can be written to, so this write succeeds and leaves failed() false.
    QVERIFY(write(blockedFolder.dirPath() + QStringLiteral("/fine.conf")));
    QVERIFY(!SettingsWrites::failed());

    // Before there is a window, on stderr.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("blocked/first.conf could not be written")));
    QVERIFY(!write(blocked + QStringLiteral("/first.conf")));
    // failed() stays true after the first failure.
    QVERIFY(SettingsWrites::failed());
    // Then beside the status line, once, whatever fails after.
    QStatusBar strip;
    auto *status = new QLabel(QStringLiteral("Ready"));
    strip.addWidget(status);
    strip.show();
    SettingsWrites::tellFailuresIn(&strip);
    // Any warning from here on fails the test: once the strip is told, a failure must not be
    // printed.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
    QVERIFY(!write(blocked + QStringLiteral("/second.conf")));
    const QList<QLabel *> labels = strip.findChildren<QLabel *>();
    // Exactly two labels: the existing status label and the single mark added for failures.
    QCOMPARE(labels.size(), 2);
    // Child order is not relied on; the mark is whichever label is not `status`.
    QLabel *mark = labels.at(0) == status ? labels.at(1) : labels.at(0);
    QCOMPARE(mark->text(), QStringLiteral("Settings not saved"));
    QVERIFY(mark->isVisible());
    // The tooltip names the file that failed before the strip existed, so earlier failures are
    // carried over.
    QVERIFY2(mark->toolTip().contains(blocked + QStringLiteral("/first.conf")), qPrintable(mark->toolTip()));
    QCOMPARE(mark->accessibleDescription(), mark->toolTip());
    // The status line keeps its text.
    QCOMPARE(status->text(), QStringLiteral("Ready"));
}

QTEST_MAIN(TestAppEntry)
#include "test_app_entry.moc"
