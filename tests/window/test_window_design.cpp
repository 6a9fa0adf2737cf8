// The window as designed: every control's text and rectangle, scaled from the
// 6 x 13 base cell to the font in use, at two font sizes.
#include "app_font.h"
#include "widget_probes.h"
#include "window_fixture.h"
#include "window/anchor_layout.h"
#include "pane/terminal_pane.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>
#include <QSplitter>

using namespace WindowFixture;

namespace {

// What a control shows as its text: a caption, a label, the items of a list.
QString shownText(const QWidget *w)
{
    // The first matching cast wins; a type not listed gives an empty string, which is what the
    // table expects for panels and the status strip.
    if (const auto *label = qobject_cast<const QLabel *>(w))
        return label->text();
    if (const auto *button = qobject_cast<const QAbstractButton *>(w))
        return button->text();
    if (const auto *group = qobject_cast<const QGroupBox *>(w))
        return group->title();
    // The items are joined with '|', so cboDisplay's four items give "TX|RX|TX & RX in two|TX & RX
    // in one".
    if (const auto *box = qobject_cast<const QComboBox *>(w))
        return comboItems(*box).join(u'|');
    if (const auto *spin = qobject_cast<const QSpinBox *>(w))
        return spin->text();
    if (const auto *pane = qobject_cast<const TerminalPane *>(w))
        return pane->text();
    return QString();
}

// Each edge is scaled and rounded on its own. With a cell of 1.5 by 1.5, {6,12,396,232} gives left
// 9, top 18, right round(402*1.5)-1 = 602, bottom round(244*1.5)-1 = 365, so width 594.
QRect scaledRect(const QRect &base, QSizeF cell)
{
    const auto x = [&](int v) { return qRound(v * cell.width()); };
    const auto y = [&](int v) { return qRound(v * cell.height()); };
    return QRect(QPoint(x(base.left()), y(base.top())),
                 QPoint(x(base.left() + base.width()), y(base.top() + base.height())) - QPoint(1, 1));
}

QString describe(const QRect &r)
{
    return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

class TestWindowDesign : public QObject
{
    Q_OBJECT

private slots:
    // init runs before each row, so scriptOneBoard's setup is redone for every row.
    void init() { scriptOneBoard(); }

    void controls_data();
    void controls();
    void window_data();
    void window();
};

void TestWindowDesign::controls_data()
{
    QTest::addColumn<qreal>("fontFactor");
    QTest::addColumn<QString>("name");
    // The base rect is in cells of the base font, before any scaling.
    QTest::addColumn<QRect>("baseRect"); // in the parent's coordinates, on the base cell
    QTest::addColumn<QString>("text");   // as built, before start-up

    const struct
    {
        const char *name;
        QRect rect;
        const char *text;
    } table[] = {
        {"panel1", {6, 12, 396, 232}, ""},
        {"pnlSplit", {0, 0, 396, 232}, ""},
        {"txtTerm", {0, 0, 396, 232}, " > "},
        {"groupBox1", {6, 250, 396, 109}, "Configuration"},
        {"label1", {6, 23, 64, 13}, "Connection:"},
        {"cboConnection", {124, 20, 120, 21}, "< Not Connected >"},
        {"btnRefresh", {250, 19, 75, 23}, "Refresh"},
        {"label2", {6, 53, 117, 13}, "RX check interval (ms):"},
        {"numPoll", {124, 50, 120, 20}, "10"},
        {"btnPoll", {250, 48, 75, 23}, "Check"},
        {"label4", {331, 52, 58, 13}, "0 = disable"},
        {"label3", {6, 82, 44, 13}, "Display:"},
        {"cboDisplay", {124, 78, 120, 21}, "TX|RX|TX & RX in two|TX & RX in one"},
        {"btnClear", {250, 77, 75, 23}, "Clear"},
        {"statusStrip1", {0, 362, 408, 22}, ""},
    };
    // Two font factors times fifteen controls gives thirty rows, named like "font x1.5, txtTerm".
    for (const qreal factor : {1.0, 1.5}) {
        for (const auto &row : table) {
            QTest::addRow("font x%.1f, %s", factor, row.name)
                << factor << QString::fromLatin1(row.name) << row.rect << QString::fromUtf8(row.text);
        }
    }
}

void TestWindowDesign::controls()
{
    QFETCH(qreal, fontFactor);
    QFETCH(QString, name);
    QFETCH(QRect, baseRect);
    QFETCH(QString, text);

    // Made before the form and kept to the end of the test, so the form is built and measured
    // while it exists.
    const AppFont font(fontFactor);
    Form1 form;
    auto *control = form.findChild<QWidget *>(name);
    QVERIFY(control);
    // The text is checked before showStarted, so what start-up does to the controls is not what is
    // compared.
    QCOMPARE(shownText(control), text);

    QVERIFY(showStarted(form));
    // The expected rect is scaled by the cell of the form's own font, not by fontFactor directly.
    const QRect want = scaledRect(baseRect, AnchorLayout::cellScale(form.font()));
    const QRect got = control->geometry();
    // One pixel for rounding on each edge.
    const bool near = std::abs(got.left() - want.left()) <= 1 && std::abs(got.top() - want.top()) <= 1
        && std::abs(got.right() - want.right()) <= 1 && std::abs(got.bottom() - want.bottom()) <= 1;
    QVERIFY2(near, qPrintable(name + " at " + describe(got) + ", designed " + describe(want)));
}

void TestWindowDesign::window_data()
{
    QTest::addColumn<qreal>("fontFactor");
    QTest::newRow("application font") << 1.0;
    QTest::newRow("font 1.5 times") << 1.5;
}

void TestWindowDesign::window()
{
    QFETCH(qreal, fontFactor);
    // Made before the form and kept to the end of the test, like in controls().
    const AppFont font(fontFactor);
    Form1 form;
    const auto child = [&form](const char *name) { return form.findChild<QWidget *>(QLatin1String(name)); };
    QCOMPARE(form.windowTitle(), QStringLiteral("Talvoren Terminal"));
    QCOMPARE(shownText(child("txtOut")), kStartOut);
    QCOMPARE(shownText(child("txtIn")), kStartIn);
    QCOMPARE(shownText(child("lblStatus")), QStringLiteral("Ready"));

    QVERIFY(showStarted(form));
    const QSizeF cell = AnchorLayout::cellScale(form.font());
    const auto x = [&](int v) { return qRound(v * cell.width()); };
    const auto y = [&](int v) { return qRound(v * cell.height()); };
    // The window is 408 by 384 cells, each side scaled by its own cell dimension.
    QCOMPARE(form.size(), QSize(x(408), y(384)));
    // The splitter: upper panel 116, bar 6, the lower panel the rest, all in cells.
    auto *split = form.findChild<QSplitter *>(QStringLiteral("pnlSplit"));
    const QRect upper = child("txtOut")->geometry();
    const QRect lower = child("txtIn")->geometry();
    // The panes are stacked, so the bar's thickness is a height and is scaled by the cell height.
    QCOMPARE(split->handleWidth(), y(6));
    QVERIFY2(std::abs(upper.height() - y(116)) <= 1, qPrintable(describe(upper)));
    // The gap between the upper pane's last row and the lower pane's first row is the bar.
    QCOMPARE(lower.top() - upper.bottom() - 1, y(6));
    // The lower pane reaches the splitter's last pixel row, so it takes all the height that is
    // left.
    QCOMPARE(lower.bottom(), split->height() - 1);
}

QTEST_MAIN(TestWindowDesign)
#include "test_window_design.moc"
