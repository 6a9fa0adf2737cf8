// The window fits what it shows: connection names longer than the selector, and a
// locale that writes its own digits.
#include "key_strokes.h"
#include "widget_probes.h"
#include "window_fixture.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QScreen>
#include <QSpinBox>
#include <QStyleOptionViewItem>

using namespace WindowFixture;

namespace {

// Sets the default locale for as long as it lives, before the window is built.
class DefaultLocale
{
public:
    // saved_ is built before this body runs, so it holds the default that was in force; the
    // destructor puts that one back.
    explicit DefaultLocale(const QLocale &locale) { QLocale::setDefault(locale); }
    ~DefaultLocale() { QLocale::setDefault(saved_); }
    // Copying is barred so that only one object restores the saved default.
    DefaultLocale(const DefaultLocale &) = delete;
    DefaultLocale &operator=(const DefaultLocale &) = delete;

private:
    QLocale saved_;
};

} // namespace

class TestWindowFit : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init before each test function, so every test starts from an empty scripted
    // library.
    void init() { FakeQorutil::reset(); }

    void popupShowsWholeNames_data();
    void popupShowsWholeNames();
    void tooltipIsTheSelectedName();
    void intervalInTheLocalesDigits_data();
    void intervalInTheLocalesDigits();
};

void TestWindowFit::popupShowsWholeNames_data()
{
    QTest::addColumn<QList<QByteArray>>("names");
    QTest::newRow("built-in boards") << QList<QByteArray>{"Loopback 1", "Loopback 2", "Stream 1 (streaming)"};
    QTest::newRow("a served board's long name") << QList<QByteArray>{"Loopback 1", "my-design-under-test on the bench rig 2"};
    // Wider than any screen: the popup stops at the screen's width.
    QTest::newRow("longest name a device gives") << QList<QByteArray>{QByteArray(QOR_NAME_SIZE - 1, 'W')};
}

// Lists the scripted names, opens the connection selector's popup and measures each entry with the
// popup's own delegate.
void TestWindowFit::popupShowsWholeNames()
{
    QFETCH(QList<QByteArray>, names);
    FakeQorutil &lib = FakeQorutil::instance();
    lib.devCount = int32_t(names.size());
    for (const QByteArray &name : names)
        lib.names << name;
    // With defaultDev 1 the first listed name is the one start-up selects, as the tooltip test
    // below shows.
    lib.defaultDev = 1;

    Form1 form;
    QVERIFY(showStarted(form));
    auto *box = form.findChild<QComboBox *>(QStringLiteral("cboConnection"));
    box->showPopup();
    QAbstractItemView *view = box->view();
    // The popup may appear after showPopup returns, so the check waits for it.
    QTRY_VERIFY(view->isVisible());
    // availableGeometry leaves out the space that panels and docks take.
    const QRect screen = box->screen()->availableGeometry();
    QVERIFY2(view->window()->width() <= screen.width(), qPrintable(QString::number(view->window()->width())));

    // Every entry gets the width the popup's delegate (Qt's, in the desktop's
    // style) asks for its text, unless that is wider than the screen.
    const QFontMetrics metrics(view->font());
    for (int row = 0; row < box->count(); ++row) {
        const QModelIndex index = box->model()->index(row, 0);
        QStyleOptionViewItem option;
        option.initFrom(view);
        // The option carries the view's state, with a rectangle that just fits the entry's text in
        // the view's font.
        option.rect = QRect(0, 0, metrics.horizontalAdvance(box->itemText(row)), metrics.height());
        const int needed = view->itemDelegateForIndex(index)->sizeHint(option, index).width();
        const int shown = view->viewport()->width();
        // The popup's content can be no wider than the screen less a frame on each side; a
        // 1920-pixel screen with 1-pixel frames allows 1918, and a longer name is checked only by
        // the popup filling the screen's width.
        if (needed < screen.width() - 2 * view->frameWidth())
            QVERIFY2(shown >= needed, qPrintable(box->itemText(row) + QStringLiteral(": %1 of %2 px").arg(shown).arg(needed)));
        else
            QCOMPARE(view->window()->width(), screen.width());
    }
    // The box itself keeps its designed width.
    QVERIFY(box->width() < view->window()->width());
    // Closes the popup before the form is destroyed.
    box->hidePopup();
}

