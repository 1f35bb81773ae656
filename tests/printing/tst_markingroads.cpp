// Marked goods at a register working by FFD 1.2 on the ways a sale does not go straight: a check
// left in the register by a program that stopped, a failure after codes were accepted and the
// retry, the sale's deadline over slow checks, and a register that does not tell its FFD version.
// Each case is judged by the register's own journal and state. On the emulator and, with
// ZARVEL_TEST_BACKEND=atol, through the stand-in of the vendor's library.
#include "fiscal/libfptrconstants.h"
#include "markedprint.h"

using namespace zarvel;
using namespace zarvel::printing;
using namespace zarvel::printing::test;
using namespace zarvel::printing::test::marked;
using fiscal::DocumentKind;

namespace {

// The codes sold by the journal's closed receipts, in order (a cancelled receipt sold nothing).
QStringList soldCodes(const PrintingFixture &f)
{
    QStringList codes;
    for (const fiscal::EmulatedDocument &d : f.documents(DocumentKind::Receipt)) {
        if (!d.closed || d.cancelled)
            continue;
        for (const fiscal::EmulatedPosition &p : d.positions) {
            if (p.markingCode)
                codes.append(*p.markingCode);
        }
    }
    return codes;
}

// Starts the check of `code` on a driver object of its own and, with `accept`, accepts it first
// and starts a second check; the object is then dropped without a word, as when the program dies.
void dieMidCheck(PrintingFixture &f, const QString &code, const QString &second)
{
    std::unique_ptr<fiscal::FiscalDriver> d = zarvel::test::makeTestDriver(f.dir(), f.clock);
    QCOMPARE(d->open(), 0);
    auto begin = [&](const QString &c) {
        d->setParam(Libfptr::LIBFPTR_PARAM_MARKING_CODE_TYPE, Libfptr::LIBFPTR_MCT12_AUTO);
        d->setParam(Libfptr::LIBFPTR_PARAM_MARKING_CODE, c);
        d->setParam(Libfptr::LIBFPTR_PARAM_MARKING_CODE_STATUS, fiscal::LIBFPTR_MES_PIECE_SOLD);
        d->setParam(Libfptr::LIBFPTR_PARAM_MARKING_PROCESSING_MODE, 0);
        d->setParam(Libfptr::LIBFPTR_PARAM_QUANTITY, amount("1"));
        d->setParam(Libfptr::LIBFPTR_PARAM_MEASUREMENT_UNIT, fiscal::LIBFPTR_IU_PIECE);
        return d->beginMarkingCodeValidation();
    };
    QCOMPARE(begin(code), 0);
    QCOMPARE(d->getMarkingCodeValidationStatus(), 0);
    QCOMPARE(d->acceptMarkingCode(), 0);
    QCOMPARE(begin(second), 0);
    d.reset(); // no cancel, no close: the program is gone
}

} // namespace

class TestMarkingRoads : public QObject {
    Q_OBJECT

private slots:
    // The program died in the middle of the checks: the register kept the check running and the
    // code accepted before it. Another program (or driver object) beginning a check is refused
    // with 401; the next print resets both first and sells each code once.
    void crashMidCheckThenRestart()
    {
        PrintingFixture f;
        dieMidCheck(f, kGood, kOther);
        QVERIFY(f.state().marking.check());
        QCOMPARE(f.state().marking.accepted().size(), 1);
        {
            std::unique_ptr<fiscal::FiscalDriver> d = zarvel::test::makeTestDriver(f.dir(), f.clock);
            QCOMPARE(d->open(), 0);
            d->setParam(Libfptr::LIBFPTR_PARAM_MARKING_CODE_TYPE, Libfptr::LIBFPTR_MCT12_AUTO);
            d->setParam(Libfptr::LIBFPTR_PARAM_MARKING_CODE, kThird);
            d->setParam(Libfptr::LIBFPTR_PARAM_MARKING_CODE_STATUS, fiscal::LIBFPTR_MES_PIECE_SOLD);
            d->setParam(Libfptr::LIBFPTR_PARAM_QUANTITY, amount("1"));
            d->setParam(Libfptr::LIBFPTR_PARAM_MEASUREMENT_UNIT, fiscal::LIBFPTR_IU_PIECE);
            QCOMPARE(d->beginMarkingCodeValidation(), -401);
            d->close();
        }
        f.add(QStringLiteral("Молоко"), QStringLiteral("1"), QStringLiteral("80"), 1, kNdsNone, kGood);
        f.add(QStringLiteral("Кефир"), QStringLiteral("1"), QStringLiteral("70"), 1, kNdsNone, kOther);
        MarkedPrint p(f);
        f.autoMode = true;
        const PrintResult r = p.print();
        QVERIFY2(r.printed(), qPrintable(r.reason));
        // The reset came first: a cancel and a clear before the first check.
        const qsizetype cancel = f.printCalls.indexOf(QStringLiteral("cancelMarkingCodeValidation"));
        const qsizetype clear = f.printCalls.indexOf(QStringLiteral("clearMarkingCodeValidationResult"));
        const qsizetype begin = f.printCalls.indexOf(QStringLiteral("beginMarkingCodeValidation"));
        QVERIFY(cancel >= 0 && cancel < clear && clear < begin);
        QCOMPARE(soldCodes(f), (QStringList{kGood, kOther}));
        QVERIFY(f.state().marking.empty());
    }

