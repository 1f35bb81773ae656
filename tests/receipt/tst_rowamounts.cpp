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
    // The code is the first character of the trimmed cell, but for the codes 9 to 14 of the rates
    // of 2025 and 2026, read as the whole leading number.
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
        QTest::newRow("5%") << QStringLiteral("9 - 5%") << 5 << 100;
        QTest::newRow("7%") << QStringLiteral("10 - 7%") << 7 << 100;
        QTest::newRow("5/105") << QStringLiteral("11 - 5/105") << 5 << 100;
        QTest::newRow("7/107") << QStringLiteral("12 - 7/107") << 7 << 100;
        QTest::newRow("22%") << QStringLiteral("13 - 22%") << 22 << 100;
        QTest::newRow("22/122") << QStringLiteral("14 - 22/122") << 22 << 100;
        QTest::newRow("code 9 typed alone") << QStringLiteral("9") << 5 << 100;
        QTest::newRow("code 1 is no rate") << QStringLiteral("1 - 18%") << -1 << 0;
        QTest::newRow("unknown code 3") << QStringLiteral("3") << -1 << 0;
        QTest::newRow("15 is no code, nor is 1") << QStringLiteral("15 - 15%") << -1 << 0;
        QTest::newRow("95 is no code, nor is 9") << QStringLiteral("95") << -1 << 0;
        QTest::newRow("a letter first") << QStringLiteral("НДС 20%") << -1 << 0;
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
        // Exact decimal, halves away from zero: the register's own rounding of a position.
        QTest::newRow("0,125 gives 0,13") << "0,125"
                                          << "1"
                                          << "6" << QStringList{"0,13", "0", "0,13"};
        QTest::newRow("1,005 is exactly half a kopeck over 1") << "1,005"
                                                               << "1"
                                                               << "6" << QStringList{"1,01", "0", "1,01"};
        QTest::newRow("1,5 x 12345,67") << "12345,67"
                                        << "1,5"
                                        << "13 - 22%" << QStringList{"18518,51", "4074,0722", "22592,5822"};
        QTest::newRow("four decimals each") << "0,0001"
                                            << "0,0001"
                                            << "6" << QStringList{"0", "0", "0"};
        QTest::newRow("a negative half rounds away too") << "0,125"
                                                         << "-1"
                                                         << "6" << QStringList{"-0,13", "0", "-0,13"};
        QTest::newRow("5% of a kopeck sum keeps four decimals") << "0,33"
                                                                << "1"
                                                                << "9 - 5%" << QStringList{"0,33", "0,0165", "0,3465"};
        QTest::newRow("a product beyond 64 bits") << "900000000"
                                                  << "1000"
                                                  << "6" << QStringList{"900000000000", "0", "900000000000"};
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
