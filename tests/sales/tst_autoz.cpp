// [shift] auto_z on virtual time: a shift over 24 hours is closed with the Z report before the
// next sale of a source with nobody at the register, and only then.
#include "../exchange/cyclefixture.h"

#include "exchange/exchangefile.h"
#include "sales/printqueue.h"
#include "sales/receiptsnapshot.h"

#include <QtTest>

using namespace zarvel;
using sales::SaleState;

namespace {

qint64 queueSale(app::Desk &d, const QString &name, const QString &source)
{
    receipt::ReceiptForm &form = d.receipt();
    form.vrtgrd1().setRowCount(1);
    form.btn_clear_checkClick();
    exchange::applyExchangeLines(form, exchange::exchangeLines(test::CycleFixture::sale(name), 0));
    form.Itogo();
    sales::Sale s;
    s.source = source;
    s.key = name;
    s.total = form.e_itogo();
    s.receipt = sales::captureReceipt(form, false);
    return d.queue().enqueue(s);
}

// The kinds of the register's fiscal documents in order: "open", "receipt", "Z".
QStringList fiscalDocuments(test::CycleFixture &f)
{
    QStringList kinds;
    for (const fiscal::EmulatedDocument &doc : f.registerState().journal) {
        if (doc.number == 0)
            continue;
        if (doc.kind == fiscal::DocumentKind::ShiftOpening)
            kinds.append(QStringLiteral("open"));
        else if (doc.kind == fiscal::DocumentKind::Receipt)
            kinds.append(QStringLiteral("receipt"));
        else
            kinds.append(QStringLiteral("Z"));
    }
    return kinds;
}

} // namespace

class TestAutoZ : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void expiredShift_data()
    {
        QTest::addColumn<bool>("autoZ");
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("printed");
        QTest::newRow("auto Z, API sale") << true << QStringLiteral("api") << true;
        QTest::newRow("auto Z, exchange file") << true << QStringLiteral("file") << true;
        QTest::newRow("auto Z, the cashier's print") << true << QStringLiteral("manual") << false;
        QTest::newRow("no auto Z") << false << QStringLiteral("api") << false;
    }
    void expiredShift()
    {
        QFETCH(bool, autoZ);
        QFETCH(QString, source);
        QFETCH(bool, printed);
        test::CycleFixture f;
        app::Desk &d = *f.desk;
        d.settings.shiftAutoZ = autoZ;
        queueSale(d, QStringLiteral("Хлеб"), source);
        d.queue().run();
        QCOMPARE(fiscalDocuments(f), (QStringList{QStringLiteral("open"), QStringLiteral("receipt")}));

        // The night passes: the shift is 25 hours old.
        f.scheduler.advance(qint64(25) * 3600 * 1000);
        const qint64 id = queueSale(d, QStringLiteral("Молоко"), source);
        d.queue().run();
        const sales::Sale sale = *d.journal().journal().sale(id);
        if (printed) {
            QCOMPARE(sale.state, SaleState::Done);
            QCOMPARE(fiscalDocuments(f), (QStringList{QStringLiteral("open"), QStringLiteral("receipt"), QStringLiteral("Z"),
                                                      QStringLiteral("open"), QStringLiteral("receipt")}));
            QVERIFY(f.log().contains(QStringLiteral("Смена превысила 24 часа: снимаем Z-отчет перед чеком Молоко")));
            QVERIFY(!d.queue().waiting());
        } else {
            QCOMPARE(sale.state, SaleState::Loaded);
            QCOMPARE(fiscalDocuments(f).size(), 2);
            QVERIFY2(d.queueStateText().contains(QStringLiteral("смена превысила 24 часа")), qPrintable(d.queueStateText()));
        }
    }
};

QTEST_GUILESS_MAIN(TestAutoZ)
#include "tst_autoz.moc"
