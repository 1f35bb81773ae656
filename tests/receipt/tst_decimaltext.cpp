// Numbers in texts from outside the window (decimaltext.h): "," or "." as the decimal separator
// whatever the system's, no thousands separators, rewritten in the system's separator.
#include "receipt/decimaltext.h"

#include <QtTest>

using namespace zarvel::receipt;

class TestDecimalText : public QObject {
    Q_OBJECT
private slots:
    void readsEitherSeparator_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("value"); // with '.'; empty: no number
        QTest::addColumn<QString>("withComma");
        QTest::addColumn<QString>("withDot");
        QTest::newRow("comma") << "45,50" << "45.5" << "45,50" << "45.50";
        QTest::newRow("dot") << "45.50" << "45.5" << "45,50" << "45.50";
        QTest::newRow("whole") << "3" << "3" << "3" << "3";
        QTest::newRow("sign and blanks kept") << " -1.5 " << "-1.5" << " -1,5 " << " -1.5 ";
        QTest::newRow("leading separator") << ",5" << "0.5" << ",5" << ".5";
        QTest::newRow("fifth decimal rounds") << "0,33335" << "0.3334" << "0,33335" << "0.33335";
        QTest::newRow("thousands and decimals") << "1.234,50" << "" << "1.234,50" << "1.234,50";
        QTest::newRow("two separators alike") << "1,234,5" << "" << "1,234,5" << "1,234,5";
        QTest::newRow("separator at the end") << "5," << "" << "5," << "5,";
        QTest::newRow("exponent") << "1E3" << "" << "1E3" << "1E3";
        QTest::newRow("blank inside") << "45 50" << "" << "45 50" << "45 50";
        QTest::newRow("a unit after it") << "2 шт" << "" << "2 шт" << "2 шт";
        QTest::newRow("Arabic-Indic digits") << QString::fromUtf8("\u0664\u0665") << "" << QString::fromUtf8("\u0664\u0665")
                                              << QString::fromUtf8("\u0664\u0665");
        QTest::newRow("empty") << "" << "" << "" << "";
        QTest::newRow("sign alone") << "-" << "" << "-" << "-";
        QTest::newRow("out of range") << "99999999999999999999" << "" << "99999999999999999999"
                                      << "99999999999999999999";
    }
    void readsEitherSeparator()
    {
        QFETCH(QString, text);
        QFETCH(QString, value);
        QFETCH(QString, withComma);
        QFETCH(QString, withDot);
        const std::optional<Money> m = decimalTextValue(text);
        QCOMPARE(m.has_value(), !value.isEmpty());
        if (m)
            QCOMPARE(m->toString(QLatin1Char('.')), value);
        QCOMPARE(inSeparator(text, QLatin1Char(',')), withComma);
        QCOMPARE(inSeparator(text, QLatin1Char('.')), withDot);
    }
};

QTEST_GUILESS_MAIN(TestDecimalText)
#include "tst_decimaltext.moc"
