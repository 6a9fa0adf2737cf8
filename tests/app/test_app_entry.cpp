// The program as a user starts it: without a display, and closed by a signal.
#include "app/close_on_signal.h"
#include "app/no_display_exit.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <csignal>
#include <sys/types.h>

namespace {

// Whether process `pid` has a handler of its own for `signalNumber`: the
// program installs it once its window is up.
bool catches(qint64 pid, int signalNumber)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:")) {
            bool ok = false;
            const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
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
    for (const QString &setting : settings)
        env.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));
    return env;
}

// A widget that tells whether it was closed the way a user closes it.
class Window : public QWidget
{
public:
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
    void *const before = handlerOf(signalNumber);
    {
        const CloseOnSignal closer(&window, {SIGTERM, SIGINT});
        QVERIFY(handlerOf(signalNumber) != before);
        // Twice before the loop runs: still one close.
        std::raise(signalNumber);
        std::raise(signalNumber);
        QTRY_VERIFY(!window.isVisible());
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
    const CloseOnSignal closer(&window, {SIGTERM});
    QCOMPARE(handlerOf(SIGINT), before);
    QCOMPARE(window.closeEvents, 0);
}

void TestAppEntry::noDisplay_data()
{
    QTest::addColumn<QStringList>("settings");

    QTest::newRow("nothing set") << QStringList();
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
    program.start(QStringLiteral(TALVOREN_PROGRAM), {});
    QVERIFY(program.waitForFinished(60000));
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
    program.setProcessEnvironment(withoutDisplay({"QT_QPA_PLATFORM=offscreen"}));
    program.start(QStringLiteral(TALVOREN_PROGRAM), {});
    QVERIFY(program.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(catches(program.processId(), signalNumber), 60000);
    QCOMPARE(::kill(pid_t(program.processId()), signalNumber), 0);
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

void TestAppEntry::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("answer"); // on stdout, exit 0; empty: the window is opened as ever

    const QByteArray usage("Usage: talvoren-terminal [--help | --version]\n");
    const QByteArray version("talvoren-terminal " TALVOREN_VERSION "\n");
    QTest::newRow("--help") << QStringList{"--help"} << usage;
    QTest::newRow("--version") << QStringList{"--version"} << version;
    QTest::newRow("--help, more after it") << QStringList{"--help", "--version"} << usage;
    QTest::newRow("-h is no option") << QStringList{"-h"} << QByteArray();
    QTest::newRow("--help after another argument") << QStringList{"board", "--help"} << QByteArray();
    QTest::newRow("--versions") << QStringList{"--versions"} << QByteArray();
}

void TestAppEntry::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, answer);
    // Without a display: an answer needs none, and a program that opens its
    // window says it has no display to open it on.
    QProcess program;
    program.setProcessEnvironment(withoutDisplay());
    program.start(QStringLiteral(TALVOREN_PROGRAM), arguments);
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    if (answer.isEmpty()) {
        QCOMPARE(program.exitCode(), NoDisplayExit::kExitCode);
        QCOMPARE(program.readAllStandardError(), QByteArray(NoDisplayExit::kMessage));
        QCOMPARE(program.readAllStandardOutput(), QByteArray());
        return;
    }
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(program.readAllStandardError(), QByteArray());
    const QByteArray out = program.readAllStandardOutput();
    QVERIFY2(out.startsWith(answer), out.constData());
}

QTEST_MAIN(TestAppEntry)
#include "test_app_entry.moc"
