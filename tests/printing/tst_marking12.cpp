// Marked goods at a register working by FFD 1.2: each code is checked by the register before the
// receipt is opened, the position carries the checked code instead of tag 1162. On the emulator
// and, with ZARVEL_TEST_BACKEND=atol, through the stand-in of the vendor's library.
#include "fiscal/libfptrconstants.h"
#include "fiscal/libfptrdriver.h"
#include "markedprint.h"

using namespace zarvel;
using namespace zarvel::printing;
using namespace zarvel::printing::test;
using fiscal::DocumentKind;
using fiscal::EmulatedDocument;
using fiscal::EmulatedPosition;
using receipt::ListId;

using namespace zarvel::printing::test::marked;

class TestMarking12 : public QObject {
    Q_OBJECT

private slots:
    // Every case on a register working by FFD 1.2: what the faults file says, the receipt, what
    // became of it, and the position the journal holds.
    void checkBeforeTheSale_data()
    {
        QTest::addColumn<QByteArray>("faults");
        QTest::addColumn<int>("receiptType"); // entry of cb_type_check
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("quantity");
        QTest::addColumn<QString>("measure"); // how the row counts its quantity: "", "kg", "N/D"
        QTest::addColumn<int>("predmet");     // entry of cb_predmet
        QTest::addColumn<bool>("allowOffline");
        QTest::addColumn<bool>("printed");
        QTest::addColumn<int>("errorCode");  // not printed: the code for the queue
        QTest::addColumn<QString>("reason"); // not printed: a part of the reason
        QTest::addColumn<int>("status");     // printed: the position's planned status
        QTest::addColumn<int>("result");     // printed: the check's result
        QTest::addColumn<int>("unit");
        QTest::addColumn<int>("paymentObject");
        QTest::addColumn<QString>("fraction"); // printed: the part of a package the position carries

        const QByteArray none;
        const QByteArray offline("marking-offline\n");
        // clang-format off
        QTest::newRow("good code sold") << none << 0 << kGood << "1" << "" << 1 << false
            << true << 0 << QString() << 1 << 15 << 0 << 33 << "";
        QTest::newRow("good code returned") << none << 1 << kGood << "1" << "" << 1 << false
            << true << 0 << QString() << 3 << 15 << 0 << 33 << "";
        QTest::newRow("excise good") << none << 0 << kGood << "1" << "" << 2 << false
            << true << 0 << QString() << 1 << 15 << 0 << 31 << "";
        QTest::newRow("weighed good") << none << 0 << kGood << "0,750" << "kg" << 1 << false
            << true << 0 << QString() << 2 << 15 << 11 << 33 << "";
        QTest::newRow("weighed return") << none << 1 << kGood << "0,5" << "кг" << 1 << false
            << true << 0 << QString() << 4 << 15 << 11 << 33 << "";
        QTest::newRow("2 kg of a weighed good") << none << 0 << kGood << "2" << "kg" << 1 << false
            << true << 0 << QString() << 2 << 15 << 11 << 33 << "";
        QTest::newRow("half a package") << none << 0 << kGood << "0,5" << "1/2" << 1 << false
            << true << 0 << QString() << 1 << 15 << 0 << 33 << "1/2";
        QTest::newRow("a third of a package") << none << 0 << kGood << "0,333" << "1/3" << 1 << false
            << true << 0 << QString() << 1 << 15 << 0 << 33 << "1/3";
        QTest::newRow("fraction not explained") << none << 0 << kGood << "0,5" << "" << 1 << false
            << false << 0 << QStringLiteral("дробное количество") << 0 << 0 << 0 << 0 << "";
        QTest::newRow("part not the quantity") << none << 0 << kGood << "0,25" << "1/2" << 1 << false
            << false << 0 << QStringLiteral("не равно доле упаковки 1/2") << 0 << 0 << 0 << 0 << "";
        QTest::newRow("rejected code") << QByteArray("marking-reject 010460123456789321AbC5xYz\n") << 0 << kGood
            << "1" << "" << 1 << true << false << 0 << QStringLiteral("отклонен системой маркировки") << 0 << 0 << 0 << 0 << "";
        // Codes the fiscal storage cannot check: the marking system's answer decides.
        QTest::newRow("no verification part, marking system up") << none << 0 << kNoKeys << "1" << "" << 1 << false
            << true << 0 << QString() << 1 << 12 << 0 << 33 << "";
        QTest::newRow("no verification part, marking system down") << offline << 0 << kNoKeys << "1" << "" << 1
            << false << false << 402 << QStringLiteral("нет ключей проверки") << 0 << 0 << 0 << 0 << "";
        QTest::newRow("no verification part, down, allowed") << offline << 0 << kNoKeys << "1" << "" << 1 << true
            << true << 0 << QString() << 1 << 0 << 0 << 33 << "";
        QTest::newRow("tobacco pack, marking system up") << none << 0 << kTobaccoPack << "1" << "" << 1 << false
            << true << 0 << QString() << 1 << 12 << 0 << 33 << "";
        QTest::newRow("tobacco pack, marking system down") << offline << 0 << kTobaccoPack << "1" << "" << 1
            << false << false << 402 << QStringLiteral("Ошибка соединения с сервером") << 0 << 0 << 0 << 0 << "";
        QTest::newRow("tobacco pack, down, allowed") << offline << 0 << kTobaccoPack << "1" << "" << 1 << true
            << true << 0 << QString() << 1 << 0 << 0 << 33 << "";
        QTest::newRow("AI 93, marking system up") << none << 0 << kAi93 << "1" << "" << 1 << false
            << true << 0 << QString() << 1 << 12 << 0 << 33 << "";
        QTest::newRow("AI 93, marking system down") << offline << 0 << kAi93 << "1" << "" << 1
            << false << false << 402 << QStringLiteral("Ошибка соединения с сервером") << 0 << 0 << 0 << 0 << "";
        QTest::newRow("AI 93, down, allowed") << offline << 0 << kAi93 << "1" << "" << 1 << true
            << true << 0 << QString() << 1 << 0 << 0 << 33 << "";
        QTest::newRow("marking system unreachable") << offline << 0 << kGood << "1" << "" << 1
            << false << false << 402 << QStringLiteral("Ошибка соединения с сервером") << 0 << 0 << 0 << 0 << "";
        QTest::newRow("marking system unreachable, allowed") << offline << 0 << kGood << "1" << ""
            << 1 << true << true << 0 << QString() << 1 << 3 << 0 << 33 << "";
        QTest::newRow("slow check within the limit") << QByteArray("marking-slow 20\n") << 0 << kGood << "1" << "" << 1
            << false << true << 0 << QString() << 1 << 15 << 0 << 33 << "";
        QTest::newRow("slow check past the limit") << QByteArray("marking-slow 120\n") << 0 << kGood << "1" << "" << 1
            << false << false << 421 << QStringLiteral("Истёк таймаут проверки КМ") << 0 << 0 << 0 << 0 << "";
        QTest::newRow("not a marking code") << none << 0 << QStringLiteral("not a code") << "1" << "" << 1
            << false << false << 409 << QStringLiteral("Некорректный код маркировки") << 0 << 0 << 0 << 0 << "";
        // clang-format on
    }
    void checkBeforeTheSale()
    {
        QFETCH(QByteArray, faults);
        QFETCH(int, receiptType);
        QFETCH(QString, code);
        QFETCH(QString, quantity);
        QFETCH(int, predmet);
        QFETCH(bool, allowOffline);
        QFETCH(bool, printed);
        QFETCH(int, errorCode);
        QFETCH(QString, reason);
        QFETCH(int, status);
        QFETCH(int, result);
        QFETCH(int, unit);
        QFETCH(int, paymentObject);
        QFETCH(QString, measure);
        QFETCH(QString, fraction);

        for (const bool modeA : {false, true}) {
            // In mode A a text that is no GS1 code is refused when the row is added (today's rule).
            if (modeA && !code.startsWith(QLatin1String("01")))
                continue;
            PrintingFixture f;
            f.form.setChbx_mark(modeA);
            f.setFaults(faults);
            f.form.setListIndex(ListId::cb_type_check, receiptType);
            f.form.setE_markMeasure(measure);
            f.add(QStringLiteral("Молоко"), quantity, QStringLiteral("80"), predmet, kNdsNone, code);
            f.form.setE_markMeasure(QString());
            f.add(QStringLiteral("Хлеб"), QStringLiteral("1"), QStringLiteral("40"), 1, kNdsNone);
            MarkedPrint p(f);
            p.allowOffline = allowOffline;
            p.timeoutMs = 60000;
            f.autoMode = true; // nobody at the screen: no question, no message box
            const PrintResult r = p.print();
            const QString mode = modeA ? QStringLiteral("mode A: ") : QStringLiteral("mode B: ");
            QVERIFY2(r.printed() == printed, qPrintable(mode + r.reason));
            QVERIFY2(!f.printCalls.contains(QStringLiteral("parseMarkingCode")), qPrintable(mode));
            if (!printed) {
                QCOMPARE(r.status, PrintStatus::NotPrinted);
                QCOMPARE(r.errorCode, errorCode);
                QVERIFY2(r.reason.contains(reason), qPrintable(r.reason));
                // The cashier reads the row and the code.
                QVERIFY2(r.reason.contains(QStringLiteral("строка 1")), qPrintable(r.reason));
                QVERIFY2(r.reason.contains(QStringLiteral("04601234567893")) ||
                             r.reason.contains(QStringLiteral("not a code")),
                         qPrintable(r.reason));
                // Nothing fiscal, not even a receipt opened.
                QVERIFY(!f.printCalls.contains(QStringLiteral("openReceipt")));
                QCOMPARE(f.documents(DocumentKind::Receipt).size(), 0);
                QVERIFY(!f.state().openDocument);
                // The register keeps no code accepted for the receipt that was not made.
                QVERIFY(f.state().marking.empty());
                continue;
            }
            const EmulatedDocument doc = lastReceipt(f);
            QCOMPARE(doc.positions.size(), 2);
            const EmulatedPosition &marked = doc.positions.first();
            QCOMPARE(marked.markingCode.value_or(QString()), code);
            QCOMPARE(marked.markingStatus.value_or(-1), status);
            QCOMPARE(marked.markingResult.value_or(-1), result);
            QCOMPARE(marked.measurementUnit.value_or(-1), unit);
            QCOMPARE(marked.paymentObject.value_or(-1), paymentObject);
            QCOMPARE(marked.markingFraction.value_or(QString()), fraction);
            QCOMPARE(marked.quantity,
                     *fiscal::Amount::fromString(QString(quantity).replace(QLatin1Char(','), QLatin1Char('.'))));
            QVERIFY(!marked.tag1162);
            // The unmarked row stays as it was.
            QVERIFY(!doc.positions.at(1).markingCode);
            QCOMPARE(doc.positions.at(1).paymentObject.value_or(-1), 1);
            // The check came before the receipt, one code at a time, accepted once.
            const qsizetype begin = f.printCalls.indexOf(QStringLiteral("beginMarkingCodeValidation"));
            const qsizetype accept = f.printCalls.indexOf(QStringLiteral("acceptMarkingCode"));
            const qsizetype open = f.printCalls.indexOf(QStringLiteral("openReceipt"));
            QVERIFY(begin >= 0 && begin < accept && accept < open);
            QCOMPARE(f.printCalls.count(QStringLiteral("acceptMarkingCode")), 1);
            // Before the receipt closed the program asked whether every check was ready.
            QVERIFY(f.printCalls.indexOf(QStringLiteral("checkMarkingCodeValidationsReady")) <
                    f.printCalls.indexOf(QStringLiteral("closeReceipt")));
            QVERIFY(f.printLines.contains(
                QStringLiteral("Чек.Вводим предмет операции - %1 (товар с маркировкой, ФФД 1.2; в строке «%2»)")
                    .arg(paymentObject)
                    .arg(f.form.vrtgrd1().cell(1, receipt::ColPredmet).trimmed())));
            if (allowOffline && result != 15)
                QVERIFY(f.logLines().join(QLatin1Char('\n')).contains(QStringLiteral("продаем без проверки")));
        }
    }

