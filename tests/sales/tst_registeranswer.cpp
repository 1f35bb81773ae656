#include "sales/registeranswer.h"

#include <QtTest>

using namespace zarvel;
using sales::Verdict;

Q_DECLARE_METATYPE(sales::Verdict)

// What the register's count of documents says of a cash movement whose outcome was lost.
class TestRegisterAnswer : public QObject {
    Q_OBJECT

private slots:
    void cashSettledByTheCount_data()
    {
        QTest::addColumn<qint64>("before");
        QTest::addColumn<qint64>("now");
        QTest::addColumn<Verdict>("verdict");
        QTest::newRow("the count moved on: made") << qint64(7) << qint64(8) << Verdict::Printed;
        QTest::newRow("moved by more (a shift opened first)") << qint64(7) << qint64(9) << Verdict::Printed;
        QTest::newRow("the same count: not made") << qint64(7) << qint64(7) << Verdict::PrintAgain;
        QTest::newRow("a lower count (the shift was not opened either)") << qint64(7) << qint64(6)
                                                                          << Verdict::PrintAgain;
        QTest::newRow("the register does not tell its count") << qint64(7) << qint64(-1) << Verdict::StillUnknown;
        QTest::newRow("no count recorded: the cashier decides") << qint64(-1) << qint64(8) << Verdict::Held;
    }
    void cashSettledByTheCount()
    {
        QFETCH(qint64, before);
        QFETCH(qint64, now);
        QFETCH(Verdict, verdict);
        const sales::Decision d = sales::afterCashSettle(before, now);
        QCOMPARE(d.verdict, verdict);
        QCOMPARE(d.reason.isEmpty(), verdict == Verdict::Printed);
    }
};

QTEST_GUILESS_MAIN(TestRegisterAnswer)
#include "tst_registeranswer.moc"
