// The window's geometry under the font and on resize, its focus order and what
// assistive technology is told.
#include "widget_probes.h"
#include "app_font.h"
#include "window_fixture.h"
#include "window/anchor_layout.h"
#include "window/interval_box.h"
#include "pane/terminal_pane.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QSplitter>
#include <QSizeGrip>
#include <QStatusBar>

#include <memory>

using namespace WindowFixture;

namespace {

// The controls the layout places, by name.
const QStringList kPlaced{"panel1", "statusStrip1", "groupBox1", "pnlSplit", "txtTerm",
                          "label1", "cboConnection", "btnRefresh", "label2", "numPoll",
                          "btnPoll", "label4", "label3", "cboDisplay", "btnClear"};

// Formats a rectangle for failure messages; QRect(10, 20, 30, 40) gives "(10,20 30x40)".
QString describe(const QRect &r)
{
    return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Names of any two of `widgets` whose rectangles in `frame`'s coordinates overlap.
QString firstOverlap(const QList<QWidget *> &widgets, const QWidget *frame)
{
    // Compares each pair once, since j starts after i, mapping both origins into frame so widgets
    // with different parents can be compared; frame must be an ancestor of each.
    for (qsizetype i = 0; i < widgets.size(); ++i) {
        for (qsizetype j = i + 1; j < widgets.size(); ++j) {
            const QRect a(widgets[i]->mapTo(frame, QPoint()), widgets[i]->size());
            const QRect b(widgets[j]->mapTo(frame, QPoint()), widgets[j]->size());
            // Touching rectangles, such as 0 to 9 and 10 to 19 across, do not intersect, so
            // controls laid edge to edge pass.
            if (a.intersects(b))
                return widgets[i]->objectName() + describe(a) + " and " + widgets[j]->objectName() + describe(b);
        }
    }
    // An empty string means no pair overlaps; callers test isEmpty.
    return {};
}

} // namespace

class TestWindowLayout : public QObject
{
    Q_OBJECT

private:
    static QList<QWidget *> groupControls(Form1 &form)
    {
        // Only direct children: a spin box's editor or a combo box's parts are not separate
        // controls here.
        return form.groupBox1->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    }

    static void checkNoOverlap(Form1 &form)
    {
        // At the top level, the pane panel, the control group and the status strip must not
        // overlap in the window.
        const QString outer = firstOverlap({form.panel1, form.groupBox1, form.statusStrip1}, &form);
        QVERIFY2(outer.isEmpty(), qPrintable(outer));
        const QList<QWidget *> inGroup = groupControls(form);
        // Ten is the number of group controls named in kPlaced, from label1 to btnClear.
        QCOMPARE(inGroup.size(), 10);
        const QString inner = firstOverlap(inGroup, form.groupBox1);
        QVERIFY2(inner.isEmpty(), qPrintable(inner));
        // geometry is in the group's coordinates, the same as its rect, so each control must lie
        // wholly inside the group.
        for (const QWidget *w : inGroup)
            QVERIFY2(form.groupBox1->rect().contains(w->geometry()), qPrintable(w->objectName()));
        // The status bar sits on the bottom edge across the whole width.
        QCOMPARE(form.statusStrip1->geometry().left(), 0);
        QCOMPARE(form.statusStrip1->width(), form.width());
        // QRect::bottom is y + height - 1, so height - 1 means the strip touches the window's
        // bottom edge.
        QCOMPARE(form.statusStrip1->geometry().bottom(), form.height() - 1);
    }

    // Every placed control, the status line and the window, by name.
    static QMap<QString, QRect> geometries(Form1 &form)
    {
        QMap<QString, QRect> rects;
        for (const QString &name : kPlaced)
            rects[name] = form.findChild<QWidget *>(name)->geometry();
        // lblStatus is not in kPlaced, so it is added by hand.
        rects[QStringLiteral("lblStatus")] = form.lblStatus->geometry();
        rects[QStringLiteral("window")] = form.geometry();
        return rects;
    }

    // The status line lies inside its strip and clear of the strip's size grip.
    static void checkStatusLineInStrip(Form1 &form)
    {
        const QRect label = form.lblStatus->geometry();
        QVERIFY2(form.statusStrip1->rect().contains(label), qPrintable(describe(label)));
        // The strip may have no grip or a hidden one; then only containment is checked.
        const auto *grip = form.statusStrip1->findChild<QSizeGrip *>();
        if (grip && grip->isVisible())
            QVERIFY2(!label.intersects(grip->geometry()), qPrintable(describe(label) + describe(grip->geometry())));
    }

