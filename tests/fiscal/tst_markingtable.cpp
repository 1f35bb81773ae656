// The marking codes a driver object holds under FFD 1.2: the forms of a scanned code, the check's
// answer, and the table of accepted codes that positions take their code from.
#include "core/clock.h"
#include "fiscal/libfptrconstants.h"
#include "fiscal/markingtable.h"

#include <QtTest>

using namespace zarvel::fiscal;

Q_DECLARE_METATYPE(zarvel::fiscal::CodeForm)

namespace {

const QString kGs = QString(QChar(0x1d));
const QDateTime kNow(QDate(2026, 12, 15), QTime(9, 0));

} // namespace

class TestMarkingTable : public QObject {
    Q_OBJECT

private slots:
    void forms_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<CodeForm>("form");
        const QString gtin = QStringLiteral("0104601234567893");
        QTest::newRow("GS1 with key and check")
            << QString(gtin + "21ABC123" + kGs + "91EE06" + kGs + "92abcd") << CodeForm::Gs1Signed;
        QTest::newRow("GS1 with AI 93") << QString(gtin + "21ABC123" + kGs + "93dGVz") << CodeForm::Gs1Signed;
        QTest::newRow("leading separator")
            << QString(kGs + gtin + "21ABC123" + kGs + "93dGVz") << CodeForm::Gs1Signed;
        QTest::newRow("separator twice")
            << QString(gtin + "21ABC123" + kGs + kGs + "93dGVz" + kGs) << CodeForm::Gs1Signed;
        QTest::newRow("key without check") << QString(gtin + "21ABC123" + kGs + "91EE06") << CodeForm::Gs1;
        QTest::newRow("GS1 without verification") << QString(gtin + "21ABC123") << CodeForm::Gs1;
        QTest::newRow("short form") << QStringLiteral("04601234567893ABCDEFG") << CodeForm::Short;
        QTest::newRow("empty serial") << QString(gtin + "21" + kGs + "93dGVz") << CodeForm::Invalid;
        QTest::newRow("serial over 20") << QString(gtin + "21" + QString(21, u'A')) << CodeForm::Invalid;
        QTest::newRow("group too short") << QString(gtin + "21ABC123" + kGs + "93") << CodeForm::Invalid;
        QTest::newRow("not printable") << QString(gtin + "21AB C123") << CodeForm::Invalid;
        QTest::newRow("letters in GTIN")
            << QString(QStringLiteral("01046012345678X321ABC123") + kGs + "93dGVz") << CodeForm::Invalid;
        QTest::newRow("short form too short") << QStringLiteral("04601234567893ABCDEF") << CodeForm::Invalid;
        QTest::newRow("short form too long")
            << QString(QStringLiteral("04601234567893") + QString(28, u'A')) << CodeForm::Invalid;
        QTest::newRow("empty") << QString() << CodeForm::Invalid;
    }
    void forms()
    {
        QFETCH(QString, code);
        QFETCH(CodeForm, form);
        QCOMPARE(codeForm(code), form);
    }

    void checkAnswers_data()
    {
        QTest::addColumn<CodeForm>("form");
        QTest::addColumn<QString>("faults");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("offlineError");
        QTest::addColumn<int>("onlineError");
        QTest::newRow("all passed") << CodeForm::Gs1Signed << QString() << kMarkingAllPassed
                                    << int(MARKING_OFFLINE_CHECKED) << 0;
        QTest::newRow("no keys") << CodeForm::Gs1 << QString()
                                 << (kMarkingStatusReceived | kMarkingStatusPositive)
                                 << int(MARKING_OFFLINE_NO_KEYS) << 0;
        QTest::newRow("short form") << CodeForm::Short << QString()
                                    << (kMarkingStatusReceived | kMarkingStatusPositive)
                                    << int(MARKING_OFFLINE_NO_GS1) << 0;
        QTest::newRow("rejected") << CodeForm::Gs1Signed
                                  << QStringLiteral("marking-reject 0104601234567893\n")
                                  << (kMarkingCheckedByFn | kMarkingFnPositive | kMarkingStatusReceived)
                                  << int(MARKING_OFFLINE_CHECKED) << 0;
        QTest::newRow("marking system offline")
            << CodeForm::Gs1Signed << QStringLiteral("marking-offline\n")
            << (kMarkingCheckedByFn | kMarkingFnPositive) << int(MARKING_OFFLINE_CHECKED)
            << int(libfptr::ERROR_MARKING_SERVER_CONNECTION);
    }
    void checkAnswers()
    {
        QFETCH(CodeForm, form);
        QFETCH(QString, faults);
        QFETCH(int, result);
        QFETCH(int, offlineError);
        QFETCH(int, onlineError);
        QString error;
        const std::optional<EmulatorFaults> f = EmulatorFaults::parse(faults.toUtf8(), &error);
        QVERIFY2(f, qPrintable(error));
        const MarkingCheck check = MarkingCheck::of(QStringLiteral("0104601234567893215ABC"),
                                                    LIBFPTR_MES_PIECE_SOLD, form, *f, kNow);
        QCOMPARE(check.result, result);
        QCOMPARE(check.offlineError, offlineError);
        QCOMPARE(check.onlineError, onlineError);
        QCOMPARE(check.readyAt, kNow);
    }

    void slowAnswer()
    {
        QString error;
        const std::optional<EmulatorFaults> f = EmulatorFaults::parse("marking-slow 5\n", &error);
        QVERIFY2(f, qPrintable(error));
        MarkingTable table;
        table.begin(MarkingCheck::of(QStringLiteral("04601234567893ABCDEFG"), LIBFPTR_MES_PIECE_SOLD,
                                     CodeForm::Short, *f, kNow));
        QVERIFY(!table.answered(kNow.addSecs(4)));
        QVERIFY(!table.allAnswered(kNow.addSecs(4)));
        QVERIFY(table.answered(kNow.addSecs(5)));
        QVERIFY(table.allAnswered(kNow.addSecs(5)));
    }

    void acceptedCodesSellOnceByCodeAndStatus()
    {
        MarkingTable table;
        QVERIFY(table.allAnswered(kNow)); // no check at all
        const QString code = QStringLiteral("04601234567893ABCDEFG");
        table.begin(MarkingCheck::of(code, LIBFPTR_MES_PIECE_SOLD, CodeForm::Short, EmulatorFaults(), kNow));
        table.accept();
        QVERIFY(!table.check());
        QCOMPARE(table.find(code, LIBFPTR_MES_PIECE_RETURN), -1); // another planned status
        const qsizetype at = table.find(code, LIBFPTR_MES_PIECE_SOLD);
        QCOMPARE(at, 0);
        table.sold(at);
        QCOMPARE(table.find(code, LIBFPTR_MES_PIECE_SOLD), -1);
    }

    void tableFillsUp()
    {
        MarkingTable table;
        for (int i = 0; i < MarkingTable::kCapacity; ++i) {
            QVERIFY(!table.full());
            table.begin(MarkingCheck::of(QStringLiteral("04601234567893CODE%1").arg(i, 7, 10, QChar(u'0')),
                                         LIBFPTR_MES_PIECE_SOLD, CodeForm::Short, EmulatorFaults(), kNow));
            table.accept();
        }
        QVERIFY(table.full());
        table.clear();
        QVERIFY(!table.full());
    }
};

QTEST_GUILESS_MAIN(TestMarkingTable)
#include "tst_markingtable.moc"
