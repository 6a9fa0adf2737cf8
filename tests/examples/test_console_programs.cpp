// Full-screen programs on the far end of a serial line: each runs on a
// pseudo-terminal of its own whose bytes cross the line that
// examples/uart_board.py bridges, as a board's shell would run them. The window
// reads them through the library into the combined pane's console view, and its
// screen must be pyte's for the same bytes at the same size, cell by cell. Keys
// typed in the console view go back the same way, so a screen drawn in answer
// to a key is compared too.

#include "pane_menu.h"
#include "pyte_reference.h"
#include "reference_server.h"
#include "serial_line.h"
#include "link/qorutil.h"
#include "link/status_texts.h"
#include "pane/console_screen.h"
#include "pane/pane_actions.h"
#include "pane/terminal_pane.h"
#include "window/display_mode.h"
#include "window/form1.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace {

const QString kBoard = QStringLiteral("Console programs");

// A program on a pseudo-terminal of `rows` x `columns`, its bytes relayed to and
// from the board's end of the serial line; every byte it wrote is kept.
class FarEnd
{
public:
    FarEnd(const SerialLine &line, const QStringList &command, const QByteArray &term, const QString &home, int rows,
           int columns)
        : line_(line.fd())
    {
        // Built before the fork: the child only execs.
        std::vector<QByteArray> args;
        for (const QString &a : command)
            args.push_back(a.toLocal8Bit());
        std::vector<char *> argv;
        for (QByteArray &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // Lines drawn as UTF-8 characters: pyte, in UTF-8, ignores the switch to
        // the line-drawing set that curses would use otherwise.
        std::vector<QByteArray> env{"TERM=" + term, "LANG=C.UTF-8", "NCURSES_NO_UTF8_ACS=1",
                                    "HOME=" + home.toLocal8Bit(), "PATH=/usr/bin:/bin", "DIALOGRC=/dev/null"};
        std::vector<char *> envp;
        for (QByteArray &e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        winsize size{};
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_col = static_cast<unsigned short>(columns);
        pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        if (pid_ < 0)
            return;
        fromProgram_ = std::make_unique<QSocketNotifier>(master_, QSocketNotifier::Read);
        QObject::connect(fromProgram_.get(), &QSocketNotifier::activated, [this] {
            char buffer[4096];
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0) {
                fromProgram_->setEnabled(false); // the program has ended
                return;
            }
            output_.append(buffer, n);
            relay(line_, buffer, n);
        });
        fromLine_ = std::make_unique<QSocketNotifier>(line_, QSocketNotifier::Read);
        QObject::connect(fromLine_.get(), &QSocketNotifier::activated, [this] {
            char buffer[4096];
            const ssize_t n = ::read(line_, buffer, sizeof buffer);
            if (n > 0)
                relay(master_, buffer, n);
        });
    }
    ~FarEnd()
    {
        fromProgram_.reset();
        fromLine_.reset();
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0)
            ::close(master_);
    }
    FarEnd(const FarEnd &) = delete;
    FarEnd &operator=(const FarEnd &) = delete;

    bool started() const { return pid_ > 0; }
    const QByteArray &output() const { return output_; }

private:
    static void relay(int to, const char *bytes, ssize_t n)
    {
        while (n > 0) {
            const ssize_t written = ::write(to, bytes, size_t(n));
            if (written <= 0)
                return;
            bytes += written;
            n -= written;
        }
    }

    int line_;
    int master_ = -1;
    pid_t pid_ = -1;
    QByteArray output_;
    std::unique_ptr<QSocketNotifier> fromProgram_;
    std::unique_ptr<QSocketNotifier> fromLine_;
};

} // namespace

class TestConsolePrograms : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void dialogMenu();
    void vttestFirstScreens();

private:
    bool have(const QString &program);
    void startWindow();
    // Waits until the program has written nothing for a while and the receive
    // pane holds every byte it wrote; then the console's screen against pyte's.
    void compareWhenQuiet(const FarEnd &far, const char *what);
    void waitUntilQuiet(const FarEnd &far, const char *what);
    TerminalPane *pane(const char *name) const { return form_->findChild<TerminalPane *>(name); }

    std::unique_ptr<RuntimeFolder> runtime_;
    std::unique_ptr<SerialLine> line_;
    std::unique_ptr<ReferenceServer> bridge_;
    std::unique_ptr<Form1> form_;
    QTemporaryDir home_;
    int inBefore_ = 0;
};