    // The control that has the focus, or whose part (a spin box's editor) has it.
    static QString focusedControl(Form1 &form)
    {
        // Walks up from the focus widget so that a focused part, such as a spin box's line edit,
        // reports the named control it belongs to; the panes and the find box are named here
        // because they are not in kPlaced.
        for (QWidget *w = form.focusWidget(); w && w != &form; w = w->parentWidget()) {
            if (kPlaced.contains(w->objectName()) || w == form.txtOut || w == form.txtIn
                || w->objectName() == QLatin1String("findBox"))
                return w->objectName();
        }
        return QStringLiteral("<none>");
    }

private slots:
    // Each test starts with one scripted board selected.
    void init() { scriptOneBoard(); }

    void clientSizeFollowsTheFont_data();
    void clientSizeFollowsTheFont();
    void largerFontScalesEveryControl();
    void resizeMovesOnlyAnchoredEdges_data();
    void resizeMovesOnlyAnchoredEdges();
    void tabOrder_data();
    void tabOrder();
    void accessibleNames_data();
    void accessibleNames();
    void newStatusTextLaysNothingOut_data();
    void newStatusTextLaysNothingOut();
    void statusLineFollowsTheWidth_data();
    void statusLineFollowsTheWidth();
};

void TestWindowLayout::clientSizeFollowsTheFont_data()
{
    QTest::addColumn<qreal>("fontFactor");
    QTest::newRow("application font") << 1.0;
    QTest::newRow("font 1.5 times") << 1.5;
    QTest::newRow("font twice") << 2.0;
}

void TestWindowLayout::clientSizeFollowsTheFont()
{
    QFETCH(qreal, fontFactor);
    // Declared before the form, so the form is built with the font this row sets.
    const AppFont font(fontFactor);
    Form1 form;
    const QSizeF cell = AnchorLayout::cellScale(form.font());
    // 408 x 384 is the designed size in base-cell pixels; with a cell 1.5 times the base on both
    // axes it becomes 612 x 576.
    const QSize designed(qRound(408 * cell.width()), qRound(384 * cell.height()));
    QCOMPARE(form.size(), designed);
    QVERIFY(showStarted(form));
    // Showing the window must not change the size it was built with.
    QCOMPARE(form.size(), designed);
}

void TestWindowLayout::largerFontScalesEveryControl()
{
    const auto rectsOf = [](Form1 &form) {
        QMap<QString, QRect> rects;
        for (const QString &name : kPlaced)
            rects[name] = form.findChild<QWidget *>(name)->geometry();
        // Takes the window's size only, at the origin, so where the window manager put it does not
        // count.
        rects[QStringLiteral("window")] = QRect(QPoint(), form.size());
        return rects;
    };

    Form1 base;
    QVERIFY(showStarted(base));
    const QMap<QString, QRect> before = rectsOf(base);
    const QSizeF baseCell = AnchorLayout::cellScale(base.font());

    const AppFont font(1.5);
    Form1 large;
    QVERIFY(showStarted(large));
    const QMap<QString, QRect> after = rectsOf(large);
    const QSizeF largeCell = AnchorLayout::cellScale(large.font());
    // The per-axis ratio of the two cells is the factor every rectangle should grow by.
    const qreal kx = largeCell.width() / baseCell.width();
    const qreal ky = largeCell.height() / baseCell.height();
    // Without a larger cell, every comparison below would hold trivially.
    QVERIFY2(kx > 1.2 && ky > 1.2, "the larger font did not make a larger cell");

    // Each value is rounded once at either size; two pixels cover both roundings.
    const auto near = [](int got, qreal want) { return std::abs(got - want) <= 2.0; };
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        const QRect b = it.value();
        const QRect a = after.value(it.key());
        const QString what = it.key() + ": " + describe(b) + " became " + describe(a);
        // For example, x 100 at the base with kx 1.5 must come out between 148 and 152.
        QVERIFY2(near(a.x(), b.x() * kx) && near(a.width(), b.width() * kx), qPrintable(what));
        QVERIFY2(near(a.y(), b.y() * ky) && near(a.height(), b.height() * ky), qPrintable(what));
    }
}

void TestWindowLayout::resizeMovesOnlyAnchoredEdges_data()
{
    QTest::addColumn<qreal>("fontFactor");
    QTest::addColumn<QSize>("delta");
    QTest::newRow("application font, larger") << 1.0 << QSize(100, 80);
    QTest::newRow("application font, wider only") << 1.0 << QSize(150, 0);
    QTest::newRow("font 1.5 times, larger") << 1.5 << QSize(100, 80);
}

