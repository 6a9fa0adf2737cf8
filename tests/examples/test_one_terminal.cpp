// A board serves one terminal at a time: two terminals on one board would take
// each other's bytes. Each example server against two terminals, this process's
// library and another process's (library_user), and the real window as the
// first of them.

#include "reference_server.h"
#include "serial_line.h"
#include "link/qorutil.h"
#include "link/status_texts.h"
#include "window/form1.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

#include <array>
#include <atomic>
#include <cerrno>
#include <functional>

#include <dlfcn.h>
#include <pthread.h>

namespace {

// While set, the system has no thread to give, as at the user's or the
// system's limit on threads; counts the threads refused.
std::atomic<bool> threadsRunOut{false};
std::atomic<int> threadsRefused{0};

} // namespace

// Every thread this process starts, the library's own too, is asked for here.
extern "C" int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*start)(void *),
                              void *arg) noexcept
{
    if (threadsRunOut) {
        ++threadsRefused;
        return EAGAIN;
    }
    using Create = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
    static const auto create = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    return create(thread, attr, start, arg);
}

namespace {

// A board is free within a second of its last use; as long again for a busy machine.
constexpr int kFreedWithinMs = 2000;

const QString kBoard = QStringLiteral("Shared Bench Board");
const QByteArray kRefused = "refused a second terminal";
// What the library says of a board that turned it away: another terminal holds it.
const QByteArray kBusy = "error " + QByteArray::number(QOR_ERR_BOARD_BUSY);

// The other terminal, in a process of its own.
class OtherTerminal
{
public:
    OtherTerminal()
    {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(TALVOREN_LIBRARY_USER), QStringList{});
        ready_ = answer() == "ready";
    }
    ~OtherTerminal()
    {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(10000))
            process_.kill();
    }
    OtherTerminal(const OtherTerminal &) = delete;
    OtherTerminal &operator=(const OtherTerminal &) = delete;

    bool isReady() const { return ready_; }
    // One command and its answer: see library_user.cpp.
    QByteArray ask(const QByteArray &command)
    {
        process_.write(command + '\n');
        return answer();
    }
    QByteArray poll() { return ask("poll " + kBoard.toLatin1()); }

private:
    QByteArray answer()
    {
        while (!process_.canReadLine()) {
            if (!process_.waitForReadyRead(10000))
                return "no answer";
        }
        return process_.readLine().trimmed();
    }

    QProcess process_;
    bool ready_ = false;
};

// Whether the other terminal gets the board within `ms`, asking again and again
// as its polls do.
bool freedWithin(OtherTerminal &other, int ms)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (other.poll().startsWith("ok "))
            return true;
        if (clock.elapsed() >= ms)
            return false;
        QTest::qWait(50);
    }
}

enum class Server { Reference, UartBridge, CompiledUartBridge, Verilog };

// This process's channel on the board, as one terminal's library holds it.
QorHandle openHere(int32_t &err)
{
    std::array<char, QOR_NAME_SIZE> name{};
    const QByteArray bytes = kBoard.toLatin1();
    std::copy(bytes.begin(), bytes.end(), name.begin());
    QorHandle hif = nullptr;
    err = -1;
    return QorOpenData(&hif, name.data(), &err, nullptr) ? hif : nullptr;
}

} // namespace

Q_DECLARE_METATYPE(Server)

class TestOneTerminal : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void secondTerminalIsRefused_data();
    void secondTerminalIsRefused();
    void windowLetsGoOfTheBoard();
    void closeLetsGoWithoutAThreadToDoItLater();
    void bridgeWithoutPyserialSaysWhatToInstall();

private:
    // The server under test, serving kBoard; null if it could not start.
    std::unique_ptr<ReferenceServer> start(Server server);
    QString status() const { return form_->findChild<QLabel *>("lblStatus")->text(); }
    void pick(int entry) { form_->findChild<QComboBox *>("cboConnection")->setCurrentIndex(entry); }

    std::unique_ptr<RuntimeFolder> runtime_;
    std::unique_ptr<SerialLine> line_;
    std::unique_ptr<Form1> form_;
};