    // The time limit of a check: the program gives up after it, on virtual time, and the
    // register holds no check or code afterwards (the next receipt prints).
    void slowCheckGivesUpAtTheLimit()
    {
        PrintingFixture f;
        f.setFaults("marking-slow 120\n");
        f.add(QStringLiteral("Молоко"), QStringLiteral("1"), QStringLiteral("80"), 1, kNdsNone, kGood);
        MarkedPrint p(f);
        p.timeoutMs = 30000;
        f.autoMode = true;
        const PrintResult r = p.print();
        QCOMPARE(r.errorCode, 421);
        QVERIFY2(p.waitedMs >= 30000 && p.waitedMs < 31000, qPrintable(QString::number(p.waitedMs)));
        QVERIFY(f.printCalls.contains(QStringLiteral("cancelMarkingCodeValidation")));
        f.clearFaults();
        QVERIFY(p.print().printed());
    }

    // The cashier at the screen is asked before a code nobody could check is sold (the storage
    // cannot, the marking system does not answer); "Нет" keeps it off the receipt. The message
    // names the row, the code and the register's reason.
    void cashierDecidesOnAnUncheckedCode()
    {
        for (const bool yes : {false, true}) {
            PrintingFixture f;
            f.setFaults("marking-offline\n");
            f.add(QStringLiteral("Молоко"), QStringLiteral("1"), QStringLiteral("80"), 1, kNdsNone, kNoKeys);
            MarkedPrint p(f);
            p.allowOffline = true;
            f.dialogs.yesNoAnswers.enqueue(yes);
            const PrintResult r = p.print();
            QCOMPARE(r.printed(), yes);
            QString questions;
            for (const auto &shown : f.dialogs.shown) {
                if (shown.kind == QLatin1String("question"))
                    questions += shown.text;
            }
            QVERIFY2(questions.contains(QStringLiteral("нет ключей проверки")), qPrintable(questions));
            const QString log = f.logLines().join(QLatin1Char('\n'));
            QVERIFY2(log.contains(yes ? QStringLiteral("кассир продает без проверки")
                                      : QStringLiteral("кассир отказался продавать без проверки")),
                     qPrintable(log));
        }
    }

