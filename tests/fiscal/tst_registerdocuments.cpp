// The register's documents of today's rules, on the emulator and (as tst_registerdocuments_atol)
// through the stand-in of the vendor's library: the VAT rates of 2025 and 2026, a position's sum as
// given, the receipt VAT of each rate, correction receipts with their basis, cash in and out.
#include "core/clock.h"
#include "registerhelpers.h"
#include "support/testdriver.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace zarvel;
using namespace zarvel::fiscal;
using namespace zarvel::fiscal::test;

namespace {

const QDateTime kMorning(QDate(2026, 1, 20), QTime(9, 0, 0));

QJsonObject lastOfType(const QJsonArray &docs, const QString &type)
{
    for (qsizetype i = docs.size() - 1; i >= 0; --i) {
        if (docs.at(i).toObject().value(QStringLiteral("type")).toString() == type)
            return docs.at(i).toObject();
    }
    return {};
}

int tax(FiscalDriver &d, Libfptr type, const char *sum)
{
    d.setParam(Libfptr::LIBFPTR_PARAM_TAX_TYPE, type);
    d.setParam(Libfptr::LIBFPTR_PARAM_TAX_SUM, amount(sum));
    return d.receiptTax();
}

// The basis of a correction as printing sends it: tag 1174 built by the driver from 1178 and 1179.
int openCorrection(FiscalDriver &d, Libfptr type, int correctionType, const QDate &day, const QString &order)
{
    d.setParam(1178, QDateTime(day, QTime(0, 0)));
    if (!order.isEmpty())
        d.setParam(1179, order);
    if (int r = d.utilFormTlv())
        return r;
    const QByteArray basis = d.getParamByteArray(Libfptr::LIBFPTR_PARAM_TAG_VALUE);
    d.setParam(Libfptr::LIBFPTR_PARAM_RECEIPT_TYPE, type);
    d.setParam(1173, correctionType);
    d.setNonPrintableParam(1174, basis);
    return d.openReceipt();
}

} // namespace

class TestRegisterDocuments : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_tmp;
    ManualClock m_clock{kMorning};

    QString dir() const { return m_tmp->filePath(QStringLiteral("register")); }

    std::unique_ptr<FiscalDriver> connected()
    {
        std::unique_ptr<FiscalDriver> d = zarvel::test::makeTestDriver(dir(), m_clock);
        d->applySingleSettings();
        if (d->open() != 0)
            qWarning().noquote() << "open:" << d->errorDescription();
        return d;
    }

