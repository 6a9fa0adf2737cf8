// The Verilog echo design, simulated by Verilator and served by
// examples/verilog/verilog_board, met through the real window and library as a
// user meets it.

#include "reference_server.h"
#include "link/qorutil.h"
#include "link/status_texts.h"
#include "window/form1.h"
#include "pane/terminal_pane.h"

#include <QComboBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

#include <array>

namespace {

const QString kBoard = QStringLiteral("Verilog Echo");
const QString kBanner = QStringLiteral("Talvoren echo design ready\r\n> ");
// Both FIFOs of the design hold this many bytes.
constexpr int kFifoDepth = 16;

enum class Access { Read, Write };

} // namespace

Q_DECLARE_METATYPE(Access)

class TestVerilogBoard : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void bannerArrivesWholeAndInOrder();
    void typedBytesComeBackUpperCased_data();
    void typedBytesComeBackUpperCased();
    void fifosFillAndDrain();
    void registerMapAnswers_data();
    void registerMapAnswers();
    void blockReadsTakeWhatTheDesignSays_data();
    void blockReadsTakeWhatTheDesignSays();
    void blockWritesFillTheDesignAndEachByteComesBackOnce();

private:
    void pickBoardAfterRefresh();
    QString status() const { return form_->findChild<QLabel *>("lblStatus")->text(); }
    TerminalPane *pane(const char *name) const { return form_->findChild<TerminalPane *>(name); }
    void setPollInterval(int ms) { form_->findChild<QSpinBox *>("numPoll")->setValue(ms); }
    // What a pane shows beyond what it showed when the board was picked.
    QString added(const char *name) const { return pane(name)->text().mid(start_.value(name).size()); }

    QHash<QByteArray, QString> start_;

    std::unique_ptr<RuntimeFolder> runtime_;
    std::unique_ptr<ReferenceServer> server_;
    std::unique_ptr<Form1> form_;
};

void TestVerilogBoard::init()
{
    runtime_ = std::make_unique<RuntimeFolder>();
    QVERIFY(runtime_->isValid());
    form_ = std::make_unique<Form1>();
    form_->show();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
}

void TestVerilogBoard::cleanup()
{
    start_.clear();
    form_.reset();
    server_.reset();
    runtime_.reset();
}

void TestVerilogBoard::pickBoardAfterRefresh()
{
    auto *connection = form_->findChild<QComboBox *>("cboConnection");
    server_ = startBoardServer(QStringLiteral(TALVOREN_VERILOG_BOARD), {kBoard});
    QVERIFY(server_);
    QTest::mouseClick(form_->findChild<QPushButton *>("btnRefresh"), Qt::LeftButton);
    const int entry = connection->findText(kBoard);
    QVERIFY(entry > 1);
    for (const char *name : {"txtTerm", "txtOut", "txtIn"})
        start_[name] = pane(name)->text();
    connection->setCurrentIndex(entry);
    QCOMPARE(status(), QString(StatusText::Connected));
}

// The banner is longer than the transmit FIFO: the design waits for room, and
// the poll fetches it one byte a tick.
void TestVerilogBoard::bannerArrivesWholeAndInOrder()
{
    pickBoardAfterRefresh();
    if (QTest::currentTestFailed())
        return;
    QTRY_COMPARE_WITH_TIMEOUT(added("txtIn"), kBanner, 20000);
    QCOMPARE(added("txtTerm"), kBanner);
    QVERIFY2(status().startsWith("Received RX: 0x20 ("), qPrintable(status()));
    // Nothing more comes on its own.
    QTest::qWait(100);
    QCOMPARE(added("txtIn"), kBanner);
}

void TestVerilogBoard::typedBytesComeBackUpperCased_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("echo");

    QTest::newRow("letters") << "hello, World" << "HELLO, WORLD";
    QTest::newRow("digits and signs") << "a1 z9 {|}~@[`" << "A1 Z9 {|}~@[`";
    // The design is ASCII: letters of ISO 8859-1's upper half stay as they are.
    QTest::newRow("beyond ASCII") << QString::fromLatin1("\xe9t\xe9") << QString::fromLatin1("\xe9T\xe9");
    QTest::newRow("Enter") << "ok\r" << "OK\r\n> ";
    QTest::newRow("line feed") << "x\n" << "X\n";
}