    // A rejected code with the cashier at the screen: one message with the row, the code and the
    // reason; the other codes checked before it leave the register's table.
    void rejectedCodeToldToTheCashier()
    {
        PrintingFixture f;
        f.setFaults("marking-reject 010460123456789321ZZZ9999\n");
        f.add(QStringLiteral("Молоко"), QStringLiteral("1"), QStringLiteral("80"), 1, kNdsNone, kGood);
        f.add(QStringLiteral("Кефир"), QStringLiteral("1"), QStringLiteral("70"), 1, kNdsNone, kOther);
        MarkedPrint p(f);
        const PrintResult r = p.print();
        QCOMPARE(r.status, PrintStatus::NotPrinted);
        QCOMPARE(f.dialogs.messages().size(), 1);
        const QString shown = f.dialogs.messages().first();
        QVERIFY2(shown.contains(QStringLiteral("строка 2")), qPrintable(shown));
        QVERIFY2(shown.contains(QStringLiteral("21ZZZ9999<GS>91EE07")), qPrintable(shown));
        QVERIFY2(shown.contains(QStringLiteral("отклонен системой маркировки")), qPrintable(shown));
        QVERIFY(f.printCalls.contains(QStringLiteral("declineMarkingCode")));
        QVERIFY(f.printCalls.contains(QStringLiteral("clearMarkingCodeValidationResult")));
        QCOMPARE(f.documents(DocumentKind::Receipt).size(), 0);
    }