void TestConsolePrograms::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("TalvorenTest"));
    QCoreApplication::setApplicationName(QStringLiteral("test_console_programs"));
    QVERIFY(home_.isValid());
}

bool TestConsolePrograms::have(const QString &program)
{
    return QFile::exists(QStringLiteral("/usr/bin/") + program);
}

void TestConsolePrograms::init()
{
    if (!PyteReference::installed())
        QSKIP("python3-pyte is not installed (./dev.sh installs it)");
    // Each window as first started: no choice kept from the test before.
    QSettings().clear();
    runtime_ = std::make_unique<RuntimeFolder>();
    QVERIFY(runtime_->isValid());
    line_ = std::make_unique<SerialLine>();
    QVERIFY(!line_->port().isEmpty());
    bridge_ = startBoardServer(QStringLiteral(TALVOREN_UART_PYTHON),
                               {QStringLiteral(TALVOREN_UART_BOARD), line_->port(), QStringLiteral("--baud"),
                                QStringLiteral("115200"), QStringLiteral("--name"), kBoard});
    QVERIFY(bridge_);
    startWindow();
}

void TestConsolePrograms::cleanup()
{
    form_.reset();
    bridge_.reset();
    line_.reset();
    runtime_.reset();
}

void TestConsolePrograms::startWindow()
{
    form_ = std::make_unique<Form1>();
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    // The combined pane, shown: a console answers its peer only where it shows.
    form_->findChild<QComboBox *>("cboDisplay")->setCurrentIndex(int(DisplayMode::TxRxInOne));
    auto *connection = form_->findChild<QComboBox *>("cboConnection");
    QTest::mouseClick(form_->findChild<QPushButton *>("btnRefresh"), Qt::LeftButton);
    const int entry = connection->findText(kBoard);
    QVERIFY(entry > 1);
    connection->setCurrentIndex(entry);
    QCOMPARE(form_->findChild<QLabel *>("lblStatus")->text(), QString(StatusText::Connected));
    TerminalPane *term = pane("txtTerm");
    // As a user would for a shell: a poll takes every byte waiting, not one.
    QVERIFY(PaneMenu::trigger(term, PaneActions::FetchAll));
    QVERIFY(term->action(PaneActions::FetchAll)->isChecked());
    term->setConsoleView(true);
    term->setConsoleSize(ConsoleSize::Cells80x24);
    QVERIFY(term->isConsoleView());
    QVERIFY(term->isVisible());
    term->setFocus();
    inBefore_ = int(pane("txtIn")->text().size());
}

void TestConsolePrograms::compareWhenQuiet(const FarEnd &far, const char *what)
{
    waitUntilQuiet(far, what);
    if (QTest::currentTestFailed())
        return;
    const ConsoleScreen *screen = pane("txtTerm")->consoleScreen();
    QCOMPARE(QSize(screen->columns(), screen->rows()), QSize(80, 24));
    const QString difference = PyteReference::difference(*screen, far.output());
    QVERIFY2(difference.isEmpty(), qPrintable(QString::fromLatin1(what) + QStringLiteral(": ") + difference));
}

void TestConsolePrograms::waitUntilQuiet(const FarEnd &far, const char *what)
{
    constexpr int kQuietMs = 500;
    QElapsedTimer quiet;
    QElapsedTimer waited;
    waited.start();
    qsizetype seen = -1;
    while (true) {
        const qsizetype received = pane("txtIn")->text().size() - inBefore_;
        if (far.output().size() != seen || received != far.output().size()) {
            seen = far.output().size();
            quiet.start();
        } else if (quiet.elapsed() >= kQuietMs) {
            break;
        }
        QVERIFY2(waited.elapsed() < 30000,
                 qPrintable(QStringLiteral("%1: the program wrote %2 bytes, the window received %3")
                                .arg(QLatin1String(what))
                                .arg(far.output().size())
                                .arg(received)));
        QTest::qWait(20);
    }
    QVERIFY2(!far.output().isEmpty(), what);
}