void TestOneTerminal::init()
{
    runtime_ = std::make_unique<RuntimeFolder>();
    QVERIFY(runtime_->isValid());
}

void TestOneTerminal::cleanup()
{
    if (form_)
        form_->close();
    form_.reset();
    QorTerm();
    line_.reset();
    runtime_.reset();
}

std::unique_ptr<ReferenceServer> TestOneTerminal::start(Server server)
{
    switch (server) {
    case Server::Reference:
        return startReferenceServer(kBoard);
    case Server::UartBridge:
#ifdef TALVOREN_UART_PYTHON
        line_ = std::make_unique<SerialLine>();
        return startBoardServer(QStringLiteral(TALVOREN_UART_PYTHON),
                                {QStringLiteral(TALVOREN_EXAMPLES "/uart_board.py"), line_->port(),
                                 QStringLiteral("--name"), kBoard});
#else
        return nullptr;
#endif
    case Server::CompiledUartBridge:
        line_ = std::make_unique<SerialLine>();
        return startBoardServer(QStringLiteral(TALVOREN_UART_BRIDGE), {line_->port(), QStringLiteral("--name"), kBoard});
    case Server::Verilog:
#ifdef TALVOREN_VERILOG_BOARD
        return startBoardServer(QStringLiteral(TALVOREN_VERILOG_BOARD), {kBoard});
#else
        return nullptr;
#endif
    }
    return nullptr;
}

void TestOneTerminal::secondTerminalIsRefused_data()
{
    QTest::addColumn<Server>("server");
    QTest::addColumn<bool>("available");
    QTest::newRow("reference server") << Server::Reference << true;
#ifdef TALVOREN_UART_PYTHON
    QTest::newRow("UART bridge") << Server::UartBridge << true;
#else
    QTest::newRow("UART bridge") << Server::UartBridge << false;
#endif
    QTest::newRow("compiled UART bridge") << Server::CompiledUartBridge << true;
#ifdef TALVOREN_VERILOG_BOARD
    QTest::newRow("Verilog board") << Server::Verilog << true;
#else
    QTest::newRow("Verilog board") << Server::Verilog << false;
#endif
}

void TestOneTerminal::secondTerminalIsRefused()
{
    QFETCH(Server, server);
    QFETCH(bool, available);
    if (!available)
        QSKIP("this server is not built here (no Verilator, or no Python with pyserial)");
    const auto board = start(server);
    QVERIFY(board);
    OtherTerminal other;
    QVERIFY(other.isReady());
    QVERIFY(QorInit(nullptr));

    // This terminal holds the board: the other one's open fails, again and again,
    // and the server says why once.
    int32_t err = -1;
    QorHandle hif = openHere(err);
    QVERIFY(hif);
    QCOMPARE(other.poll(), kBusy);
    QCOMPARE(other.poll(), kBusy);
    QTRY_VERIFY(board->output().contains(kRefused));
    QCOMPARE(board->output().count(kRefused), 1);
    // Turning the other away did not disturb this one.
    uint8_t status = 0;
    QVERIFY(QorGetReg(hif, QOR_REG_STATUS, &status, &err, nullptr));

    // Once this one stops using the board, it lets go of it on its own, without
    // another call: a terminal on "< Not Connected >" calls nothing.
    QVERIFY(QorCloseData(hif, &err));
    QElapsedTimer freed;
    freed.start();
    QVERIFY2(freedWithin(other, kFreedWithinMs), "this terminal still holds the board");
    qInfo("the other terminal had the board %lld ms after this one's last channel closed", freed.elapsed());

    // The other one holds it now.
    QCOMPARE(other.ask("open " + kBoard.toLatin1()), QByteArray("ok"));
    QCOMPARE(openHere(err), nullptr);
    QCOMPARE(err, QOR_ERR_BOARD_BUSY);
    // Its QorTerm (a closed window) frees the board at once.
    QCOMPARE(other.ask("term"), QByteArray("ok"));
    hif = openHere(err);
    QVERIFY2(hif, qPrintable(QStringLiteral("error %1").arg(err)));
    QVERIFY(QorGetReg(hif, QOR_REG_STATUS, &status, &err, nullptr));
    QVERIFY(QorCloseData(hif, &err));
}

