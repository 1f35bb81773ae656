// The amounts of one receipt row (rowamounts.h): the VAT code read from the cell, the rounding of
// the row sum and the three amounts Itogo writes.
#include "core/error.h"
#include "receipt/rowamounts.h"

#include <QtTest>

using zarvel::ConvertError;
using namespace zarvel::receipt;

namespace {

Money money(const QString &text)
{
    return Money::parse(text, QLatin1Char(','));
}

QString text(Money m)
{
    return m.toString(QLatin1Char(','));
}

} // namespace

class TestRowAmounts : public QObject {
    Q_OBJECT
private slots:
    // Only the first character of the trimmed cell is the code.
    void vatCode_data()
    {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<int>("numerator"); // -1: no rate
        QTest::addColumn<int>("denominator");
        QTest::newRow("10%") << QStringLiteral("2 - 10%") << 1 << 10;
        QTest::newRow("10/110") << QStringLiteral("4 - 10/110") << 1 << 10;
        QTest::newRow("0%") << QStringLiteral("5 - 0%") << 0 << 1;
        QTest::newRow("not taxed") << QStringLiteral("6 - Не облагается") << 0 << 1;
        QTest::newRow("20%") << QStringLiteral("7 - 20%(18%)") << 2 << 10;
        QTest::newRow("20/120") << QStringLiteral("8 - 20/120(18/118)") << 2 << 10;
        QTest::newRow("blanks around") << QStringLiteral("  7 ") << 2 << 10;
        QTest::newRow("typed 20 reads as code 2") << QStringLiteral("20") << 1 << 10;
        QTest::newRow("by department") << QStringLiteral("0 - По отделу") << -1 << 0;
        QTest::newRow("unknown code") << QStringLiteral("9") << -1 << 0;
        QTest::newRow("empty") << QString() << -1 << 0;
        QTest::newRow("blank") << QStringLiteral("   ") << -1 << 0;
    }
    void vatCode()
    {
        QFETCH(QString, cell);
        QFETCH(int, numerator);
        QFETCH(int, denominator);
        const std::optional<VatRate> rate = vatRateOf(cell);
        QCOMPARE(rate.has_value(), numerator >= 0);
        if (rate) {
            QCOMPARE(rate->numerator, numerator);
            QCOMPARE(rate->denominator, denominator);
        }
    }

    void amounts_data()
    {
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("quantity");
        QTest::addColumn<QString>("vatCell");
        QTest::addColumn<QStringList>("expected"); // sum, VAT, total; empty: left alone
        QTest::newRow("10%") << "10,55"
                             << "3"
                             << "2 - 10%" << QStringList{"31,65", "3,165", "34,815"};
        QTest::newRow("20% of a kopeck sum") << "0,05"
                                             << "1"
                                             << "7" << QStringList{"0,05", "0,01", "0,06"};
        QTest::newRow("no VAT") << "1,5"
                                << "2"
                                << "6" << QStringList{"3", "0", "3"};
        QTest::newRow("0,125 gives 0,12") << "0,125"
                                          << "1"
                                          << "6" << QStringList{"0,12", "0", "0,12"};
        QTest::newRow("just under half a kopeck in floating point") << "1,005"
                                                                    << "1"
                                                                    << "6" << QStringList{"1", "0", "1"};
        QTest::newRow("a return's negative quantity") << "10"
                                                      << "-1,5"
                                                      << "8" << QStringList{"-15", "-3", "-18"};
        QTest::newRow("no rate: left alone") << "5"
                                             << "1"
                                             << "0 - По отделу" << QStringList{};
    }
    void amounts()
    {
        QFETCH(QString, price);
        QFETCH(QString, quantity);
        QFETCH(QString, vatCell);
        QFETCH(QStringList, expected);
        const std::optional<RowAmounts> a = rowAmounts(money(price), money(quantity), vatCell);
        QCOMPARE(a.has_value(), !expected.isEmpty());
        if (a)
            QCOMPARE((QStringList{text(a->sum), text(a->vat), text(a->total)}), expected);
    }

    void outOfRangeIsAConversionError()
    {
        const Money huge = Money::fromRaw(std::numeric_limits<qint64>::max());
        QVERIFY_THROWS_EXCEPTION(ConvertError, rowAmounts(huge, huge, u"2"));
        // With no rate nothing is computed, so nothing fails.
        QVERIFY(!rowAmounts(huge, huge, u"0").has_value());
    }
};

QTEST_GUILESS_MAIN(TestRowAmounts)
#include "tst_rowamounts.moc"