void TestConsolePrograms::dialogMenu()
{
    if (!have(QStringLiteral("dialog")))
        QSKIP("dialog is not installed (./dev.sh installs it)");
    FarEnd far(*line_, {QStringLiteral("/usr/bin/dialog"), QStringLiteral("--title"), QStringLiteral("Board"),
                        QStringLiteral("--menu"), QStringLiteral("Pick a link"), QStringLiteral("14"),
                        QStringLiteral("50"), QStringLiteral("4"), QStringLiteral("1"), QStringLiteral("UART"),
                        QStringLiteral("2"), QStringLiteral("JTAG"), QStringLiteral("3"), QStringLiteral("SPI"),
                        QStringLiteral("4"), QStringLiteral("I2C")},
               // A terminal without background colour erase: pyte colours only the
               // cells that were drawn before when it erases, so curses must draw
               // each coloured blank.
               "screen-256color", home_.path(), 24, 80);
    QVERIFY(far.started());
    compareWhenQuiet(far, "the menu drawn");
    if (QTest::currentTestFailed())
        return;
    QVERIFY(pane("txtTerm")->consoleText().contains(QStringLiteral("Pick a link")));
    // Keys typed in the console reach the program, which draws its answer.
    QTest::keyClick(pane("txtTerm"), Qt::Key_Down);
    QTest::keyClick(pane("txtTerm"), Qt::Key_Down);
    compareWhenQuiet(far, "the menu after two Downs");
    if (QTest::currentTestFailed())
        return;
    QTest::keyClick(pane("txtTerm"), Qt::Key_Tab);
    compareWhenQuiet(far, "the menu after Tab");
}

void TestConsolePrograms::vttestFirstScreens()
{
    if (!have(QStringLiteral("vttest")))
        QSKIP("vttest is not installed (./dev.sh installs it)");
    FarEnd far(*line_, {QStringLiteral("/usr/bin/vttest")}, "xterm", home_.path(), 24, 80);
    QVERIFY(far.started());
    compareWhenQuiet(far, "the main menu");
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(pane("txtTerm")->consoleText().contains(QStringLiteral("Enter choice number")),
             qPrintable(pane("txtTerm")->consoleText()));
    // The cursor movements' first screen. pyte draws it wrong (its border broken
    // where vttest moves the cursor by zero), so the reference is the screen
    // vttest asks for in its text: borders of *'s and +'s round the edge, a frame
    // of E's round that text in the middle.
    QTest::keyClick(pane("txtTerm"), Qt::Key_1);
    QTest::keyClick(pane("txtTerm"), Qt::Key_Return);
    waitUntilQuiet(far, "the first test's screen");
    if (QTest::currentTestFailed())
        return;
    const QStringList text{
        QStringLiteral("The screen should be cleared,  and have an unbroken bor-"),
        QStringLiteral("der of *'s and +'s around the edge,   and exactly in the"),
        QStringLiteral("middle  there should be a frame of E's around this  text"),
        QStringLiteral("with  one (1) free position around it.    Push <RETURN>"),
    };
    const auto inside = [](const QString &middle) { return QStringLiteral("*+") + middle.leftJustified(76) + QStringLiteral("+*"); };
    QStringList expected{QString(80, u'*'), u'*' + QString(78, u'+') + u'*'};
    for (int row = 2; row < 22; ++row) {
        const int fromFrame = row - 8;
        QString middle;
        if (fromFrame == 0 || fromFrame == 7)
            middle = QString(8, u' ') + QString(60, u'E');
        else if (fromFrame == 1 || fromFrame == 6)
            middle = QString(8, u' ') + u'E' + QString(58, u' ') + u'E';
        else if (fromFrame >= 2 && fromFrame <= 5)
            middle = QString(8, u' ') + QStringLiteral("E ") + text[fromFrame - 2].leftJustified(56) + QStringLiteral(" E");
        expected << inside(middle);
    }
    expected << u'*' + QString(78, u'+') + u'*' << QString(80, u'*');
    const ConsoleScreen *screen = pane("txtTerm")->consoleScreen();
    QStringList shown;
    for (int row = 0; row < screen->rows(); ++row)
        shown << screen->rowText(row);
    QCOMPARE(shown, expected);
}

QTEST_MAIN(TestConsolePrograms)
#include "test_console_programs.moc"
