// The frame pacer on a plain window: changes made within a frame reach the
// screen together, the last of them included, and an idle window sets no timer.
#include "widget_probes.h"
#include "window/frame_pacer.h"

#include <QLabel>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// A shown window whose one label is painted, with a pacer and nothing pending.
struct PacedWindow
{
    QWidget window;
    QLabel *label = new QLabel(QStringLiteral("start"), &window);
    FramePacer *pacer = new FramePacer(&window);

    PacedWindow()
    {
        label->resize(300, 30);
        window.resize(320, 60);
    }

    bool show()
    {
        window.show();
        return QTest::qWaitForWindowExposed(&window) && frameCame([this] { return !pacer->isFramePending(); });
    }
};

} // namespace

class TestFramePacer : public QObject
{
    Q_OBJECT

private slots:
    void burstShowsItsLastChange_data();
    void burstShowsItsLastChange();
    void idleWindowSetsNoTimer();
    void frameFollowsTheScreen();
};

void TestFramePacer::burstShowsItsLastChange_data()
{
    QTest::addColumn<int>("changes");
    QTest::newRow("one change") << 1;
    QTest::newRow("two changes") << 2;
    QTest::newRow("a hundred changes") << 100;
}

void TestFramePacer::burstShowsItsLastChange()
{
    QFETCH(int, changes);
    PacedWindow paced;
    QVERIFY(paced.show());
    PaintedTexts painted(paced.label);

    paced.pacer->setFrameInterval(1ms);
    paced.label->setText(QStringLiteral("opens the frame"));
    frameCame([&painted] { return !painted.texts.isEmpty(); });
    QCOMPARE(painted.texts, QStringList{"opens the frame"});
    QVERIFY(frameCame([&paced] { return !paced.pacer->isFramePending(); }));
    // A frame has just been drawn: with a frame this long, every change after it
    // waits, however many events run meanwhile.
    paced.pacer->setFrameInterval(1h);
    for (int i = 1; i <= changes; ++i) {
        paced.label->setText(QStringLiteral("change %1").arg(i));
        QCoreApplication::processEvents();
    }
    QCOMPARE(painted.texts, QStringList{"opens the frame"});
    QVERIFY(paced.pacer->isFramePending());

    // The frame falls due: one paint, with the last text.
    paced.pacer->setFrameInterval(1ms);
    frameCame([&painted] { return painted.texts.size() >= 2; });
    QCOMPARE(painted.texts.size(), 2);
    QCOMPARE(painted.texts.last(), QStringLiteral("change %1").arg(changes));
    QVERIFY(frameCame([&paced] { return !paced.pacer->isFramePending(); }));
}

void TestFramePacer::idleWindowSetsNoTimer()
{
    PacedWindow paced;
    QVERIFY(paced.show());
    PaintedTexts painted(paced.label);
    paced.pacer->setFrameInterval(1ms);
    for (int i = 0; i < 20; ++i) {
        paced.label->setText(QString::number(i));
        QCoreApplication::processEvents();
    }
    QVERIFY(frameCame([&paced] { return !paced.pacer->isFramePending(); }));
    QCOMPARE(painted.texts.value(painted.texts.size() - 1), QStringLiteral("19"));

    // Nothing changes: no frame is scheduled and nothing is painted again.
    const qsizetype paints = painted.texts.size();
    QTest::qWait(50);
    QVERIFY(!paced.pacer->isFramePending());
    QCOMPARE(painted.texts.size(), paints);
}

void TestFramePacer::frameFollowsTheScreen()
{
    PacedWindow paced;
    const double rate = paced.window.screen()->refreshRate();
    const auto expected = std::chrono::nanoseconds(static_cast<long long>(1e9 / (rate > 0 ? rate : 60.0)));
    QCOMPARE(paced.pacer->frameInterval(), expected);
    paced.pacer->setFrameInterval(5ms);
    QCOMPARE(paced.pacer->frameInterval(), std::chrono::nanoseconds(5ms));
}

QTEST_MAIN(TestFramePacer)
#include "test_frame_pacer.moc"