void TestVerilogBoard::typedBytesComeBackUpperCased()
{
    QFETCH(QString, typed);
    QFETCH(QString, echo);
    pickBoardAfterRefresh();
    if (QTest::currentTestFailed())
        return;
    QTRY_COMPARE_WITH_TIMEOUT(added("txtIn"), kBanner, 20000);

    for (const QChar c : typed) {
        const int key = c == '\r' ? int(Qt::Key_Return) : c == '\n' ? int(Qt::Key_J) : 0;
        QKeyEvent press(QEvent::KeyPress, key, c == '\n' ? Qt::ControlModifier : Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(pane("txtOut"), &press);
        QVERIFY2(status().startsWith("Sent TX: "), qPrintable(status()));
    }
    QTRY_COMPARE_WITH_TIMEOUT(added("txtIn"), kBanner + echo, 20000);
}

// With the poll stopped nobody empties the transmit FIFO: the design stalls,
// the receive FIFO fills and the terminal is told the download register is full.
// A refused key press shows nowhere; every byte taken comes back once polling
// resumes, and typing goes on.
void TestVerilogBoard::fifosFillAndDrain()
{
    setPollInterval(0);
    pickBoardAfterRefresh();
    if (QTest::currentTestFailed())
        return;

    const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789");
    QString taken;
    for (int i = 0; i < 4 * kFifoDepth + kBanner.size(); ++i) {
        const QChar c = alphabet.at(i % alphabet.size());
        const QString outBefore = added("txtOut");
        QTest::keyClick(pane("txtOut"), c.toLatin1());
        if (status() == QLatin1String(StatusText::DownloadFull)) {
            QCOMPARE(added("txtOut"), outBefore);
            break;
        }
        QVERIFY2(status().startsWith("Sent TX: "), qPrintable(status()));
        taken += c;
    }
    QCOMPARE(status(), QString(StatusText::DownloadFull));
    QVERIFY2(taken.size() >= kFifoDepth, qPrintable(taken));
    QCOMPARE(added("txtOut"), taken);
    QCOMPARE(added("txtIn"), QString());

    setPollInterval(1);
    QTRY_COMPARE_WITH_TIMEOUT(added("txtIn"), kBanner + taken.toUpper(), 30000);
    QTest::keyClick(pane("txtOut"), 'z');
    QTRY_COMPARE_WITH_TIMEOUT(added("txtIn"), kBanner + taken.toUpper() + "Z", 20000);
    QCOMPARE(added("txtOut"), taken + "z");
}

// What the design's bus answers beyond the two registers, as the library reports
// it; the link stays up after each refusal.
void TestVerilogBoard::registerMapAnswers_data()
{
    QTest::addColumn<Access>("access");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("error");

    QTest::newRow("status read") << Access::Read << QOR_REG_STATUS << QOR_OK;
    QTest::newRow("status write") << Access::Write << QOR_REG_STATUS << QOR_ERR_BAD_REGISTER;
    QTest::newRow("read of address 2") << Access::Read << 2 << QOR_ERR_BAD_REGISTER;
    QTest::newRow("write to address 2") << Access::Write << 2 << QOR_ERR_BAD_REGISTER;
    QTest::newRow("read of address 255") << Access::Read << 255 << QOR_ERR_BAD_REGISTER;
    QTest::newRow("data write") << Access::Write << QOR_REG_DATA << QOR_OK;
}

void TestVerilogBoard::registerMapAnswers()
{
    QFETCH(Access, access);
    QFETCH(int, address);
    QFETCH(int, error);
    setPollInterval(0);
    pickBoardAfterRefresh();
    if (QTest::currentTestFailed())
        return;

    std::array<char, QOR_NAME_SIZE> name{};
    qstrncpy(name.data(), kBoard.toLatin1().constData(), name.size());
    int32_t err = -1;
    QorHandle hif = nullptr;
    QVERIFY(QorOpenData(&hif, name.data(), &err, nullptr));
    std::uint8_t value = 'q';
    const bool done = access == Access::Read ? QorGetReg(hif, std::uint8_t(address), &value, &err, nullptr)
                                             : QorPutReg(hif, std::uint8_t(address), value, &err, nullptr);
    QCOMPARE(done, error == QOR_OK);
    QCOMPARE(err, error);
    if (access == Access::Read && address == QOR_REG_STATUS)
        QCOMPARE(value & ~(QOR_STATUS_DOWNLOAD_FULL | QOR_STATUS_UPLOAD_EMPTY), 0);

    std::uint8_t status = 0xff;
    QVERIFY(QorGetReg(hif, QOR_REG_STATUS, &status, &err, nullptr));
    QCOMPARE(status & ~(QOR_STATUS_DOWNLOAD_FULL | QOR_STATUS_UPLOAD_EMPTY), 0);
    QVERIFY(QorCloseData(hif, &err));
}

// QorGetRegs on the library's own, without the window: the echo design's banner
// (more than its FIFO holds, so the design waits for room between blocks) and the
// streaming design, free running, across the count's wrap.
void TestVerilogBoard::blockReadsTakeWhatTheDesignSays_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("echo design's banner")
        << QStringLiteral(TALVOREN_VERILOG_BOARD) << QStringList{kBoard} << kBanner.toLatin1();
    QByteArray counted;
    for (int i = 0; i < 1000; ++i)
        counted.append(char(i % 256));
    QTest::newRow("streaming design, free running")
        << QStringLiteral(TALVOREN_VERILOG_STREAM_BOARD) << QStringList{QStringLiteral("--cycles-per-ms"), "0", kBoard}
        << counted;
}