    // Two codes accepted, then the receipt cannot go on; every such road leaves the register's
    // table empty (or, with the link gone, the next print's reset empties it), and the retry
    // sells both codes once.
    void laterFailureAfterTwoAcceptedCodes_data()
    {
        QTest::addColumn<QByteArray>("faults"); // during the first print
        QTest::addColumn<bool>("refuseIntent"); // the caller cannot record the receipt
        QTest::addColumn<bool>("releasedAtOnce");
        QTest::newRow("receipt refused at opening") << QByteArray("cover-open\n") << false << true;
        QTest::newRow("intent not recorded") << QByteArray() << true << true;
        QTest::newRow("receipt refused at closing") << QByteArray("fail-close\n") << false << true;
        QTest::newRow("receipt not opened, link lost") << QByteArray("no-link-at openReceipt\n") << false << false;
    }
    void laterFailureAfterTwoAcceptedCodes()
    {
        QFETCH(QByteArray, faults);
        QFETCH(bool, refuseIntent);
        QFETCH(bool, releasedAtOnce);
        PrintingFixture f;
        f.add(QStringLiteral("Молоко"), QStringLiteral("1"), QStringLiteral("80"), 1, kNdsNone, kGood);
        f.add(QStringLiteral("Кефир"), QStringLiteral("1"), QStringLiteral("70"), 1, kNdsNone, kOther);
        f.setFaults(faults);
        MarkedPrint p(f);
        p.refuseIntent = refuseIntent;
        f.autoMode = true;
        const PrintResult first = p.print();
        QVERIFY2(!first.printed(), qPrintable(first.reason));
        QCOMPARE(f.printCalls.count(QStringLiteral("acceptMarkingCode")), 2);
        QVERIFY(soldCodes(f).isEmpty());
        if (releasedAtOnce)
            QVERIFY(f.state().marking.empty());

        f.clearFaults();
        p.refuseIntent = false;
        const PrintResult retry = p.print();
        QVERIFY2(retry.printed(), qPrintable(retry.reason));
        QCOMPARE(soldCodes(f), (QStringList{kGood, kOther}));
        QVERIFY(f.state().marking.empty());
        QVERIFY(!f.state().openDocument);
    }

    // Three codes whose checks take 2 s each, and 3 s left of the sale's time: the checks give
    // up at the deadline (not at the per-code limit), nothing fiscal is made, the codes are
    // released, and the queue is told to wait for the marking system (421).
    void deadlineBoundsSlowChecks()
    {
        PrintingFixture f;
        f.setFaults("marking-slow 2\n");
        f.add(QStringLiteral("Молоко"), QStringLiteral("1"), QStringLiteral("80"), 1, kNdsNone, kGood);
        f.add(QStringLiteral("Кефир"), QStringLiteral("1"), QStringLiteral("70"), 1, kNdsNone, kOther);
        f.add(QStringLiteral("Сметана"), QStringLiteral("1"), QStringLiteral("90"), 1, kNdsNone, kThird);
        MarkedPrint p(f);
        p.saleLimitMs = 3000;
        f.autoMode = true;
        const PrintResult r = p.print();
        QCOMPARE(r.status, PrintStatus::NotPrinted);
        QCOMPARE(r.errorCode, 421);
        QVERIFY2(r.reason.contains(QStringLiteral("время ожидания печати истекло")), qPrintable(r.reason));
        QVERIFY2(p.waitedMs <= 3000, qPrintable(QString::number(p.waitedMs)));
        QCOMPARE(f.printCalls.count(QStringLiteral("acceptMarkingCode")), 1);
        QVERIFY(!f.printCalls.contains(QStringLiteral("openReceipt")));
        QVERIFY(f.documents(DocumentKind::Receipt).isEmpty());
        QVERIFY(f.state().marking.empty());
        // With time enough the same receipt prints.
        f.clearFaults();
        p.saleLimitMs = 60000;
        QVERIFY(p.print().printed());
        QCOMPARE(soldCodes(f), (QStringList{kGood, kOther, kThird}));
    }

