// A few hundred shop days at random (seeds 1..ZARVEL_SIM_SEEDS, 200 by default, 15 sales each): each must keep
// the one rule after every step and end with every sale printed once, failed or held with a reason.
#include "shopday.h"

#include <QtTest>

class TestShopDay : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void days()
    {
        const int seeds = qEnvironmentVariableIsSet("ZARVEL_SIM_SEEDS") ? qEnvironmentVariableIntValue("ZARVEL_SIM_SEEDS") : 200;
        const quint32 first = quint32(qMax(1, qEnvironmentVariableIntValue("ZARVEL_SIM_FIRST_SEED")));
        int sales = 0;
        int kills = 0;
        for (quint32 seed = first; seed < first + quint32(seeds); ++seed) {
            zarvel::sim::ShopDay day({.seed = seed, .sales = 15, .trace = false});
            const QString broken = day.run();
            QVERIFY2(broken.isEmpty(), qPrintable(broken));
            sales += day.figures().sales;
            kills += day.figures().kills;
        }
        qInfo("%d days, %d sales, %d kills", seeds, sales, kills);
    }
};

QTEST_GUILESS_MAIN(TestShopDay)
#include "tst_shopday.moc"
