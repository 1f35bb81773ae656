#include "core/error.h"
#include "receipt/money.h"

#include <QtTest>

using zarvel::ConvertError;
using zarvel::receipt::Money;

// Texts are written with ',' as the separator; each case also runs with '.' (the ',' replaced).
static QString withSeparator(QString text, QChar sep)
{
    if (sep != QLatin1Char(','))
        text.replace(QLatin1Char(','), sep);
    return text;
}

class TestMoney : public QObject {
    Q_OBJECT
private slots:
    void parse_data()
    {
        QTest::addColumn<QChar>("sep");
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("raw");
        const struct {
            const char *name;
            const char *text;
            qint64 raw;
        } cases[] = {
            {"integer", "1", 10000},
            {"hundred", "100", 1000000},
            {"two decimals", "10,55", 105500},
            {"four decimals", "3,1655", 31655},
            {"blanks around", "  12,5  ", 125000},
            {"tab and blank around", "\t7 ", 70000},
            {"leading zeros", "007,50", 75000},
            {"negative", "-1,25", -12500},
            {"plus sign", "+2", 20000},
            {"zero", "0", 0},
            {"negative zero", "-0", 0},
            {"only fraction", ",5", 5000},
            {"trailing separator", "5,", 50000},
            {"fifth decimal rounds down", "0,00004", 0},
            {"fifth decimal rounds up", "0,00006", 1},
            {"halfway to even (down)", "0,00005", 0},
            {"halfway to even (up)", "0,00015", 2},
            {"halfway with more digits rounds up", "0,000051", 1},
            {"negative halfway to even", "-0,00025", -2},
            {"exponent", "1E3", 10000000},
            {"negative exponent", "125e-3", 1250},
            {"exponent with fraction", "1,5e2", 1500000},
            {"largest", "922337203685477,5807", std::numeric_limits<qint64>::max()},
            {"smallest", "-922337203685477,5808", std::numeric_limits<qint64>::min()},
            {"many fraction digits", "0,12345678901234567890123", 1235},
            {"0,005", "0,005", 50},
        };
        for (QChar sep : {QLatin1Char(','), QLatin1Char('.')}) {
            for (const auto &c : cases) {
                QTest::addRow("%s [%c]", c.name, char(sep.unicode()))
                    << sep << withSeparator(QString::fromUtf8(c.text), sep) << c.raw;
            }
        }
    }
    void parse()
    {
        QFETCH(QChar, sep);
        QFETCH(QString, text);
        QFETCH(qint64, raw);
        const std::optional<Money> m = Money::tryParse(text, sep);
        QVERIFY2(m.has_value(), qPrintable(text));
        QCOMPARE(m->raw(), raw);
        QCOMPARE(Money::parse(text, sep).raw(), raw);
    }

    void parseFails_data()
    {
        QTest::addColumn<QChar>("sep");
        QTest::addColumn<QString>("text");
        const struct {
            const char *name;
            const char *text;
        } cases[] = {
            {"empty", ""},
            {"blank", "   "},
            {"letters", "abc"},
            {"sign only", "-"},
            {"separator only", ","},
            {"two separators", "1,2,3"},
            {"thousands separator", "1 000"},
            {"trailing letters", "12x"},
            {"exponent without digits", "1e"},
            {"too large", "922337203685477,5808"},
            {"far too large", "1e30"},
            {"two signs", "+-1"},
        };
        for (QChar sep : {QLatin1Char(','), QLatin1Char('.')}) {
            for (const auto &c : cases) {
                QTest::addRow("%s [%c]", c.name, char(sep.unicode()))
                    << sep << withSeparator(QString::fromUtf8(c.text), sep);
            }
        }
        // The other separator is not a separator.
        QTest::newRow("dot under comma") << QChar(QLatin1Char(',')) << QStringLiteral("1.5");
        QTest::newRow("comma under dot") << QChar(QLatin1Char('.')) << QStringLiteral("1,5");
    }
    void parseFails()
    {
        QFETCH(QChar, sep);
        QFETCH(QString, text);
        QVERIFY(!Money::tryParse(text, sep).has_value());
        try {
            Money::parse(text, sep);
            QFAIL("no ConvertError");
        } catch (const ConvertError &e) {
            QCOMPARE(e.message(), QLatin1Char('"') + text + QStringLiteral("\" is an invalid float"));
        }
    }