    // A register working by FFD 1.05: today's flow, in both marking modes (tag 1162, no check).
    void ffd105KeepsTag1162()
    {
        for (const bool modeA : {false, true}) {
            PrintingFixture f;
            setFfd(f.dir(), f.clock, fiscal::LIBFPTR_FFD_1_0_5);
            f.form.setChbx_mark(modeA);
            f.add(QStringLiteral("Молоко"), QStringLiteral("1"), QStringLiteral("80"), 1, kNdsNone, kGood);
            MarkedPrint p(f);
            QVERIFY(p.print().printed());
            const EmulatedPosition pos = lastReceipt(f).positions.first();
            QVERIFY(pos.tag1162);
            QVERIFY(pos.tag1162->startsWith("\x44\x4d"));
            QVERIFY(!pos.markingCode);
            QCOMPARE(pos.paymentObject.value_or(-1), 1);
            QVERIFY(!f.printCalls.contains(QStringLiteral("beginMarkingCodeValidation")));
            QCOMPARE(f.printCalls.contains(QStringLiteral("parseMarkingCode")), !modeA);
        }
    }

    // Unmarked goods ask the register nothing new, whatever its FFD version.
    void unmarkedGoodsUnchanged()
    {
        PrintingFixture f;
        f.add(QStringLiteral("Хлеб"), QStringLiteral("1"), QStringLiteral("40"), 1, kNdsNone);
        MarkedPrint p(f);
        QVERIFY(p.print().printed());
        QVERIFY(!f.printCalls.contains(QStringLiteral("setParam(LIBFPTR_PARAM_FN_DATA_TYPE, LIBFPTR_FNDT_FFD_VERSIONS)")));
    }

