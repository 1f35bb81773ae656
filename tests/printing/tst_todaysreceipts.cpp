// Receipts by today's rules on the register, on the emulator and (as tst_todaysreceipts_atol)
// through the stand-in of the vendor's library: every VAT rate of the list with its tax type and
// VAT, a driver too old for a rate, the table and the register agreeing to the kopeck for any
// price and quantity, and correction receipts.
#include "printingfixture.h"

#include <QRandomGenerator>

using namespace zarvel;
using namespace zarvel::printing;
using namespace zarvel::printing::test;
using fiscal::DocumentKind;
using fiscal::EmulatedDocument;
using fiscal::Libfptr;
using receipt::ListId;

namespace {

EmulatedDocument lastReceipt(const PrintingFixture &f)
{
    const QList<EmulatedDocument> docs = f.documents(DocumentKind::Receipt);
    return docs.isEmpty() ? EmulatedDocument() : docs.constLast();
}

// A price or quantity of up to four decimals, written with ','.
QString randomNumber(QRandomGenerator &g, qint64 maxUnits)
{
    return receipt::Money::fromRaw(qint64(g.bounded(quint64(maxUnits))) + 1).toString(QLatin1Char(','));
}

} // namespace

class TestTodaysReceipts : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { qunsetenv("ZARVEL_STANDIN_VERSION"); }

    // Each entry of the VAT list reaches the register as its tax type, with the row's VAT as the
    // receipt VAT of that rate.
    void everyRateOfTheListPrints_data()
    {
        QTest::addColumn<int>("entry");
        QTest::addColumn<int>("taxType");
        QTest::addColumn<QString>("vat"); // the receipt VAT of 2 × 45,50, in kopecks
        QTest::newRow("2 - 10%") << 1 << int(Libfptr::LIBFPTR_TAX_VAT10) << "9.1";
        QTest::newRow("4 - 10/110") << 2 << int(Libfptr::LIBFPTR_TAX_VAT10) << "9.1";
        QTest::newRow("5 - 0%") << 3 << int(Libfptr::LIBFPTR_TAX_VAT0) << "0";
        QTest::newRow("6 - Не облагается") << 4 << int(Libfptr::LIBFPTR_TAX_NO) << "0";
        QTest::newRow("7 - 20%(18%)") << 5 << int(Libfptr::LIBFPTR_TAX_VAT18) << "18.2";
        QTest::newRow("8 - 20/120(18/118)") << 6 << int(Libfptr::LIBFPTR_TAX_VAT18) << "18.2";
        QTest::newRow("9 - 5%") << 8 << int(Libfptr::LIBFPTR_TAX_VAT5) << "4.55";
        QTest::newRow("10 - 7%") << 9 << int(Libfptr::LIBFPTR_TAX_VAT7) << "6.37";
        QTest::newRow("11 - 5/105") << 10 << int(Libfptr::LIBFPTR_TAX_VAT105) << "4.55";
        QTest::newRow("12 - 7/107") << 11 << int(Libfptr::LIBFPTR_TAX_VAT107) << "6.37";
        QTest::newRow("13 - 22%") << 12 << int(Libfptr::LIBFPTR_TAX_VAT22) << "20.02";
        QTest::newRow("14 - 22/122") << 13 << int(Libfptr::LIBFPTR_TAX_VAT122) << "20.02";
    }
    void everyRateOfTheListPrints()
    {
        QFETCH(int, entry);
        QFETCH(int, taxType);
        QFETCH(QString, vat);
        PrintingFixture f;
        f.add(QStringLiteral("хлеб"), QStringLiteral("2"), QStringLiteral("45,50"), 1, entry);
        QCOMPARE(f.form.e_itogo(), QStringLiteral("91"));
        QCOMPARE(f.print(), PrintStatus::Printed);
        const EmulatedDocument doc = lastReceipt(f);
        QCOMPARE(doc.positions.size(), 1);
        QCOMPARE(doc.positions[0].taxType, std::optional<Libfptr>(Libfptr(taxType)));
        QCOMPARE(doc.positions[0].sum, amount("91"));
        QCOMPARE(doc.receiptTaxes.size(), 1);
        QCOMPARE(doc.receiptTaxes[0].type, Libfptr(taxType));
        QCOMPARE(doc.receiptTaxes[0].sum, *fiscal::Amount::fromString(vat));
        QCOMPARE(doc.total, amount("91"));
        QVERIFY(f.printLines.contains(receipt::listEntries(ListId::cb_nds).at(entry)));
    }

    // A library too old for a rate refuses the receipt before anything fiscal, naming the rate
    // and the version needed; the emulator knows every rate.
    void aDriverTooOldForARateRefusesByName_data()
    {
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<int>("entry");
        QTest::addColumn<QString>("refusal"); // empty: prints
        QTest::newRow("22% at 10.10.7") << QByteArray("10.10.7.0") << 12
                                         << "Чек не отправлен в ККМ: ставка НДС «13 - 22%» — драйвер ККМ версии "
                                            "«10.10.7.0» этой ставки не знает: нужна версия 10.10.8 или новее.";
        QTest::newRow("5% at 10.10.7") << QByteArray("10.10.7.0") << 8 << "";
        QTest::newRow("7% at 10.10.5") << QByteArray("10.10.5.0") << 9
                                        << "Чек не отправлен в ККМ: ставка НДС «10 - 7%» — драйвер ККМ версии "
                                           "«10.10.5.0» этой ставки не знает: нужна версия 10.10.6 или новее.";
        QTest::newRow("20% at 10.4") << QByteArray("10.4.3.0") << 5 << "";
    }
    void aDriverTooOldForARateRefusesByName()
    {
        QFETCH(QByteArray, version);
        QFETCH(int, entry);
        QFETCH(QString, refusal);
        if (!zarvel::test::onLibraryBackend())
            refusal.clear(); // the emulator has no library version
        qputenv("ZARVEL_STANDIN_VERSION", version);
        PrintingFixture f;
        f.add(QStringLiteral("хлеб"), QStringLiteral("1"), QStringLiteral("10"), 1, 4);
        f.add(QStringLiteral("сыр"), QStringLiteral("1"), QStringLiteral("10"), 1, entry);
        if (refusal.isEmpty()) {
            QCOMPARE(f.print(), PrintStatus::Printed);
            return;
        }
        QCOMPARE(f.print(), PrintStatus::NotPrinted);
        QCOMPARE(f.result.reason, refusal);
        QCOMPARE(f.dialogs.messages(), QStringList{refusal});
        // Nothing fiscal was sent: not even the register's state was asked.
        QVERIFY2(f.printCalls.isEmpty(), qPrintable(f.printCalls.join(QLatin1Char(','))));
        QVERIFY(f.documents(DocumentKind::Receipt).isEmpty());
    }

    // For any prices and quantities of four decimals the register's receipt is the table: each
    // position's sum is the row's "Сумма", the receipt's total is "итого" (a receipt of 1,000 rows
    // too).
    void tableEqualsRegister_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("rows");
        for (quint32 seed = 1; seed <= 6; ++seed)
            QTest::addRow("seed %u, %d rows", seed, int(seed * seed)) << seed << int(seed * seed);
        QTest::newRow("1,000 rows") << quint32(1000) << 1000;
    }
    void tableEqualsRegister()
    {
        QFETCH(quint32, seed);
        QFETCH(int, rows);
        QRandomGenerator g(seed);
        PrintingFixture f;
        const int entries[] = {1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13};
        {
            receipt::ReceiptForm::Batch batch(f.form);
            for (int i = 0; i < rows; ++i) {
                f.form.setE_tovar(QStringLiteral("товар %1").arg(i + 1));
                // Up to 100 of a unit and 9,999 roubles, both with four decimals: a receipt of
                // 1,000 rows stays within the billion roubles a register takes.
                f.form.setE_quantity(randomNumber(g, 100 * 10000));
                f.form.setE_price(randomNumber(g, qint64(9999) * 10000));
                f.form.setListIndex(ListId::cb_nds, entries[g.bounded(int(std::size(entries)))]);
                f.form.btn_add_to_checkClick(receipt::ReceiptForm::Recompute::No);
            }
        }
        f.form.Itogo();
        QVERIFY2(f.print() == PrintStatus::Printed, qPrintable(f.result.reason));
        const EmulatedDocument doc = lastReceipt(f);
        QCOMPARE(doc.positions.size(), rows);
        for (int i = 0; i < rows; ++i) {
            const QString shown = f.form.vrtgrd1().cell(i + 1, receipt::ColSum);
            QCOMPARE(doc.positions[i].sum.toString().replace(QLatin1Char('.'), QLatin1Char(',')), shown);
            // And it is the sum the register makes of the position by itself.
            QCOMPARE(doc.positions[i].sum,
                     *fiscal::Amount::positionSum(doc.positions[i].quantity, doc.positions[i].price));
        }
        QCOMPARE(doc.total.toString().replace(QLatin1Char('.'), QLatin1Char(',')), f.form.e_itogo());
        QCOMPARE(doc.paid(), doc.total);
    }

    // A correction receipt with its basis (as a file or the API load it) prints as a correction of
    // its type, the basis going unprinted in tag 1174.
    void aCorrectionPrintsWithItsBasis_data()
    {
        QTest::addColumn<int>("typeEntry");
        QTest::addColumn<int>("receiptType");
        QTest::addColumn<int>("correctionType");
        QTest::newRow("sale, of its own accord") << 4 << int(Libfptr::LIBFPTR_RT_SELL_CORRECTION) << 0;
        QTest::newRow("sale return, by order") << 5 << int(Libfptr::LIBFPTR_RT_SELL_RETURN_CORRECTION) << 1;
        QTest::newRow("purchase") << 6 << int(Libfptr::LIBFPTR_RT_BUY_CORRECTION) << 0;
        QTest::newRow("purchase return, by order") << 7 << int(Libfptr::LIBFPTR_RT_BUY_RETURN_CORRECTION) << 1;
    }
    void aCorrectionPrintsWithItsBasis()
    {
        QFETCH(int, typeEntry);
        QFETCH(int, receiptType);
        QFETCH(int, correctionType);
        PrintingFixture f;
        f.add(QStringLiteral("хлеб"), QStringLiteral("2"), QStringLiteral("45,50"), 1, 5);
        f.form.setListIndex(ListId::cb_type_check, typeEntry);
        f.form.setCorrection(receipt::Correction{correctionType, QDate(2025, 12, 30),
                                                 correctionType == 1 ? QStringLiteral("17-П") : QString()});
        QCOMPARE(f.print(), PrintStatus::Printed);
        const EmulatedDocument doc = lastReceipt(f);
        QCOMPARE(doc.receiptType, Libfptr(receiptType));
        QVERIFY(doc.correction);
        QCOMPARE(doc.correction->type, correctionType);
        QCOMPARE(doc.correction->date, QDate(2025, 12, 30));
        QCOMPARE(doc.correction->orderNumber, correctionType == 1 ? QStringLiteral("17-П") : QString());
        QCOMPARE(doc.total, amount("91"));
        QCOMPARE(f.result.documentNumber, doc.number);
        QCOMPARE(f.callsStartingWith(QStringLiteral("setNonPrintableParam(1174")).size(), 1);
        QVERIFY(f.printCalls.indexOf(QStringLiteral("utilFormTlv")) <
                f.printCalls.indexOf(QStringLiteral("openReceipt")));
    }

    // A correction typed in the window has no basis: type 7 shows its message, nothing is sent.
    void aCorrectionWithoutItsBasisIsNotSent()
    {
        PrintingFixture f;
        f.add(QStringLiteral("хлеб"), QStringLiteral("1"), QStringLiteral("10"));
        f.form.setListIndex(ListId::cb_type_check, 4);
        QCOMPARE(f.print(), PrintStatus::NotPrinted);
        QCOMPARE(f.dialogs.messages(), QStringList{QStringLiteral("Чек коррекции печатается через тест-драйвер ")});
        QVERIFY(f.printCalls.isEmpty());
        // A basis by order without the order's number is refused before the register.
        f.form.setCorrection(receipt::Correction{1, QDate(2025, 12, 30), QString()});
        QCOMPARE(f.print(), PrintStatus::NotPrinted);
        QVERIFY(f.result.reason.contains(QStringLiteral("для коррекции по предписанию нужен номер предписания")));
        QVERIFY(f.printCalls.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestTodaysReceipts)
#include "tst_todaysreceipts.moc"