    void toString_data()
    {
        QTest::addColumn<qint64>("raw");
        QTest::addColumn<QString>("comma");
        QTest::addColumn<QString>("dot");
        QTest::newRow("31,65") << qint64(316500) << "31,65"
                               << "31.65";
        QTest::newRow("100") << qint64(1000000) << "100"
                             << "100";
        QTest::newRow("0,005") << qint64(50) << "0,005"
                               << "0.005";
        QTest::newRow("zero") << qint64(0) << "0"
                              << "0";
        QTest::newRow("one ten-thousandth") << qint64(1) << "0,0001"
                                            << "0.0001";
        QTest::newRow("negative") << qint64(-12500) << "-1,25"
                                  << "-1.25";
        QTest::newRow("negative fraction") << qint64(-50) << "-0,005"
                                           << "-0.005";
        QTest::newRow("34,815") << qint64(348150) << "34,815"
                                << "34.815";
        QTest::newRow("max") << std::numeric_limits<qint64>::max() << "922337203685477,5807"
                             << "922337203685477.5807";
        QTest::newRow("min") << std::numeric_limits<qint64>::min() << "-922337203685477,5808"
                             << "-922337203685477.5808";
    }
    void toString()
    {
        QFETCH(qint64, raw);
        QFETCH(QString, comma);
        QFETCH(QString, dot);
        QCOMPARE(Money::fromRaw(raw).toString(QLatin1Char(',')), comma);
        QCOMPARE(Money::fromRaw(raw).toString(QLatin1Char('.')), dot);
        // Round trip.
        QCOMPARE(Money::parse(comma, QLatin1Char(',')).raw(), raw);
    }

    void fromDouble_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<qint64>("raw");
        QTest::newRow("3.165") << 3.165 << qint64(31650);
        QTest::newRow("34.815") << 34.815 << qint64(348150);
        QTest::newRow("halfway to even down") << 0.00005 << qint64(0);
        QTest::newRow("halfway to even up") << 0.00025 << qint64(2);
        QTest::newRow("negative") << -1.5 << qint64(-15000);
        QTest::newRow("0.005") << 0.005 << qint64(50);
    }
    void fromDouble()
    {
        QFETCH(double, value);
        QFETCH(qint64, raw);
        QCOMPARE(Money::fromDouble(value).raw(), raw);
    }

    void fromDoubleOutOfRange()
    {
        QVERIFY_THROWS_EXCEPTION(ConvertError, Money::fromDouble(1e300));
        QVERIFY_THROWS_EXCEPTION(ConvertError, Money::fromDouble(std::numeric_limits<double>::quiet_NaN()));
        QVERIFY_THROWS_EXCEPTION(ConvertError, Money::fromDouble(std::numeric_limits<double>::infinity()));
    }

    // A sum out of range is a conversion error, never a wrapped value.
    void sumOverflowIsAConversionError()
    {
        const Money big = Money::fromRaw(std::numeric_limits<qint64>::max() - 1);
        const Money low = Money::fromRaw(std::numeric_limits<qint64>::min() + 1);
        QCOMPARE((big + Money::fromRaw(1)).raw(), std::numeric_limits<qint64>::max());
        QVERIFY_THROWS_EXCEPTION(ConvertError, big + Money::fromRaw(2));
        QVERIFY_THROWS_EXCEPTION(ConvertError, low - Money::fromRaw(2));
        QVERIFY_THROWS_EXCEPTION(ConvertError, low + low);
        QVERIFY_THROWS_EXCEPTION(ConvertError, big - low);
        QVERIFY_THROWS_EXCEPTION(ConvertError, -(low - Money::fromRaw(1)));
        Money sum = big;
        QVERIFY_THROWS_EXCEPTION(ConvertError, sum += big);
        QCOMPARE(sum, big);
        QVERIFY_THROWS_EXCEPTION(ConvertError, sum -= low);
        QCOMPARE(sum, big);
    }

    void exactSums()
    {
        // 0.1 added ten thousand times is exactly 1000.
        Money sum;
        const Money tenth = Money::parse(u"0,1", QLatin1Char(','));
        for (int i = 0; i < 10000; ++i)
            sum += tenth;
        QCOMPARE(sum, Money::fromInt(1000));
        QCOMPARE(sum.toString(QLatin1Char(',')), QStringLiteral("1000"));
        QCOMPARE((Money::fromInt(3) - Money::fromRaw(5)).raw(), qint64(29995));
        QVERIFY(Money::fromRaw(1) < Money::fromRaw(2));
    }
};

QTEST_GUILESS_MAIN(TestMoney)
#include "tst_money.moc"