private slots:
    void init()
    {
        m_tmp = std::make_unique<QTemporaryDir>();
        m_clock.set(kMorning);
    }

    // Every rate of the list goes through and is kept with its position and in the receipt VAT;
    // the library of this run knows them all.
    void everyRateOfTheList_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<QString>("name");
        const std::pair<Libfptr, const char *> rates[] = {
            {Libfptr::LIBFPTR_TAX_VAT10, "LIBFPTR_TAX_VAT10"},   {Libfptr::LIBFPTR_TAX_VAT0, "LIBFPTR_TAX_VAT0"},
            {Libfptr::LIBFPTR_TAX_NO, "LIBFPTR_TAX_NO"},         {Libfptr::LIBFPTR_TAX_VAT18, "LIBFPTR_TAX_VAT18"},
            {Libfptr::LIBFPTR_TAX_VAT5, "LIBFPTR_TAX_VAT5"},     {Libfptr::LIBFPTR_TAX_VAT7, "LIBFPTR_TAX_VAT7"},
            {Libfptr::LIBFPTR_TAX_VAT105, "LIBFPTR_TAX_VAT105"}, {Libfptr::LIBFPTR_TAX_VAT107, "LIBFPTR_TAX_VAT107"},
            {Libfptr::LIBFPTR_TAX_VAT22, "LIBFPTR_TAX_VAT22"},   {Libfptr::LIBFPTR_TAX_VAT122, "LIBFPTR_TAX_VAT122"},
        };
        for (const auto &[rate, name] : rates)
            QTest::newRow(name) << int(rate) << QString::fromLatin1(name);
    }
    void everyRateOfTheList()
    {
        QFETCH(int, rate);
        QFETCH(QString, name);
        auto d = connected();
        QCOMPARE(d->constantRefusal(Libfptr(rate)), QString());
        QCOMPARE(openSell(*d), 0);
        QCOMPARE(addPosition(*d, QStringLiteral("хлеб"), "2", "45.5", Libfptr(rate)), 0);
        QCOMPARE(pay(*d, "91"), 0);
        QCOMPARE(tax(*d, Libfptr(rate), Libfptr(rate) == Libfptr::LIBFPTR_TAX_NO ? "0" : "20.02"), 0);
        QCOMPARE(d->closeReceipt(), 0);
        const QJsonObject receipt = lastOfType(journal(dir()), QStringLiteral("receipt"));
        const QJsonObject position = receipt.value(QStringLiteral("positions")).toArray().first().toObject();
        QCOMPARE(position.value(QStringLiteral("tax_type")).toString(), name);
        QCOMPARE(receipt.value(QStringLiteral("receipt_tax")).toObject().value(QStringLiteral("type")).toString(),
                 name);
    }

    // The position's sum is the one given (the table's), not the register's own rounding; the
    // receipt VAT is kept once per rate, a rate given again taking the new sum.
    void positionSumAndVatPerRate()
    {
        auto d = connected();
        QCOMPARE(openSell(*d), 0);
        d->setParam(Libfptr::LIBFPTR_PARAM_POSITION_SUM, amount("18518.51"));
        QCOMPARE(addPosition(*d, QStringLiteral("сыр"), "1.5", "12345.67", Libfptr::LIBFPTR_TAX_VAT22), 0);
        QCOMPARE(addPosition(*d, QStringLiteral("хлеб"), "1", "10", Libfptr::LIBFPTR_TAX_VAT10), 0);
        d->setParam(Libfptr::LIBFPTR_PARAM_SUM, amount("18528.51"));
        QCOMPARE(d->receiptTotal(), 0);
        QCOMPARE(pay(*d, "18528.51"), 0);
        QCOMPARE(tax(*d, Libfptr::LIBFPTR_TAX_VAT22, "1"), 0);
        QCOMPARE(tax(*d, Libfptr::LIBFPTR_TAX_VAT10, "1"), 0);
        QCOMPARE(tax(*d, Libfptr::LIBFPTR_TAX_VAT22, "4074.07"), 0);
        QCOMPARE(d->closeReceipt(), 0);
        const QJsonObject receipt = lastOfType(journal(dir()), QStringLiteral("receipt"));
        QCOMPARE(receipt.value(QStringLiteral("total")).toString(), QStringLiteral("18528.51"));
        QCOMPARE(receipt.value(QStringLiteral("positions")).toArray().first().toObject().value(QStringLiteral("sum")),
                 QJsonValue(QStringLiteral("18518.51")));
        const QJsonArray taxes = receipt.value(QStringLiteral("receipt_taxes")).toArray();
        QCOMPARE(taxes.size(), 2);
        QCOMPARE(taxes[0].toObject().value(QStringLiteral("sum")).toString(), QStringLiteral("4074.07"));
        QCOMPARE(taxes[1].toObject().value(QStringLiteral("type")).toString(), QStringLiteral("LIBFPTR_TAX_VAT10"));
        // A sum finer than a kopeck or below zero is refused as an invalid sum.
        QCOMPARE(openSell(*d), 0);
        d->setParam(Libfptr::LIBFPTR_PARAM_POSITION_SUM, amount("1.005"));
        QCOMPARE(addPosition(*d, QStringLiteral("сыр"), "1", "1.005"), -16);
        d->setParam(Libfptr::LIBFPTR_PARAM_POSITION_SUM, amount("-1"));
        QCOMPARE(addPosition(*d, QStringLiteral("сыр"), "1", "1"), -16);
        QCOMPARE(d->cancelReceipt(), 0);
    }

    // A correction receipt opens with its basis and is a fiscal document of its own kind, read back
    // by its number with its type and total; without the basis it is refused (48).
    void correctionReceipt_data()
    {
        QTest::addColumn<int>("receiptType");
        QTest::addColumn<int>("correctionType");
        QTest::addColumn<QString>("order");
        QTest::newRow("sale, of its own accord") << int(Libfptr::LIBFPTR_RT_SELL_CORRECTION) << 0 << "";
        QTest::newRow("sale return, by order") << int(Libfptr::LIBFPTR_RT_SELL_RETURN_CORRECTION) << 1
                                               << "ПР-17/2026";
        QTest::newRow("purchase") << int(Libfptr::LIBFPTR_RT_BUY_CORRECTION) << 0 << "";
        QTest::newRow("purchase return, by order") << int(Libfptr::LIBFPTR_RT_BUY_RETURN_CORRECTION) << 1 << "42";
    }
    void correctionReceipt()
    {
        QFETCH(int, receiptType);
        QFETCH(int, correctionType);
        QFETCH(QString, order);
        auto d = connected();
        const QDate day(2025, 12, 30);
        QCOMPARE(openCorrection(*d, Libfptr(receiptType), correctionType, day, order), 0);
        QCOMPARE(addPosition(*d, QStringLiteral("хлеб"), "1", "100", Libfptr::LIBFPTR_TAX_VAT18), 0);
        QCOMPARE(pay(*d, "100"), 0);
        QCOMPARE(d->closeReceipt(), 0);

        d->setParam(Libfptr::LIBFPTR_PARAM_FN_DATA_TYPE, Libfptr::LIBFPTR_FNDT_DOCUMENT_BY_NUMBER);
        d->setParam(Libfptr::LIBFPTR_PARAM_DOCUMENT_NUMBER, 2); // 1 is the shift's opening
        QCOMPARE(d->fnQueryData(), 0);
        QCOMPARE(d->getParamInt(Libfptr::LIBFPTR_PARAM_FN_DOCUMENT_TYPE), int(Libfptr::LIBFPTR_FN_DOC_CORRECTION));
        QCOMPARE(d->getParamInt(Libfptr::LIBFPTR_PARAM_RECEIPT_TYPE), receiptType);
        QCOMPARE(d->getParamAmount(Libfptr::LIBFPTR_PARAM_RECEIPT_SUM), amount("100"));

        const QJsonObject receipt = lastOfType(journal(dir()), QStringLiteral("receipt"));
        const QJsonObject basis = receipt.value(QStringLiteral("correction")).toObject();
        QCOMPARE(basis.value(QStringLiteral("type")).toInt(-1), correctionType);
        QCOMPARE(basis.value(QStringLiteral("date")).toString(), QStringLiteral("2025-12-30"));
        QCOMPARE(basis.value(QStringLiteral("order_number")).toString(), order);
        const QString tape = QString::fromUtf8(readFile(QDir(dir()).filePath(RegisterEmulator::kTapeFile)));
        QVERIFY(tape.contains(QStringLiteral("КАССОВЫЙ ЧЕК КОРРЕКЦИИ")));
        QVERIFY(tape.contains(correctionType == 1 ? QStringLiteral("ПО ПРЕДПИСАНИЮ") : QStringLiteral("САМОСТОЯТЕЛЬНО")));

        // Without its basis the register does not open it.
        QCOMPARE(openSell(*d, Libfptr(receiptType)), -48);
    }

    // Cash in and out: documents of the register that take no fiscal number; the first of a shift
    // opens it; a sum of nothing is refused.
    void cashInAndOut()
    {
        auto d = connected();
        d->setParam(Libfptr::LIBFPTR_PARAM_SUM, amount("1000"));
        QCOMPARE(d->cashIncome(), 0);
        d->setParam(Libfptr::LIBFPTR_PARAM_SUM, amount("250.5"));
        QCOMPARE(d->cashOutcome(), 0);
        d->setParam(Libfptr::LIBFPTR_PARAM_SUM, amount("0"));
        QCOMPARE(d->cashOutcome(), -16);
        QCOMPARE(d->cashIncome(), -8); // no sum given
        const QJsonArray docs = journal(dir());
        QCOMPARE(docs.size(), 3);
        QCOMPARE(docs[0].toObject().value(QStringLiteral("type")).toString(), QStringLiteral("shift_opening"));
        const QJsonObject in = docs[1].toObject(), out = docs[2].toObject();
        QCOMPARE(in.value(QStringLiteral("type")).toString(), QStringLiteral("cash_income"));
        QCOMPARE(in.value(QStringLiteral("sum")).toString(), QStringLiteral("1000"));
        QCOMPARE(out.value(QStringLiteral("type")).toString(), QStringLiteral("cash_outcome"));
        QCOMPARE(out.value(QStringLiteral("sum")).toString(), QStringLiteral("250.5"));
        QVERIFY(in.value(QStringLiteral("number")).isNull());
        QVERIFY(in.value(QStringLiteral("printed")).toBool());
        QCOMPARE(out.value(QStringLiteral("sequence")).toInt(), 3);
        // The closing check tells the last document closed and printed, as after a receipt.
        QCOMPARE(d->checkDocumentClosed(), 0);
        QVERIFY(d->getParamBool(Libfptr::LIBFPTR_PARAM_DOCUMENT_CLOSED));
        QCOMPARE(report(*d, Libfptr::LIBFPTR_RT_X), 0);
        const QString tape = QString::fromUtf8(readFile(QDir(dir()).filePath(RegisterEmulator::kTapeFile)));
        QVERIFY(tape.contains(QStringLiteral("ВНЕСЕНИЕ")) && tape.contains(QStringLiteral("ВЫПЛАТА")));
        QVERIFY2(tape.contains(QRegularExpression(QStringLiteral("ВЫПЛАЧЕНО +=250\\.50"))), qPrintable(tape));
    }
};

QTEST_GUILESS_MAIN(TestRegisterDocuments)
#include "tst_registerdocuments.moc"
