// The marking codes a driver object holds under FFD 1.2: the forms of a scanned code, the check's
// answer, and the table of accepted codes that positions take their code from.
#include "core/clock.h"
#include "fiscal/libfptrconstants.h"
#include "fiscal/jsonfieldreader.h"
#include "fiscal/markingtable.h"

#include <QJsonArray>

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
        QTest::newRow("GS1 with AI 93") << QString(gtin + "21ABC123" + kGs + "93dGVz") << CodeForm::Gs1Crypto;
        QTest::newRow("leading separator")
            << QString(kGs + gtin + "21ABC123" + kGs + "93dGVz") << CodeForm::Gs1Crypto;
        QTest::newRow("separator twice")
            << QString(gtin + "21ABC123" + kGs + kGs + "93dGVz" + kGs) << CodeForm::Gs1Crypto;
        QTest::newRow("tobacco block with price and AI 93")
            << QString(gtin + "21ABC1234" + kGs + "8005120000" + kGs + "93dGVz") << CodeForm::Gs1Crypto;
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
        QTest::newRow("AI 93") << CodeForm::Gs1Crypto << QString()
                               << (kMarkingStatusReceived | kMarkingStatusPositive)
                               << int(MARKING_OFFLINE_OTHER) << 0;
        // Neither the storage nor the marking system checked it: nothing at all.
        QTest::newRow("AI 93, marking system offline")
            << CodeForm::Gs1Crypto << QStringLiteral("marking-offline\n") << 0 << int(MARKING_OFFLINE_OTHER)
            << int(libfptr::ERROR_MARKING_SERVER_CONNECTION);
        QTest::newRow("short form, marking system offline")
            << CodeForm::Short << QStringLiteral("marking-offline\n") << 0 << int(MARKING_OFFLINE_NO_GS1)
            << int(libfptr::ERROR_MARKING_SERVER_CONNECTION);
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

    // The table of forms names the vendor's code type of each and whether the storage checks it:
    // only the GS1 code with its key and check.
    void storageChecksOnlySignedCodes()
    {
        for (const CodeFormInfo &info : codeForms()) {
            QCOMPARE(info.storageChecks, info.form == CodeForm::Gs1Signed);
            QVERIFY(QByteArray(info.vendorType).startsWith("LIBFPTR_MCT12_"));
        }
        QCOMPARE(codeFormInfo(CodeForm::Gs1Crypto).vendorType, "LIBFPTR_MCT12_4_NO_CHECK");
        QCOMPARE(codeFormInfo(CodeForm::Short).vendorType, "LIBFPTR_MCT12_SHORT");
    }

    // A part of a package as the register takes it.
    void fractions_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("half") << "1/2" << true;
        QTest::newRow("one of six") << "1/6" << true;
        QTest::newRow("whole") << "2/2" << false;
        QTest::newRow("more than whole") << "3/2" << false;
        QTest::newRow("zero") << "0/2" << false;
        QTest::newRow("no slash") << "12" << false;
        QTest::newRow("decimal") << "0.5" << false;
        QTest::newRow("blank inside") << "1 /2" << false;
        QTest::newRow("huge denominator") << "1/99999" << false;
        QTest::newRow("empty") << "" << false;
    }
    void fractions()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(validFraction(text), valid);
    }

    // The check and the accepted codes are part of the register's state file: what is written
    // reads back the same; a damaged entry is refused with its field's name.
    void tableSurvivesTheStateFile()
    {
        MarkingTable table;
        table.begin(MarkingCheck::of(QStringLiteral("04601234567893ABCDEFG"), LIBFPTR_MES_PIECE_SOLD,
                                     CodeForm::Short, EmulatorFaults(), kNow));
        table.accept();
        table.begin(MarkingCheck::of(QStringLiteral("0104601234567893215ABC"), LIBFPTR_MES_DRY_FOR_SALE,
                                     CodeForm::Gs1, EmulatorFaults(), kNow.addSecs(3)));
        const QJsonObject json = table.toJson();
        JsonFieldReader r;
        MarkingTable back;
        QVERIFY2(MarkingTable::fromJson(r, json, &back), qPrintable(r.error));
        QCOMPARE(back.toJson(), json);
        QCOMPARE(back.accepted().size(), 1);
        QCOMPARE(back.check()->readyAt, kNow.addSecs(3));
        QCOMPARE(back.check()->status, int(LIBFPTR_MES_DRY_FOR_SALE));

        QJsonObject broken = json;
        QJsonArray accepted = broken.value(QStringLiteral("accepted")).toArray();
        QJsonObject first = accepted.at(0).toObject();
        first.insert(QStringLiteral("status"), QStringLiteral("sold"));
        accepted[0] = first;
        broken.insert(QStringLiteral("accepted"), accepted);
        JsonFieldReader r2;
        QVERIFY(!MarkingTable::fromJson(r2, broken, &back));
        QVERIFY2(r2.error.contains(QStringLiteral("status")), qPrintable(r2.error));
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