    // A row whose marking cell was pasted (no scanned code): the code is taken from the cell.
    void pastedMarkingCell()
    {
        for (const bool modeA : {false, true}) {
            PrintingFixture f;
            f.form.setChbx_mark(modeA);
            f.add(QStringLiteral("Молоко"), QStringLiteral("1"), QStringLiteral("80"), 1, kNdsNone, kGood);
            const QString cell = f.form.vrtgrd1().cell(1, receipt::ColMark);
            f.form.vrtgrd1().setCell(1, receipt::ColMark, cell); // as a paste writes it
            QVERIFY(f.form.vrtgrd1().scannedMark(1).isEmpty());
            MarkedPrint p(f);
            p.allowOffline = true; // without the verification part the storage cannot check it
            f.autoMode = true;
            QVERIFY(p.print().printed());
            const QString sold = lastReceipt(f).positions.first().markingCode.value_or(QString());
            QVERIFY2(sold.startsWith(QStringLiteral("010460123456789321AbC5xYz")), qPrintable(sold));
        }
    }

    // The register itself: tag 1162 under FFD 1.2 is refused (148), together with a code 228; a
    // code that was never checked is not in its table (422). Both backends.
    void registerRefusesTag1162()
    {
        PrintingFixture f;
        std::unique_ptr<fiscal::FiscalDriver> d = zarvel::test::makeTestDriver(f.dir(), f.clock);
        QCOMPARE(d->open(), 0);
        d->setParam(Libfptr::LIBFPTR_PARAM_RECEIPT_TYPE, Libfptr::LIBFPTR_RT_SELL);
        QCOMPARE(d->openReceipt(), 0);
        auto position = [&] {
            d->setParam(Libfptr::LIBFPTR_PARAM_COMMODITY_NAME, QStringLiteral("Молоко"));
            d->setParam(Libfptr::LIBFPTR_PARAM_QUANTITY, amount("1"));
            d->setParam(Libfptr::LIBFPTR_PARAM_PRICE, amount("80"));
        };
        position();
        d->setParam(1162, QByteArray("\x44\x4d\x00\x00\x00\x00\x00\x01" "AB", 10));
        QCOMPARE(d->registration(), -148);
        position();
        d->setParam(1162, QByteArray("\x44\x4d\x00\x00\x00\x00\x00\x01" "AB", 10));
        d->setParam(Libfptr::LIBFPTR_PARAM_MARKING_CODE, kGood);
        QCOMPARE(d->registration(), -228);
        position();
        d->setParam(Libfptr::LIBFPTR_PARAM_MARKING_CODE, kGood);
        d->setParam(Libfptr::LIBFPTR_PARAM_MARKING_CODE_STATUS, fiscal::LIBFPTR_MES_PIECE_SOLD);
        d->setParam(Libfptr::LIBFPTR_PARAM_MARKING_PROCESSING_MODE, 0);
        d->setParam(Libfptr::LIBFPTR_PARAM_MARKING_CODE_ONLINE_VALIDATION_RESULT, 15);
        d->setParam(Libfptr::LIBFPTR_PARAM_MEASUREMENT_UNIT, fiscal::LIBFPTR_IU_PIECE);
        QCOMPARE(d->registration(), -422);
        QCOMPARE(d->cancelReceipt(), 0);
        // The register tells its FFD version; a new one works by 1.2.
        QCOMPARE(queryFfdVersion(*d), int(fiscal::LIBFPTR_FFD_1_2));
        d->close();
        setFfd(f.dir(), f.clock, fiscal::LIBFPTR_FFD_1_0_5);
        QCOMPARE(d->open(), 0);
        QCOMPARE(queryFfdVersion(*d), int(fiscal::LIBFPTR_FFD_1_0_5));
        // At 1.05 there is no check to begin.
        d->setParam(Libfptr::LIBFPTR_PARAM_MARKING_CODE_TYPE, Libfptr::LIBFPTR_MCT12_AUTO);
        d->setParam(Libfptr::LIBFPTR_PARAM_MARKING_CODE, kGood);
        d->setParam(Libfptr::LIBFPTR_PARAM_MARKING_CODE_STATUS, fiscal::LIBFPTR_MES_PIECE_SOLD);
        QCOMPARE(d->beginMarkingCodeValidation(), -413);
        d->close();
    }