void TestOneTerminal::windowLetsGoOfTheBoard()
{
    const auto board = start(Server::Reference);
    QVERIFY(board);
    OtherTerminal other;
    QVERIFY(other.isReady());
    form_ = std::make_unique<Form1>();
    form_->show();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    const int entry = form_->findChild<QComboBox *>("cboConnection")->findText(kBoard);
    QVERIFY(entry > 1);

    // The window polls its board every 10 ms: the other terminal cannot have it.
    pick(entry);
    QCOMPARE(status(), QString(StatusText::Connected));
    QTest::qWait(100);
    QCOMPARE(other.poll(), kBusy);

    // Another entry: the board is free soon after.
    pick(0);
    QVERIFY2(freedWithin(other, kFreedWithinMs), "the window still holds the board");

    // Held by the other terminal, the window says it cannot connect.
    QCOMPARE(other.ask("open " + kBoard.toLatin1()), QByteArray("ok"));
    pick(entry);
    QCOMPARE(status(), QString(StatusText::ConnectionError));
    QCOMPARE(other.ask("close"), QByteArray("ok"));
    QCOMPARE(other.ask("term"), QByteArray("ok"));
    pick(0);
    pick(entry);
    QCOMPARE(status(), QString(StatusText::Connected));

    // Closing the window frees the board at once.
    OtherTerminal third;
    QVERIFY(third.isReady());
    QCOMPARE(third.poll(), kBusy);
    form_->close();
    form_.reset();
    QVERIFY(third.poll().startsWith("ok "));
}

// A library that gets no thread of its own to close idle connections closes
// them as the last channel on the board closes: nothing else would.
void TestOneTerminal::closeLetsGoWithoutAThreadToDoItLater()
{
    const auto board = start(Server::Reference);
    QVERIFY(board);
    OtherTerminal other;
    QVERIFY(other.isReady());
    QVERIFY(QorInit(nullptr));

    int32_t err = -1;
    threadsRefused = 0;
    threadsRunOut = true;
    const QorHandle hif = openHere(err);
    threadsRunOut = false;
    QVERIFY2(hif, qPrintable(QStringLiteral("error %1").arg(err)));
    QVERIFY2(threadsRefused > 0, "the library asked for no thread");
    uint8_t status = 0;
    QVERIFY(QorGetReg(hif, QOR_REG_STATUS, &status, &err, nullptr));
    QCOMPARE(other.poll(), kBusy);

    // At once: the close itself let go of the board.
    QVERIFY(QorCloseData(hif, &err));
    QVERIFY(other.poll().startsWith("ok "));
}

void TestOneTerminal::bridgeWithoutPyserialSaysWhatToInstall()
{
    // Without its site folders a Python has only its standard library.
    const QString python = QStringLiteral(TALVOREN_PYTHON);
    QProcess probe;
    probe.start(python, {QStringLiteral("-S"), QStringLiteral("-c"), QStringLiteral("import serial")});
    QVERIFY(probe.waitForFinished(30000));
    if (probe.exitCode() == 0)
        QSKIP("this Python has pyserial even without its site folders");

    QProcess bridge;
    bridge.start(python, {QStringLiteral("-S"), QStringLiteral(TALVOREN_EXAMPLES "/uart_board.py"),
                          QStringLiteral("/dev/null")});
    QVERIFY(bridge.waitForFinished(30000));
    QCOMPARE(bridge.exitCode(), 1);
    const QByteArray said = bridge.readAllStandardError();
    QVERIFY2(said.contains("python3-serial") && !said.contains("Traceback"), said.constData());
    QCOMPARE(said.trimmed().count('\n'), 0);
}

QTEST_MAIN(TestOneTerminal)
#include "test_one_terminal.moc"
