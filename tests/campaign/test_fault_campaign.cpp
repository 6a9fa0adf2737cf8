// The fault campaign in CI: a few seeds, a few thousand steps each. Longer runs
// come from long_run.sh.
#include "fault_campaign.h"

#include <QTest>

class TestFaultCampaign : public QObject
{
    Q_OBJECT

private slots:
    void holdsUnderRandomFaults_data();
    void holdsUnderRandomFaults();
};

void TestFaultCampaign::holdsUnderRandomFaults_data()
{
    QTest::addColumn<quint64>("seed");
    QTest::addColumn<qint64>("steps");
    // Four seeds of 2500 steps each; every row is named by its seed, so a failing row points
    // straight at the seed to rerun.
    for (const quint64 seed : {1, 2, 3, 4})
        QTest::addRow("seed %llu", seed) << seed << qint64{2500};
}

void TestFaultCampaign::holdsUnderRandomFaults()
{
    QFETCH(quint64, seed);
    QFETCH(qint64, steps);
    const CampaignOutcome outcome = FaultCampaign::run(seed, steps);
    // The failure text holds the seed, the step and what broke, so it is passed on as the test's
    // message.
    QVERIFY2(outcome.failure.isEmpty(), qPrintable(outcome.failure));
    // Catches a run that stops short of the asked steps without reporting a failure.
    QVERIFY(outcome.steps >= steps);
    qInfo("seed %llu: %lld steps over %lld windows, %lld bytes sent, %lld received", seed, outcome.steps,
          outcome.sessions, outcome.bytesSent, outcome.bytesReceived);
}

QTEST_MAIN(TestFaultCampaign)
#include "test_fault_campaign.moc"