    // A driver older than the 10.9 line at an FFD 1.2 register: marked goods are refused naming
    // its version, unmarked goods print.
    void driverTooOldForTheCheck()
    {
        PrintingFixture f;
        fiscal::DriverSettings settings;
        settings.library = QStringLiteral(ZARVEL_STANDIN_OLD_LIBRARY);
        // That build of the stand-in finds its register by the environment, on the system clock.
        qputenv("ZARVEL_STANDIN_REGISTER", f.dir().toLocal8Bit());
        fiscal::DriverSession session({[&](const fiscal::DriverSettings &s) -> std::unique_ptr<fiscal::FiscalDriver> {
                                           return std::make_unique<RecordingDriver>(
                                               std::make_unique<fiscal::LibfptrDriver>(s), f.calls);
                                       },
                                       [&] { return settings; },
                                       f.protocols,
                                       f.dialogs,
                                       [] { return false; },
                                       &f.printTimer});
        PrintingContext ctx = f.context();
        ctx.pause = [&](int ms) { f.scheduler.wait(ms); };
        PrintingContext own{f.form,         session,        f.protocols,   f.dialogs,   ctx.chbx_auto,
                            ctx.switchAutoOff, ctx.chbx_test, ctx.chbx_otladka, ctx.chbx_email, ctx.e_mail,
                            ctx.WriteOffReceipt, &f.printTimer};
        own.pause = ctx.pause;
        ReceiptPrinter printer(std::move(own));
        f.autoMode = true;

        f.add(QStringLiteral("Молоко"), QStringLiteral("1"), QStringLiteral("80"), 1, kNdsNone, kGood);
        QVERIFY(session.driverinitial());
        PrintResult r = printer.PrintFR(f.form.cb_type_check().text(), f.form.e_numberoper(), f.form.vrtgrd1());
        session.disconnect_kkm();
        QCOMPARE(r.status, PrintStatus::NotPrinted);
        QVERIFY2(r.reason.contains(QStringLiteral("10.4.3.0")), qPrintable(r.reason));
        QVERIFY2(r.reason.contains(QStringLiteral("10.9")), qPrintable(r.reason));

        f.form.btn_clear_checkClick();
        f.add(QStringLiteral("Хлеб"), QStringLiteral("1"), QStringLiteral("40"), 1, kNdsNone);
        QVERIFY(session.driverinitial());
        r = printer.PrintFR(f.form.cb_type_check().text(), f.form.e_numberoper(), f.form.vrtgrd1());
        session.disconnect_kkm();
        QVERIFY2(r.printed(), qPrintable(r.reason));
    }
};

QTEST_GUILESS_MAIN(TestMarking12)
#include "tst_marking12.moc"