void TestVerilogBoard::blockReadsTakeWhatTheDesignSays()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, expected);
    server_ = startBoardServer(program, arguments);
    QVERIFY(server_);
    QVERIFY(QorInit(nullptr));
    std::array<char, QOR_NAME_SIZE> name{};
    qstrncpy(name.data(), kBoard.toLatin1().constData(), name.size());
    int32_t err = -1;
    QorHandle hif = nullptr;
    QVERIFY(QorOpenData(&hif, name.data(), &err, nullptr));

    QByteArray got;
    QByteArray buffer(4096, '\0');
    QDeadlineTimer deadline(20000);
    while (got.size() < expected.size() && !deadline.hasExpired()) {
        int32_t count = -1;
        QVERIFY(QorGetRegs(hif, QOR_REG_DATA, reinterpret_cast<std::uint8_t *>(buffer.data()),
                           int32_t(expected.size() - got.size()), &count, &err, nullptr));
        got += buffer.left(count);
        if (count == 0)
            QTest::qWait(5);
    }
    QCOMPARE(got, expected);
    QVERIFY(QorCloseData(hif, &err));
}

// QorPutRegs on the library's own: its FIFO fills mid-block, a call takes what
// it has room for, and the echo shows every byte went once, in order.
void TestVerilogBoard::blockWritesFillTheDesignAndEachByteComesBackOnce()
{
    server_ = startBoardServer(QStringLiteral(TALVOREN_VERILOG_BOARD), {QStringLiteral("--cycles-per-ms"), "0", kBoard});
    QVERIFY(server_);
    QVERIFY(QorInit(nullptr));
    std::array<char, QOR_NAME_SIZE> name{};
    qstrncpy(name.data(), kBoard.toLatin1().constData(), name.size());
    int32_t err = -1;
    QorHandle hif = nullptr;
    QVERIFY(QorOpenData(&hif, name.data(), &err, nullptr));

    QByteArray text;
    for (int i = 0; i < 300; ++i)
        text.append(char('a' + (i * 7) % 26));
    const QByteArray expected = kBanner.toLatin1() + text.toUpper();
    QByteArray got;
    QByteArray buffer(4096, '\0');
    qsizetype written = 0;
    bool filledMidBlock = false;
    QDeadlineTimer deadline(20000);
    while (got.size() < expected.size() && !deadline.hasExpired()) {
        int32_t taken = -1;
        QVERIFY(QorPutRegs(hif, QOR_REG_DATA, reinterpret_cast<const std::uint8_t *>(text.constData()) + written,
                           int32_t(text.size() - written), &taken, &err, nullptr));
        QVERIFY(taken >= 0 && taken <= text.size() - written);
        filledMidBlock = filledMidBlock || (taken > 0 && taken < text.size() - written);
        written += taken;
        int32_t count = -1;
        QVERIFY(QorGetRegs(hif, QOR_REG_DATA, reinterpret_cast<std::uint8_t *>(buffer.data()), int32_t(buffer.size()),
                           &count, &err, nullptr));
        got += buffer.left(count);
    }
    QCOMPARE(got, expected);
    QCOMPARE(written, text.size());
    QVERIFY(filledMidBlock);
    QVERIFY(QorCloseData(hif, &err));
}

QTEST_MAIN(TestVerilogBoard)
#include "test_verilog_board.moc"