void TestWindowLayout::resizeMovesOnlyAnchoredEdges()
{
    QFETCH(qreal, fontFactor);
    QFETCH(QSize, delta);
    const AppFont font(fontFactor);
    Form1 form;
    QVERIFY(showStarted(form));
    checkNoOverlap(form);

    // Geometry before the resize, to compare against after it.
    const QRect panel = form.panel1->geometry();
    const QRect group = form.groupBox1->geometry();
    const int statusHeight = form.statusStrip1->height();
    QMap<QWidget *, QRect> inGroup;
    for (QWidget *w : groupControls(form))
        inGroup[w] = w->geometry();

    const QSize target = form.size() + delta;
    form.resize(target);
    // The window manager may apply the resize later, so both checks wait.
    QTRY_COMPARE(form.size(), target);
    // The panel is expected to grow by the full delta while its top-left stays put.
    QTRY_COMPARE(form.panel1->geometry(), QRect(panel.topLeft(), panel.size() + delta));

    // The group keeps its left edge and height, moves down by the height delta and widens by the
    // width delta.
    QCOMPARE(form.groupBox1->geometry(),
             QRect(group.x(), group.y() + delta.height(), group.width() + delta.width(), group.height()));
    // Controls in the group keep their geometry relative to it, whatever the group's width.
    for (auto it = inGroup.cbegin(); it != inGroup.cend(); ++it)
        QCOMPARE(it.key()->geometry(), it.value());
    QCOMPARE(form.statusStrip1->height(), statusHeight);
    // The panes fill the panel whatever its size.
    QCOMPARE(form.pnlSplit->geometry(), QRect(QPoint(), form.panel1->size()));
    checkNoOverlap(form);
}

void TestWindowLayout::tabOrder_data()
{
    QTest::addColumn<DisplayMode>("mode");
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<QString>("findIn"); // a pane whose find box is open

    // The fixed controls come first in every mode; the visible panes follow.
    const QStringList controls{"cboConnection", "btnRefresh", "numPoll", "btnPoll", "btnClear", "cboDisplay"};
    QTest::newRow("TX & RX in two") << DisplayMode::TxRxInTwo << controls + QStringList{"txtOut", "txtIn"} << "";
    QTest::newRow("TX") << DisplayMode::Tx << controls + QStringList{"txtOut"} << "";
    QTest::newRow("RX") << DisplayMode::Rx << controls + QStringList{"txtIn"} << "";
    QTest::newRow("TX & RX in one") << DisplayMode::TxRxInOne << controls + QStringList{"txtTerm"} << "";
    // The find box is no stop of its own.
    QTest::newRow("TX & RX in two, find box open in txtOut") << DisplayMode::TxRxInTwo << controls + QStringList{"txtOut", "txtIn"} << "txtOut";
    QTest::newRow("TX & RX in one, find box open") << DisplayMode::TxRxInOne << controls + QStringList{"txtTerm"} << "txtTerm";
}

void TestWindowLayout::tabOrder()
{
    QFETCH(DisplayMode, mode);
    QFETCH(QStringList, order);
    QFETCH(QString, findIn);

    Form1 form;
    QVERIFY(showStarted(form));
    showMode(form, mode);
    // Panes are found by objectName, so findIn is also the pane's place in order.
    TerminalPane *finding = findIn.isEmpty() ? nullptr : form.findChild<TerminalPane *>(findIn);
    if (finding) {
        finding->showFindBox();
        // Opening the find box puts the focus in it.
        QCOMPARE(focusedControl(form), QStringLiteral("findBox"));
        // Tab from the box goes on as from its pane, Shift+Tab back as from it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // value(i + 1, first) wraps: txtOut is followed by txtIn, while txtTerm, the last stop, is
        // followed by cboConnection.
        QCOMPARE(focusedControl(form), order.value(order.indexOf(findIn) + 1, order.first()));
        // Reopening puts the focus back in the box before Shift+Tab is tried.
        finding->showFindBox();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        // Going back from the box lands on the stop before its pane; for txtOut and txtTerm alike
        // that is cboDisplay.
        QCOMPARE(focusedControl(form), order.value(order.indexOf(findIn) - 1));
        // Shift+Tab leaves the find box open.
        QVERIFY(finding->isFindBoxShown());
    }
    // The walk starts at the first stop, whatever the find box did to the focus.
    form.cboConnection->setFocus();

    QStringList visited{focusedControl(form)};
    // size - 1 presses of Tab visit every stop once; the check does not wrap around to the start.
    for (qsizetype i = 1; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << focusedControl(form);
    }
    QCOMPARE(visited, order);

    // Shift+Tab walks the same way back.
    QStringList back{visited.last()};
    for (qsizetype i = 1; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        back.prepend(focusedControl(form));
    }
    QCOMPARE(back, order);
    // Moving the focus around sent nothing.
    QCOMPARE(FakeQorutil::instance().written, QByteArray());
}

