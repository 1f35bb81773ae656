#include "core/virtualscheduler.h"

#include <QtTest>

using namespace zarvel;

class TestVirtualScheduler : public QObject {
    Q_OBJECT
private slots:
    void firesEveryIntervalWhileEnabled()
    {
        ManualClock clock;
        const QDateTime start = clock.now();
        VirtualScheduler s(clock);
        int ticks = 0;
        Timer t(s, QStringLiteral("poll"), 5000, [&] { ++ticks; });
        QCOMPARE(s.advance(20000), 0); // created disabled
        t.setEnabled(true);
        QCOMPARE(s.advance(4999), 0);
        QCOMPARE(s.advance(1), 1);
        s.advance(10000);
        QCOMPARE(ticks, 3);
        QCOMPARE(start.msecsTo(clock.now()), 35000);
        t.setEnabled(false);
        QCOMPARE(s.advance(100000), 0);
    }

    void chainOfTimersStoppingThemselves()
    {
        ManualClock clock;
        VirtualScheduler s(clock);
        QStringList order;
        Timer b(s, QStringLiteral("b"), 3000);
        Timer a(s, QStringLiteral("a"), 1000, [&] {
            a.setEnabled(false);
            order << QStringLiteral("a");
            b.setEnabled(true);
        });
        b.setHandler([&] {
            b.setEnabled(false);
            order << QStringLiteral("b");
        });
        a.setEnabled(true);
        s.advance(10000);
        QCOMPARE(order, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    }

    void reEnablingRestartsTheCount()
    {
        ManualClock clock;
        VirtualScheduler s(clock);
        int ticks = 0;
        Timer t(s, QStringLiteral("t"), 1000, [&] { ++ticks; });
        t.setEnabled(true);
        s.advance(900);
        t.setEnabled(true); // already enabled: no restart
        s.advance(100);
        QCOMPARE(ticks, 1);
        s.advance(900);
        t.setEnabled(false);
        t.setEnabled(true);
        s.advance(999);
        QCOMPARE(ticks, 1);
        s.advance(1);
        QCOMPARE(ticks, 2);
    }
};

QTEST_GUILESS_MAIN(TestVirtualScheduler)
#include "tst_virtualscheduler.moc"
