// The meaning of the workstation's records: texts of values, the returned quantity, the work-grid
// row, the payment rule and the ware names.
#include "cashdb/rmkrecords.h"
#include "core/error.h"

#include "rmkfixture.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace zarvel;
using namespace zarvel::cashdb;

class TestRmkRecords : public QObject {
    Q_OBJECT
private slots:
    void myCase_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QChar>("separator");
        QTest::addColumn<QString>("result");
        const QChar c(u','), d(u'.');
        QTest::newRow("-3") << "-3" << c << "3";
        QTest::newRow("-0,5") << "-0,5" << c << "0,5";
        QTest::newRow("-0.5 with '.'") << "-0.5" << d << "0.5";
        QTest::newRow("-17") << "-17" << c << "17";
        QTest::newRow("-18") << "-18" << c << "18";
        QTest::newRow("large") << "-1234567,125" << c << "1234567,125";
        QTest::newRow("very large") << "-1E+20" << c << "100000000000000000000";
        QTest::newRow("five decimals rounded") << "-0,33335" << c << "0,3334";
        QTest::newRow("exponent") << "-1E-5" << c << "0";
        QTest::newRow("positive stays") << "5" << c << "5";
        QTest::newRow("zero") << "0" << c << "0";
        QTest::newRow("wrong separator") << "-0.5" << c << "0";
        QTest::newRow("not a number") << "abc" << c << "0";
        QTest::newRow("empty") << "" << c << "0";
    }
    void myCase()
    {
        QFETCH(QString, text);
        QFETCH(QChar, separator);
        QFETCH(QString, result);
        QCOMPARE(MyCase(text, separator), result);
    }

    void numberText_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("comma");
        QTest::newRow("whole") << 2.0 << "2";
        QTest::newRow("fraction") << 12.5 << "12,5";
        QTest::newRow("negative") << -0.875 << "-0,875";
        QTest::newRow("negative zero") << -0.0 << "0";
        QTest::newRow("15 digits") << 0.1 + 0.2 << "0,3";
        QTest::newRow("99,99") << 99.99 << "99,99";
    }
    void numberText()
    {
        QFETCH(double, value);
        QFETCH(QString, comma);
        QCOMPARE(cashdb::numberText(value, u','), comma);
        QString dot = comma;
        dot.replace(u',', u'.');
        QCOMPARE(cashdb::numberText(value, u'.'), dot);
        QCOMPARE(readNumberText(comma, u',').value_or(-1e300),
                 value == 0 ? 0.0 : readNumberText(dot, u'.').value());
    }

    void paymentRuleAndNumbers()
    {
        QVERIFY(infoSetsPaymentKind(QStringLiteral("0")));
        QVERIFY(infoSetsPaymentKind(QStringLiteral("2")));
        QVERIFY(infoSetsPaymentKind(QStringLiteral("10")));
        QVERIFY(infoSetsPaymentKind(QStringLiteral("-5")));
        QVERIFY(!infoSetsPaymentKind(QStringLiteral("9")));
        QVERIFY(!infoSetsPaymentKind(QStringLiteral("95")));
        QCOMPARE(parseWholeNumber(QStringLiteral(" 42 ")), std::optional<qint64>(42));
        QCOMPARE(parseWholeNumber(QStringLiteral("-1")), std::optional<qint64>(-1));
        QCOMPARE(parseWholeNumber(QStringLiteral("5 or 1=1")), std::nullopt);
        QCOMPARE(parseWholeNumber(QStringLiteral("1,5")), std::nullopt);
        QCOMPARE(parseWholeNumber(QString()), std::nullopt);
    }

    // A record read back from a table written in the workstation's layout, negatives included.
    void recordAndWorkGridRow()
    {
        QTemporaryDir dir;
        rmkfixture::Tranz t = rmkfixture::ware(77, 1234, 50.25, -3, 2, 1);
        t.summWD = -150.75;
        QVERIFY(rmkfixture::writeTranz(dir.path(), {rmkfixture::opening(77), t}));
        ParadoxTable table;
        table.setTableName(tranzTablePath(dir.path()));
        table.open();
        table.setRecNo(2);
        const TranzRecord r = readTranzRecord(table);
        QCOMPARE(r.recNo, 2);
        QCOMPARE(r.tranzType, 11);
        QCOMPARE(r.chequeNumber, 77);
        QCOMPARE(r.wareCode, 1234);
        QCOMPARE(r.quantity, -3.0);
        QCOMPARE(r.docKindCode, 2);
        QCOMPARE(r.tranzDate, QDate(2024, 3, 1));
        QCOMPARE(sg2Row(r, u','), QStringList({"11", "2", "1234", "50,25", "-3", "-150,75", "1", "time1",
                                               "77", "", "50,25", "-150,75"}));
        QCOMPARE(MyCase(sg2Row(r, u',').at(Sg2Quantity), u','), QStringLiteral("3"));
    }

    void wareNames_data()
    {
        QTest::addColumn<int>("wares");
        QTest::newRow("looked up one by one") << 5;
        QTest::newRow("read in one pass after many codes") << 60;
    }
    void wareNames()
    {
        QFETCH(int, wares);
        QTemporaryDir dir;
        QList<rmkfixture::Ware> list;
        for (int i = 1; i <= wares; ++i)
            list << rmkfixture::Ware{i * 10, QStringLiteral("Товар %1  ").arg(i)};
        list << rmkfixture::Ware{20, QStringLiteral("second ware with code 20")};
        QVERIFY(rmkfixture::writeWares(dir.path(), list));

        WareNames names(dir.path());
        for (int round = 0; round < 2; ++round) {
            for (int i = 1; i <= wares; ++i) {
                QCOMPARE(names.storedName(i * 10), QStringLiteral("Товар %1  ").arg(i));
                QCOMPARE(names.name(i * 10), QStringLiteral("Товар %1").arg(i));
            }
            QCOMPARE(names.name(5), QString());
            QCOMPARE(names.name(20), QStringLiteral("Товар 2"));
        }
        // Every code read from the table once at most, the one-pass read counting as one.
        QVERIFY(names.tableReads() <= 34);
        QCOMPARE(GetNameWare(dir.path(), QStringLiteral("30")), QStringLiteral("Товар 3"));
        QCOMPARE(GetNameWare(dir.path(), QStringLiteral(" 999 ")), QString());
    }

    void wareNameErrors()
    {
        QTemporaryDir dir;
        QVERIFY(rmkfixture::writeWares(dir.path(), {{1, QStringLiteral("a")}}));
        for (const QString &code : {QStringLiteral("1 or Code=2"), QStringLiteral("x"), QString()}) {
            QVERIFY_THROWS_EXCEPTION(Error, GetNameWare(dir.path(), code));
        }
        QVERIFY_THROWS_EXCEPTION(Error,
                                 GetNameWare(dir.filePath(QStringLiteral("missing")), QStringLiteral("1")));
        WareNames names(dir.filePath(QStringLiteral("missing")));
        QVERIFY_THROWS_EXCEPTION(Error, names.name(1));
    }
};

QTEST_GUILESS_MAIN(TestRmkRecords)
#include "tst_rmkrecords.moc"