    // The register does not tell its FFD version: nothing is sent (no tag 1162 that an FFD 1.2
    // register would refuse for good) and the sale waits; once it tells, the code is checked and
    // sold. Both marking modes.
    void failedFfdQueryWaits()
    {
        for (const bool modeA : {false, true}) {
            PrintingFixture f;
            f.form.setChbx_mark(modeA);
            f.setFaults("ffd-unknown\n");
            f.add(QStringLiteral("Молоко"), QStringLiteral("1"), QStringLiteral("80"), 1, kNdsNone, kGood);
            MarkedPrint p(f);
            f.autoMode = true;
            const PrintResult r = p.print();
            QCOMPARE(r.status, PrintStatus::NotPrinted);
            QVERIFY(r.unavailable);
            QVERIFY2(r.reason.contains(QStringLiteral("версию ФФД")), qPrintable(r.reason));
            QVERIFY(!f.printCalls.contains(QStringLiteral("parseMarkingCode")));
            QVERIFY(!f.printCalls.contains(QStringLiteral("openReceipt")));
            QVERIFY(f.callsStartingWith(QStringLiteral("setParam(1162")).isEmpty());
            QVERIFY(f.documents(DocumentKind::Receipt).isEmpty());
            f.clearFaults();
            QVERIFY(p.print().printed());
            const fiscal::EmulatedPosition sold = lastReceipt(f).positions.first();
            QCOMPARE(sold.markingCode.value_or(QString()), kGood);
            QVERIFY(!sold.tag1162);
        }
    }

    // The register holds the position to what it answered: a result other than its own, or a
    // part of a package of a weighed good, is refused.
    void registerChecksThePosition()
    {
        PrintingFixture f;
        std::unique_ptr<fiscal::FiscalDriver> d = zarvel::test::makeTestDriver(f.dir(), f.clock);
        QCOMPARE(d->open(), 0);
        d->setParam(Libfptr::LIBFPTR_PARAM_MARKING_CODE_TYPE, Libfptr::LIBFPTR_MCT12_AUTO);
        d->setParam(Libfptr::LIBFPTR_PARAM_MARKING_CODE, kNoKeys);
        d->setParam(Libfptr::LIBFPTR_PARAM_MARKING_CODE_STATUS, fiscal::LIBFPTR_MES_PIECE_SOLD);
        d->setParam(Libfptr::LIBFPTR_PARAM_QUANTITY, amount("1"));
        d->setParam(Libfptr::LIBFPTR_PARAM_MEASUREMENT_UNIT, fiscal::LIBFPTR_IU_PIECE);
        QCOMPARE(d->beginMarkingCodeValidation(), 0);
        QCOMPARE(d->getMarkingCodeValidationStatus(), 0);
        // The storage could not check it; the marking system confirmed its status.
        QCOMPARE(d->getParamInt(Libfptr::LIBFPTR_PARAM_MARKING_CODE_ONLINE_VALIDATION_RESULT), 12);
        QCOMPARE(d->getParamInt(Libfptr::LIBFPTR_PARAM_MARKING_CODE_OFFLINE_VALIDATION_ERROR),
                 int(fiscal::MARKING_OFFLINE_NO_KEYS));
        QCOMPARE(d->acceptMarkingCode(), 0);
        d->setParam(Libfptr::LIBFPTR_PARAM_RECEIPT_TYPE, Libfptr::LIBFPTR_RT_SELL);
        QCOMPARE(d->openReceipt(), 0);
        auto position = [&](int result) {
            d->setParam(Libfptr::LIBFPTR_PARAM_COMMODITY_NAME, QStringLiteral("Молоко"));
            d->setParam(Libfptr::LIBFPTR_PARAM_QUANTITY, amount("1"));
            d->setParam(Libfptr::LIBFPTR_PARAM_PRICE, amount("80"));
            d->setParam(Libfptr::LIBFPTR_PARAM_MARKING_CODE, kNoKeys);
            d->setParam(Libfptr::LIBFPTR_PARAM_MARKING_CODE_STATUS, fiscal::LIBFPTR_MES_PIECE_SOLD);
            d->setParam(Libfptr::LIBFPTR_PARAM_MARKING_PROCESSING_MODE, 0);
            d->setParam(Libfptr::LIBFPTR_PARAM_MARKING_CODE_ONLINE_VALIDATION_RESULT, result);
            d->setParam(Libfptr::LIBFPTR_PARAM_MEASUREMENT_UNIT, fiscal::LIBFPTR_IU_PIECE);
            return d->registration();
        };
        QCOMPARE(position(15), -13); // claims a check the storage never made
        QVERIFY2(d->errorDescription().contains(QStringLiteral("не совпадает")), qPrintable(d->errorDescription()));
        QCOMPARE(position(12), 0);
        QCOMPARE(d->cancelReceipt(), 0);
        d->close();
    }
};

QTEST_GUILESS_MAIN(TestMarkingRoads)
#include "tst_markingroads.moc"
