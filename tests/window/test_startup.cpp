// Building the window, the first show that starts the library and lists the
// boards, a start that fails, and the close that shuts the library down.
#include "widget_probes.h"
#include "window_fixture.h"
#include "window/interval_box.h"
#include "pane/terminal_pane.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

using namespace WindowFixture;

namespace {

// What the start-up error box looked like, and the state around it while it was up.
struct ErrorBox
{
    bool seen = false;
    bool isMessageBox = false;
    QString text;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    int buttonCount = 0;
    QWidget *parent = nullptr;
    QStringList callsMeanwhile;
};

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void init() { FakeQorutil::reset(); }

    void buildingRunsNoHandler();
    void firstShowStartsThenLists();
    void failedInitNeverShowsTheWindow();
    void closeShutsTheLibraryDown();
    void neverShownCallsNothing();
};

void TestStartup::buildingRunsNoHandler()
{
    FakeQorutil::instance().toReceive = {0x41};
    Form1 form;

    QCOMPARE(FakeQorutil::instance().calls, QStringList());
    QCOMPARE(comboItems(*form.cboConnection), QStringList{kNotConnected});
    QCOMPARE(form.cboConnection->currentIndex(), -1);
    QCOMPARE(comboItems(*form.cboDisplay),
             (QStringList{"TX", "RX", "TX & RX in two", "TX & RX in one"}));
    QCOMPARE(form.cboDisplay->currentIndex(), -1);
    QCOMPARE(form.numPoll->value(), 10);
    QCOMPARE(form.numPoll->text(), QStringLiteral("10"));
    QVERIFY(form.tmrPoll->isActive());
    QCOMPARE(form.tmrPoll->interval(), 10);
    QCOMPARE(form.lblStatus->text(), QStringLiteral("Ready"));
    QCOMPARE(form.txtTerm->text(), kStartTerm);
    QCOMPARE(form.txtOut->text(), kStartOut);
    QCOMPARE(form.txtIn->text(), kStartIn);
}

void TestStartup::firstShowStartsThenLists()
{
    scriptOneBoard();
    Form1 form;
    form.show();
    // Start-up runs inside show(), before any event is processed.
    const QStringList atShow = FakeQorutil::instance().calls;
    QCOMPARE(atShow,
             (QStringList{"QorInit", "ToskGetDevCount", "ToskGetDevName(0)", "ToskGetDefaultDev",
                          "QorOpenData(Board A)", "QorCloseData"}));
    QCOMPARE(form.cboConnection->currentIndex(), kBoardEntry);
    QCOMPARE(form.lblStatus->text(), QStringLiteral("Connnected"));
    QCOMPARE(form.cboDisplay->currentIndex(), int(DisplayMode::TxRxInTwo));
    QCOMPARE(form.focusWidget(), form.cboConnection);

    QVERIFY(QTest::qWaitForWindowActive(&form));
    QVERIFY(form.txtOut->isVisible());
    QVERIFY(form.txtIn->isVisible());
    QVERIFY(!form.txtTerm->isVisible());
    QCOMPARE(QApplication::focusWidget(), form.cboConnection);
    // The icon comes once the window has been drawn: the first paint does not wait for it.
    QTRY_VERIFY(!form.windowIcon().isNull());
    QVERIFY(form.windowIcon().availableSizes().contains(QSize(32, 32)));
    // Polls after start-up never start the library again.
    QCOMPARE(FakeQorutil::instance().calls.count(QStringLiteral("QorInit")), 1);
    QCOMPARE(FakeQorutil::instance().faults, QStringList());
}

void TestStartup::failedInitNeverShowsTheWindow()
{
    scriptOneBoard();
    FakeQorutil::instance().initResult = 0;
    {
        Form1 form;
        EventCounter showCounter(QEvent::Show);
        form.installEventFilter(&showCounter);

        // The box is modal and blocks show() until something closes it.
        ErrorBox box;
        QTimer closer;
        closer.setInterval(10);
        connect(&closer, &QTimer::timeout, &closer, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            closer.stop();
            box.seen = true;
            box.parent = modal->parentWidget();
            box.callsMeanwhile = FakeQorutil::instance().calls;
            auto *messageBox = qobject_cast<QMessageBox *>(modal);
            if (!messageBox) {
                modal->close();
                return;
            }
            box.isMessageBox = true;
            box.text = messageBox->text();
            box.title = messageBox->windowTitle();
            box.icon = messageBox->icon();
            box.buttons = messageBox->standardButtons();
            box.buttonCount = static_cast<int>(messageBox->buttons().size());
            if (QAbstractButton *ok = messageBox->button(QMessageBox::Ok))
                ok->click();
            else
                messageBox->reject();
        });
        closer.start();
        form.show();
        closer.stop();

        QVERIFY2(box.seen, "no modal box came up");
        QVERIFY(box.isMessageBox);
        QCOMPARE(box.text, QStringLiteral("Failed to initialize Talvoren Pralm (QORUTIL.DLL)."));
        QCOMPARE(box.title, QStringLiteral("Error"));
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(box.buttonCount, 1);
        QCOMPARE(box.parent, &form);
        QCOMPARE(box.callsMeanwhile, QStringList{"QorInit"});

        QVERIFY(!form.isVisible());
        QCOMPARE(showCounter.count, 0);
        QVERIFY(!form.tmrPoll->isActive());
        // The selections made ahead of the library still stand; no listing followed.
        QCOMPARE(form.cboConnection->currentIndex(), kNotConnectedEntry);
        QCOMPARE(form.lblStatus->text(), QStringLiteral("Not connected."));
        QCOMPARE(form.cboDisplay->currentIndex(), int(DisplayMode::TxRxInTwo));
        QCOMPARE(FakeQorutil::instance().calls, (QStringList{"QorInit", "QorTerm"}));
    }
    // Tearing the window down does not shut the library down a second time.
    QCOMPARE(FakeQorutil::instance().calls, (QStringList{"QorInit", "QorTerm"}));
}

void TestStartup::closeShutsTheLibraryDown()
{
    scriptOneBoard();
    {
        Form1 form;
        QVERIFY(showStarted(form));
        FakeQorutil &lib = FakeQorutil::instance();
        // A byte waiting on the board, so that any poll after the close calls the library.
        lib.toReceive = {0x41};

        form.close();
        QVERIFY(!form.isVisible());
        QVERIFY(!form.tmrPoll->isActive());
        QCOMPARE(lib.calls.count(QStringLiteral("QorTerm")), 1);
        QCOMPARE(lib.calls.last(), QStringLiteral("QorTerm"));

        // Several poll intervals pass: none of them may reach the library.
        const QStringList atClose = lib.calls;
        QTest::qWait(50);
        QCOMPARE(lib.calls, atClose);
        QCOMPARE(lib.toReceive.size(), std::size_t{1});
    }
    QCOMPARE(FakeQorutil::instance().calls.count(QStringLiteral("QorTerm")), 1);
    QCOMPARE(FakeQorutil::instance().calls.last(), QStringLiteral("QorTerm"));
    QCOMPARE(FakeQorutil::instance().faults, QStringList());
}

void TestStartup::neverShownCallsNothing()
{
    scriptOneBoard();
    {
        Form1 form;
        // Timer ticks come and go; without a start-up none of them may reach the library.
        QTest::qWait(30);
    }
    QCOMPARE(FakeQorutil::instance().calls, QStringList());
    QCOMPARE(FakeQorutil::instance().faults, QStringList());
}

QTEST_MAIN(TestStartup)
#include "test_startup.moc"