void TestWindowLayout::accessibleNames_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("label"); // the label that leads to the control, if any

    // Panes have no leading label, so the label column is empty for them.
    QTest::newRow("txtTerm") << "txtTerm" << "Terminal" << "";
    QTest::newRow("txtOut") << "txtOut" << "Transmit" << "";
    QTest::newRow("txtIn") << "txtIn" << "Receive" << "";
    QTest::newRow("cboConnection") << "cboConnection" << "Connection" << "label1";
    QTest::newRow("numPoll") << "numPoll" << "RX check interval (ms)" << "label2";
    QTest::newRow("cboDisplay") << "cboDisplay" << "Display" << "label3";
}

void TestWindowLayout::accessibleNames()
{
    QFETCH(QString, control);
    QFETCH(QString, name);
    QFETCH(QString, label);

    Form1 form;
    QVERIFY(showStarted(form));
    auto *widget = form.findChild<QWidget *>(control);
    QVERIFY(widget);
    // Qt on Linux names a combo box's accessible object after its current item, so
    // the name to check is the one the window gives.
    QCOMPARE(widget->accessibleName(), name);
    if (!label.isEmpty()) {
        auto *labelWidget = form.findChild<QLabel *>(label);
        QVERIFY(labelWidget);
        // The buddy ties the label to the control it names.
        QCOMPARE(labelWidget->buddy(), widget);
    }
}

void TestWindowLayout::newStatusTextLaysNothingOut_data()
{
    QTest::addColumn<qreal>("fontFactor");
    QTest::addColumn<QString>("text");
    QTest::newRow("a report") << 1.0 << QStringLiteral("Received RX: 0x41 (14:03:27.0512)");
    QTest::newRow("wider than the window") << 1.0 << QString(400, QLatin1Char('W'));
    QTest::newRow("wider than the window, font 1.5 times") << 1.5 << QString(400, QLatin1Char('W'));
    QTest::newRow("empty") << 1.0 << QString();
}

void TestWindowLayout::newStatusTextLaysNothingOut()
{
    QFETCH(qreal, fontFactor);
    QFETCH(QString, text);
    const AppFont font(fontFactor);
    Form1 form;
    QVERIFY(showStarted(form));
    // Drains events left from showing, so the counters below see only what the new text causes.
    QCoreApplication::processEvents();
    const QMap<QString, QRect> before = geometries(form);
    EventCounter windowLayouts(QEvent::LayoutRequest);
    EventCounter stripLayouts(QEvent::LayoutRequest);
    form.installEventFilter(&windowLayouts);
    // The two counters, on the window and on its status strip, are expected to stay at zero.
    form.statusStrip1->installEventFilter(&stripLayouts);

    form.Error(text);
    QCOMPARE(form.lblStatus->text(), text);
    PaintedTexts painted(form.lblStatus);
    // Waits until the label has been painted, then requires the last painted text to be the new
    // one.
    QTRY_VERIFY(!painted.texts.isEmpty());
    QCOMPARE(painted.texts.last(), text);

    QCOMPARE(windowLayouts.count, 0);
    QCOMPARE(stripLayouts.count, 0);
    // Every placed control, the status line and the window keep the rectangles they had.
    QCOMPARE(geometries(form), before);
    checkStatusLineInStrip(form);
    checkNoOverlap(form);
}

void TestWindowLayout::statusLineFollowsTheWidth_data()
{
    QTest::addColumn<qreal>("fontFactor");
    QTest::addColumn<QSize>("delta");
    QTest::newRow("wider") << 1.0 << QSize(150, 0);
    QTest::newRow("taller only") << 1.0 << QSize(0, 80);
    QTest::newRow("font 1.5 times, wider") << 1.5 << QSize(150, 40);
}

void TestWindowLayout::statusLineFollowsTheWidth()
{
    QFETCH(qreal, fontFactor);
    QFETCH(QSize, delta);
    const AppFont font(fontFactor);
    Form1 form;
    QVERIFY(showStarted(form));
    // A text longer than the window, set before the resize: the window keeps its
    // size and the label only its room.
    const QString longText(400, QLatin1Char('W'));
    form.Error(longText);
    QCoreApplication::processEvents();
    checkStatusLineInStrip(form);
    const QRect label = form.lblStatus->geometry();
    // The long text must leave the label wider than half the window.
    QVERIFY2(label.width() > form.width() / 2, qPrintable(describe(label)));

    const QSize target = form.size() + delta;
    form.resize(target);
    QTRY_COMPARE(form.size(), target);
    // The label's width follows the window's exactly: a delta of 150 across widens it by 150, and
    // the taller-only row leaves it as it was.
    QTRY_COMPARE(form.lblStatus->width(), label.width() + delta.width());
    QCOMPARE(form.lblStatus->height(), label.height());
    // The whole text is kept even where the label cannot show it.
    QCOMPARE(form.lblStatus->text(), longText);
    checkStatusLineInStrip(form);
    checkNoOverlap(form);
}

QTEST_MAIN(TestWindowLayout)
#include "test_window_layout.moc"
