#include "fiscal/amount.h"

#include <QtTest>

using zarvel::fiscal::Amount;

class TestFiscalAmount : public QObject {
    Q_OBJECT
private slots:
    void text_data()
    {
        QTest::addColumn<qint64>("units");
        QTest::addColumn<QString>("shortest");
        QTest::addColumn<QString>("money");
        QTest::newRow("whole") << Q_INT64_C(30000) << "3"
                               << "3.00";
        QTest::newRow("one decimal") << Q_INT64_C(125000) << "12.5"
                                     << "12.50";
        QTest::newRow("four decimals") << Q_INT64_C(348150) << "34.815"
                                       << "34.815";
        QTest::newRow("smallest negative") << Q_INT64_C(-1) << "-0.0001"
                                           << "-0.0001";
        QTest::newRow("zero") << Q_INT64_C(0) << "0"
                              << "0.00";
        QTest::newRow("min") << std::numeric_limits<qint64>::min() << "-922337203685477.5808"
                             << "-922337203685477.5808";
    }
    void text()
    {
        QFETCH(qint64, units);
        QFETCH(QString, shortest);
        QFETCH(QString, money);
        const Amount a = Amount::fromUnits(units);
        QCOMPARE(a.toString(), shortest);
        QCOMPARE(a.toMoneyString(), money);
        if (units != std::numeric_limits<qint64>::min())
            QCOMPARE(Amount::fromString(shortest), a);
    }

    void refusedText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("comma") << "1,5";
        QTest::newRow("five decimals") << "1.00001";
        QTest::newRow("dot only") << "1.";
        QTest::newRow("blank") << " 1";
        QTest::newRow("huge") << "9999999999999999";
        QTest::newRow("arabic digits") << QStringLiteral("\u0661");
    }
    void refusedText()
    {
        QFETCH(QString, text);
        QVERIFY(!Amount::fromString(text));
    }

    void positionSum_data()
    {
        QTest::addColumn<QString>("quantity");
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("sum");
        QTest::newRow("exact") << "3"
                               << "10.55"
                               << "31.65";
        QTest::newRow("half up") << "0.5"
                                 << "0.01"
                                 << "0.01";
        QTest::newRow("below half") << "0.333"
                                    << "1"
                                    << "0.33";
        QTest::newRow("fraction of weight") << "1.234"
                                            << "99.99"
                                            << "123.39";
    }
    void positionSum()
    {
        QFETCH(QString, quantity);
        QFETCH(QString, price);
        QFETCH(QString, sum);
        QCOMPARE(Amount::positionSum(*Amount::fromString(quantity), *Amount::fromString(price))->toString(),
                 sum);
    }

    void positionSumOverflow()
    {
        QVERIFY(!Amount::positionSum(Amount::fromWhole(1000000000), Amount::fromWhole(1000000000)));
    }
};

QTEST_GUILESS_MAIN(TestFiscalAmount)
#include "tst_fiscalamount.moc"