void TestWindowFit::tooltipIsTheSelectedName()
{
    FakeQorutil &lib = FakeQorutil::instance();
    lib.devCount = 2;
    lib.names = {QByteArray("Stream 1 (streaming)"), QByteArray("a served board with a long name")};
    lib.defaultDev = 1;

    Form1 form;
    auto *box = form.findChild<QComboBox *>(QStringLiteral("cboConnection"));
    QVERIFY(showStarted(form));
    // Selector entries are Not Connected, Auto Detect and then the names, so start-up's default is
    // index 2 and the second name is index 3.
    QCOMPARE(box->currentText(), QStringLiteral("Stream 1 (streaming)"));
    QCOMPARE(box->toolTip(), QStringLiteral("Stream 1 (streaming)"));
    box->setCurrentIndex(3);
    QCOMPARE(box->toolTip(), QStringLiteral("a served board with a long name"));
    box->setCurrentIndex(0);
    // Index 0 is the not-connected entry, whose tooltip is its own text.
    QCOMPARE(box->toolTip(), kNotConnected);
}

void TestWindowFit::intervalInTheLocalesDigits_data()
{
    QTest::addColumn<QList<int>>("keys"); // before the typed text
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("shown");

    // selectAll is -1 because every Qt key code used here is positive; the test reads any negative
    // entry as a select-all.
    const int end = Qt::Key_End, backspace = Qt::Key_Backspace, selectAll = -1;
    // Egyptian Arabic writes 10 as ١٠ (U+0661 U+0660).
    QTest::newRow("shows its digits") << QList<int>{} << QString() << 10 << QStringLiteral("\u0661\u0660");
    // From 10, Backspace at the end leaves the digit one, so the value is 1.
    QTest::newRow("Backspace") << QList<int>{end, backspace} << QString() << 1 << QStringLiteral("\u0661");
    QTest::newRow("Backspace twice, then a digit") << QList<int>{end, backspace, backspace} << QStringLiteral("\u0665")
                                                   << 5 << QStringLiteral("\u0665");
    QTest::newRow("its digits typed") << QList<int>{selectAll} << QStringLiteral("\u0662\u0665\u0660") << 250
                                      << QStringLiteral("\u0662\u0665\u0660");
    // Latin digits are accepted but shown back in the locale's digits.
    QTest::newRow("Latin digits typed") << QList<int>{selectAll} << QStringLiteral("250") << 250
                                        << QStringLiteral("\u0662\u0665\u0660");
    // With 20000 typed, the row expects 10000, the top of the spin box's range.
    QTest::newRow("above the range") << QList<int>{selectAll} << QStringLiteral("\u0662\u0660\u0660\u0660\u0660")
                                     << 10000 << QStringLiteral("\u0661\u0660\u0660\u0660\u0660");
    // A letter typed after 10 is refused and the value stays 10.
    QTest::newRow("a letter is refused") << QList<int>{end} << QStringLiteral("x") << 10 << QStringLiteral("\u0661\u0660");
}

void TestWindowFit::intervalInTheLocalesDigits()
{
    QFETCH(QList<int>, keys);
    QFETCH(QString, typed);
    QFETCH(int, value);
    QFETCH(QString, shown);

    scriptOneBoard();
    // The guard is declared before the form, so the form is built under the Arabic default and
    // destroyed before the default is restored.
    const DefaultLocale arabic(QLocale(QLocale::Arabic, QLocale::Egypt));
    Form1 form;
    QVERIFY(showStarted(form));
    auto *numPoll = form.findChild<QSpinBox *>(QStringLiteral("numPoll"));
    numPoll->setFocus();
    for (const int key : std::as_const(keys)) {
        // A negative entry selects the whole text instead of sending a key.
        if (key < 0)
            numPoll->selectAll();
        else
            QTest::keyClick(numPoll, Qt::Key(key));
    }
    // One key event a character, with the text the layout gives (QTest knows only ASCII).
    for (const QChar c : std::as_const(typed))
        deliver(numPoll, key(Qt::Key_unknown, QString(c)));
    // Return ends the edit, so value and text are read after the spin box has interpreted the
    // typed text.
    QTest::keyClick(numPoll, Qt::Key_Return);
    QCOMPARE(numPoll->value(), value);
    QCOMPARE(numPoll->text(), shown);
}

QTEST_MAIN(TestWindowFit)
#include "test_window_fit.moc"
