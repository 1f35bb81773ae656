#include "core/backoff.h"

#include <QtTest>

using namespace zarvel;

class TestBackoff : public QObject {
    Q_OBJECT
private slots:
    // The pauses taken until the limit is used up (or the first `count` of them without a limit).
    void pauses_data()
    {
        QTest::addColumn<qint64>("first");
        QTest::addColumn<qint64>("ceiling");
        QTest::addColumn<qint64>("limit"); // -1: none
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<qint64>>("pauses");
        QTest::newRow("doubles, the last cut to the limit")
            << 1000LL << 60000LL << 10000LL << 0 << QList<qint64>{1000, 2000, 4000, 3000};
        QTest::newRow("never above the ceiling")
            << 1000LL << 60000LL << 200000LL << 0
            << QList<qint64>{1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 17000};
        QTest::newRow("a limit met exactly")
            << 1000LL << 60000LL << 7000LL << 0 << QList<qint64>{1000, 2000, 4000};
        QTest::newRow("a first pause above the ceiling")
            << 5000LL << 3000LL << 10000LL << 0 << QList<qint64>{3000, 3000, 3000, 1000};
        QTest::newRow("no time at all") << 1000LL << 60000LL << 0LL << 0 << QList<qint64>{};
        QTest::newRow("a limit below zero") << 1000LL << 60000LL << -5LL << 0 << QList<qint64>{};
        QTest::newRow("without a limit")
            << 1000LL << 8000LL << -1LL << 6 << QList<qint64>{1000, 2000, 4000, 8000, 8000, 8000};
    }
    void pauses()
    {
        QFETCH(qint64, first);
        QFETCH(qint64, ceiling);
        QFETCH(qint64, limit);
        QFETCH(int, count);
        QFETCH(QList<qint64>, pauses);
        // -1 stands for no limit.
        Backoff b = limit == -1 ? Backoff(first, ceiling) : Backoff(first, ceiling, limit);
        QList<qint64> taken;
        while (!b.usedUp() && (count == 0 || taken.size() < count) && taken.size() < 100)
            taken.append(b.next());
        QCOMPARE(taken, pauses);
        qint64 sum = 0;
        for (qint64 ms : taken)
            sum += ms;
        QCOMPARE(b.waitedMs(), sum);
        if (limit != -1) {
            QVERIFY(b.usedUp());
            QCOMPARE(b.next(), qint64(0)); // nothing left to wait
        }
    }

    // A reset starts over from the first pause with nothing waited; a ceiling set between pauses
    // holds from the next one (a setting read again).
    void resetAndCeiling()
    {
        Backoff b(1000, 60000, 5000);
        QCOMPARE(b.next(), qint64(1000));
        QCOMPARE(b.next(), qint64(2000));
        b.reset();
        QCOMPARE(b.waitedMs(), qint64(0));
        QVERIFY(!b.usedUp());
        QCOMPARE(b.next(), qint64(1000));

        Backoff q(1000, 60000);
        QCOMPARE(q.next(), qint64(1000));
        QCOMPARE(q.next(), qint64(2000));
        q.setCeilingMs(3000);
        QCOMPARE(q.next(), qint64(3000));
        QCOMPARE(q.next(), qint64(3000));
        q.setCeilingMs(60000);
        QCOMPARE(q.next(), qint64(3000));
        QCOMPARE(q.next(), qint64(6000));
        QVERIFY(!q.usedUp());
    }
};

QTEST_GUILESS_MAIN(TestBackoff)
#include "tst_backoff.moc"
