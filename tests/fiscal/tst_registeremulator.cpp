/*
 * Exercises the register emulator through the same driver calls a real register takes, one folder
 * per test. Each test opens the emulator, drives receipts, reports, shifts or non-fiscal
 * documents, and then checks the result in three places: the return code and error text, the
 * in-memory state, and what was written to the folder's journal and print tape. Faults, such as
 * being offline, out of paper, failing to close or printing slowly, are switched on by writing the
 * folder's faults file. Faults written before a call are read at the next open() or command. A
 * manual clock stands in for time so that shift expiry and print delays can be checked to the
 * millisecond.
 */
#include "core/clock.h"
#include "fiscal/registeremulator.h"
#include "registerhelpers.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace zarvel;
using namespace zarvel::fiscal;
using namespace zarvel::fiscal::test;

// The register emulator's documents and rules; its folder's files are tested in tst_emulatorfolder.
class TestRegisterEmulator : public QObject, private EmulatorFixture {
    Q_OBJECT

private slots:
    // Each test gets a fresh folder, so the journal, state and faults files of one test never leak
    // into the next.
    void init() { newFolder(); }

    // A tax type that is no rate of the register (a number of a newer header, a constant of another
    // kind) is refused as a register does: 144, nothing registered.
    void anUnknownTaxTypeIsRefusedWith144_data()
    {
        // Each row is one raw value handed in as the tax type. None of them may match a rate the
        // emulator knows.
        QTest::addColumn<int>("value");
        QTest::newRow("a number") << 99;
        QTest::newRow("a receipt type") << int(Libfptr::LIBFPTR_RT_SELL);
        QTest::newRow("past the last rate") << int(Libfptr::LIBFPTR_TAX_VAT122) + 1;
    }
    void anUnknownTaxTypeIsRefusedWith144()
    {
        QFETCH(int, value);
        auto reg = make();
        // A position can only be registered inside an open receipt, so the refusal below comes
        // from the tax type and not from the receipt state.
        QCOMPARE(reg->open(), 0);
        QCOMPARE(openSell(*reg), 0);
        reg->setParam(Libfptr::LIBFPTR_PARAM_COMMODITY_NAME, QStringLiteral("хлеб"));
        reg->setParam(Libfptr::LIBFPTR_PARAM_QUANTITY, amount("1"));
        reg->setParam(Libfptr::LIBFPTR_PARAM_PRICE, amount("1"));
        // The bare number goes in as a plain integer and the others as Libfptr values, so both
        // setParam overloads reach the rate check.
        if (value == 99)
            reg->setParam(Libfptr::LIBFPTR_PARAM_TAX_TYPE, qint64(value));
        else
            reg->setParam(Libfptr::LIBFPTR_PARAM_TAX_TYPE, Libfptr(value));
        QCOMPARE(reg->registration(), -144);
        QCOMPARE(reg->errorDescription(), QStringLiteral("Неверная ставка НДС"));
        // A refused registration must leave the open receipt without positions.
        QVERIFY(reg->state().openDocument->positions.isEmpty());
    }

    void receiptJournalAndTape()
    {
        auto reg = make();
        QCOMPARE(reg->open(), 0);
        QCOMPARE(reg->setFfdVersion(fiscal::LIBFPTR_FFD_1_0_5), 0); // tag 1162 is sold under FFD 1.05
        QCOMPARE(reg->errorDescription(), QStringLiteral("Ошибок нет"));

        // Tags 1055 and 1008 are set by their raw numbers; the journal later stores them under
        // "tag1055" and "tag1008".
        reg->setParam(1055, Libfptr::LIBFPTR_TT_OSN);
        reg->setParam(Libfptr::LIBFPTR_PARAM_RECEIPT_TYPE, Libfptr::LIBFPTR_RT_SELL);
        reg->setParam(Libfptr::LIBFPTR_PARAM_RECEIPT_ELECTRONICALLY, true);
        reg->setParam(1008, QStringLiteral("buyer@example.ru"));
        // No shift is open yet. Opening the receipt first opens one, which becomes fiscal document
        // 1.
        QCOMPARE(reg->openReceipt(), 0);
        QVERIFY(reg->state().shiftOpen); // the shift opened by itself
        QCOMPARE(addPosition(*reg, QStringLiteral("Молоко"), "3", "10.55", Libfptr::LIBFPTR_TAX_VAT10), 0);
        // Tag 1162 is set just before the second position, so only that position carries it and
        // the first position's tag stays null in the journal.
        reg->setParam(1162, QByteArray("\x44\x4d\x01\x02", 4));
        QCOMPARE(addPosition(*reg, QStringLiteral("клипса"), "1", "1"), 0);

        // A total above the positions is refused; the computed total stays.
        reg->setParam(Libfptr::LIBFPTR_PARAM_SUM, amount("34.815"));
        QVERIFY(reg->receiptTotal() < 0);
        // Three at 10.55 is 31.65, plus one at 1 gives 32.65, which is less than the 34.815 asked
        // for, so the requested total is refused.
        QCOMPARE(reg->state().openDocument->total, amount("32.65"));

        // Payments add up: 10 by card plus 30 in cash makes 40, and 40 − 32.65 leaves 7.35 change,
        // which the journal and tape show below.
        QCOMPARE(pay(*reg, "10", Libfptr::LIBFPTR_PT_ELECTRONICALLY), 0);
        QCOMPARE(pay(*reg, "30"), 0);
        // A receipt-level tax is set by type and sum; the journal keeps the sum as given, 2.88.
        reg->setParam(Libfptr::LIBFPTR_PARAM_TAX_TYPE, Libfptr::LIBFPTR_TAX_VAT10);
        reg->setParam(Libfptr::LIBFPTR_PARAM_TAX_SUM, amount("2.88"));
        QCOMPARE(reg->receiptTax(), 0);
        // Moves the manual clock on by a minute before the close; nothing sleeps.
        m_clock.advanceMs(60000);
        QCOMPARE(reg->closeReceipt(), 0);

        // checkDocumentClosed fills the closed and printed flags that the getParamBool calls read.
        QCOMPARE(reg->checkDocumentClosed(), 0);
        QVERIFY(reg->getParamBool(Libfptr::LIBFPTR_PARAM_DOCUMENT_CLOSED));
        QVERIFY(reg->getParamBool(Libfptr::LIBFPTR_PARAM_DOCUMENT_PRINTED));
        // Asking the fiscal storage for its last document returns the receipt's fiscal sign and
        // number, which the journal must agree with.
        reg->setParam(Libfptr::LIBFPTR_PARAM_FN_DATA_TYPE, Libfptr::LIBFPTR_FNDT_LAST_DOCUMENT);
        QCOMPARE(reg->fnQueryData(), 0);
        const QString sign = reg->getParamString(Libfptr::LIBFPTR_PARAM_FISCAL_SIGN);
        QCOMPARE(sign.size(), 10);
        // The shift opening is fiscal document 1, the receipt 2.
        QCOMPARE(reg->getParamInt(Libfptr::LIBFPTR_PARAM_DOCUMENT_NUMBER), 2);

        // The journal holds the two fiscal documents in order: the automatic shift opening first,
        // then the receipt.
        const QJsonArray docs = journal(m_dir);
        QCOMPARE(docs.size(), 2);
        QCOMPARE(docs.at(0).toObject().value("type").toString(), QStringLiteral("shift_opening"));
        QCOMPARE(docs.at(0).toObject().value("number").toInt(), 1);
        QCOMPARE(docs.at(0).toObject().value("fiscal_sign").toString().size(), 10);
        const QJsonObject d = docs.at(1).toObject();
        QCOMPARE(d.value("type").toString(), QStringLiteral("receipt"));
        QCOMPARE(d.value("number").toInt(), 2);
        // The receipt is the second document by both fiscal number and sequence.
        QCOMPARE(d.value("sequence").toInt(), 2);
        QCOMPARE(d.value("fiscal_sign").toString(), sign);
        QCOMPARE(d.value("receipt_type").toString(), QStringLiteral("LIBFPTR_RT_SELL"));
        QCOMPARE(d.value("total").toString(), QStringLiteral("32.65"));
        QCOMPARE(d.value("change").toString(), QStringLiteral("7.35"));
        QCOMPARE(d.value("tag1008").toString(), QStringLiteral("buyer@example.ru"));
        QCOMPARE(d.value("tag1055").toString(), QStringLiteral("LIBFPTR_TT_OSN"));
        QCOMPARE(d.value("electronically").toBool(), true);
        QCOMPARE(d.value("cancelled").toBool(), false);
        QCOMPARE(d.value("receipt_tax").toObject().value("sum").toString(), QStringLiteral("2.88"));
        const QJsonArray positions = d.value("positions").toArray();
        QCOMPARE(positions.size(), 2);
        const QJsonObject milk = positions.at(0).toObject();
        QCOMPARE(milk.value("quantity").toString(), QStringLiteral("3"));
        QCOMPARE(milk.value("price").toString(), QStringLiteral("10.55"));
        QCOMPARE(milk.value("tax_type").toString(), QStringLiteral("LIBFPTR_TAX_VAT10"));
        // The journal records payment object, payment method and department as numbers.
        QCOMPARE(milk.value("payment_object").toInt(), 1);
        QCOMPARE(milk.value("payment_method").toInt(), 4);
        QCOMPARE(milk.value("department").toInt(), 1);
        QVERIFY(milk.value("tag1162").isNull());
        // The journal writes a tag 1162 as the hex of its bytes, matching the four bytes set
        // above.
        QCOMPARE(positions.at(1).toObject().value("tag1162").toString(), QStringLiteral("444d0102"));
        const QJsonArray payments = d.value("payments").toArray();
        QCOMPARE(payments.size(), 2);
        QCOMPARE(payments.at(0).toObject().value("type").toString(),
                 QStringLiteral("LIBFPTR_PT_ELECTRONICALLY"));

        // The tape must carry both documents: the shift-opening report, the receipt lines, the 10%
        // tax line, the change and the fiscal sign.
        const QString printed = tape();
        for (const QString &expected :
             {QStringLiteral("ОТЧЕТ ОБ ОТКРЫТИИ СМЕНЫ"), QStringLiteral("КАССОВЫЙ ЧЕК"),
              QStringLiteral("Молоко"), QStringLiteral("3 × 10.55"), QStringLiteral("=31.65"),
              QStringLiteral("НДС 10%"), QStringLiteral("СДАЧА"), QStringLiteral("=7.35"),
              QStringLiteral("buyer@example.ru"), sign}) {
            QVERIFY2(printed.contains(expected), qPrintable(expected));
        }
    }

    void positionRefused_data()
    {
        // Each row gives a name, quantity, price, optional tag 1162 and whether the position
        // should be accepted.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("quantity");
        QTest::addColumn<QString>("price");
        QTest::addColumn<QByteArray>("tag1162");
        QTest::addColumn<bool>("accepted");
        const QByteArray none;
        QTest::newRow("ordinary") << "клипса"
                                  << "1"
                                  << "1" << none << true;
        QTest::newRow("zero price") << "подарок"
                                    << "1"
                                    << "0" << none << true;
        // Each Cyrillic letter is two bytes in UTF-8, so 64 letters make 128 bytes and are
        // accepted, while 65 letters make 130 and are refused.
        QTest::newRow("64 Cyrillic letters = 128 bytes") << QString(64, QChar(u'я')) << "1"
                                                         << "1" << none << true;
        QTest::newRow("65 Cyrillic letters") << QString(65, QChar(u'я')) << "1"
                                             << "1" << none << false;
        // Empty and whitespace-only names are both refused.
        QTest::newRow("empty name") << ""
                                    << "1"
                                    << "1" << none << false;
        QTest::newRow("blank name") << "   "
                                    << "1"
                                    << "1" << none << false;
        QTest::newRow("zero quantity") << "клипса"
                                       << "0"
                                       << "1" << none << false;
        QTest::newRow("negative quantity") << "клипса"
                                           << "-1"
                                           << "1" << none << false;
        QTest::newRow("negative price") << "клипса"
                                        << "1"
                                        << "-0.01" << none << false;
        // A price this large must be refused as out of range.
        QTest::newRow("huge price") << "клипса"
                                    << "1"
                                    << "100000000000" << none << false;
        // A tag 1162 of 32 bytes is accepted and one of 33 is refused.
        QTest::newRow("tag 1162 of 32 bytes") << "клипса"
                                              << "1"
                                              << "1" << QByteArray(32, 'x') << true;
        QTest::newRow("tag 1162 of 33 bytes") << "клипса"
                                              << "1"
                                              << "1" << QByteArray(33, 'x') << false;
    }
    void positionRefused()
    {
        QFETCH(QString, name);
        QFETCH(QString, quantity);
        QFETCH(QString, price);
        QFETCH(QByteArray, tag1162);
        QFETCH(bool, accepted);
        auto reg = make();
        QCOMPARE(reg->open(), 0);
        QCOMPARE(reg->setFfdVersion(fiscal::LIBFPTR_FFD_1_0_5), 0); // tag 1162 is sold under FFD 1.05
        QCOMPARE(openSell(*reg), 0);
        // An empty tag means the row sets no tag 1162 at all.
        if (!tag1162.isEmpty())
            reg->setParam(1162, tag1162);
        reg->setParam(Libfptr::LIBFPTR_PARAM_COMMODITY_NAME, name);
        // The quantity and price strings in each row must parse, since fromString's result is
        // dereferenced without a check.
        reg->setParam(Libfptr::LIBFPTR_PARAM_QUANTITY, *Amount::fromString(quantity));
        reg->setParam(Libfptr::LIBFPTR_PARAM_PRICE, *Amount::fromString(price));
        const int r = reg->registration();
        // A refusal must leave the receipt with no positions and an error text other than the
        // no-error one.
        QCOMPARE(r == 0, accepted);
        QCOMPARE(reg->state().openDocument->positions.size(), accepted ? 1 : 0);
        if (!accepted)
            QVERIFY(reg->errorDescription() != QStringLiteral("Ошибок нет"));
    }

    // print-delay: a receipt closed and a report each take that long on the emulator's clock (a
    // manual clock moves on at once: nothing sleeps); without it no time passes.
    void printDelay_data()
    {
        // Zero means no delay, and time must then stand still across a close and a report.
        QTest::addColumn<int>("delayMs");
        QTest::newRow("none") << 0;
        QTest::newRow("1.5 s") << 1500;
    }
    void printDelay()
    {
        QFETCH(int, delayMs);
        EmulatorFaults faults;
        faults.printDelayMs = delayMs;
        QString error;
        // The delay is written to the faults file before make(), so the emulator reads it at
        // open().
        QVERIFY(RegisterEmulator::writeFaults(m_dir, faults, &error));
        auto reg = make();
        QCOMPARE(reg->open(), 0);
        reg->setParam(Libfptr::LIBFPTR_PARAM_RECEIPT_TYPE, Libfptr::LIBFPTR_RT_SELL);
        QCOMPARE(reg->openReceipt(), 0);
        QCOMPARE(addPosition(*reg, QStringLiteral("Хлеб"), "1", "45.5"), 0);
        QCOMPARE(pay(*reg, "45.5"), 0);
        // The held time and the wall time read from the clock must both move by exactly the delay
        // during the close.
        const qint64 before = m_clock.heldMs();
        const QDateTime wallBefore = m_clock.now();
        QCOMPARE(reg->closeReceipt(), 0);
        QCOMPARE(m_clock.heldMs() - before, delayMs);
        QCOMPARE(wallBefore.msecsTo(m_clock.now()), delayMs);
        reg->setParam(Libfptr::LIBFPTR_PARAM_REPORT_TYPE, Libfptr::LIBFPTR_RT_X);
        QCOMPARE(reg->report(), 0);
        // The X report adds a second delay: with 1500 ms, 3000 ms in all since before the close.
        QCOMPARE(m_clock.heldMs() - before, 2 * delayMs);
        // Parsing the faults text on its own: a numeric delay is taken, a non-number is refused,
        // and 600001 ms is refused as out of range.
        QVERIFY(EmulatorFaults::parse("print-delay 1500\n", &error));
        QCOMPARE(EmulatorFaults::parse("print-delay 1500\n", &error)->printDelayMs, 1500);
        QVERIFY(!EmulatorFaults::parse("print-delay soon\n", &error));
        QVERIFY(!EmulatorFaults::parse("print-delay 600001\n", &error));
    }

    void receiptRules()
    {
        auto reg = make();
        QCOMPARE(reg->open(), 0);
        // With no receipt open, adding a position is refused; with no shift open, a Z report is
        // refused.
        QVERIFY(addPosition(*reg, QStringLiteral("x"), "1", "1") < 0);
        QCOMPARE(reg->errorDescription(), QStringLiteral("Чек закрыт – операция невозможна"));
        QVERIFY(report(*reg, Libfptr::LIBFPTR_RT_CLOSE_SHIFT) < 0);
        QCOMPARE(reg->errorDescription(), QStringLiteral("Смена закрыта - операция невозможна"));

        // Correction receipts are not opened by this command.
        QVERIFY(openSell(*reg, Libfptr::LIBFPTR_RT_SELL_CORRECTION) < 0);
        QVERIFY(!reg->state().openDocument);

        // A second open while a receipt is open is refused, and so is an X report; closing with no
        // positions fails too.
        QCOMPARE(openSell(*reg), 0);
        QVERIFY(openSell(*reg) < 0);
        QCOMPARE(reg->errorDescription(), QStringLiteral("Чек открыт – операция невозможна"));
        QVERIFY(report(*reg, Libfptr::LIBFPTR_RT_X) < 0);
        QVERIFY(reg->closeReceipt() < 0); // no positions
        // Two at 5 makes a total of 10, so a cash payment of 9.99 leaves the receipt short and the
        // close is refused.
        QCOMPARE(addPosition(*reg, QStringLiteral("x"), "2", "5"), 0);
        QCOMPARE(pay(*reg, "9.99"), 0);
        QVERIFY(reg->closeReceipt() < 0);
        QCOMPARE(reg->errorDescription(), QStringLiteral("Чек оплачен не полностью"));
        // The failed close leaves the receipt open: checkDocumentClosed succeeds but reports it as
        // not closed.
        QCOMPARE(reg->checkDocumentClosed(), 0);
        QVERIFY(!reg->getParamBool(Libfptr::LIBFPTR_PARAM_DOCUMENT_CLOSED));
        // Non-cash payments cannot exceed the total.
        QCOMPARE(pay(*reg, "10.01", Libfptr::LIBFPTR_PT_ELECTRONICALLY), 0);
        QVERIFY(reg->closeReceipt() < 0);
        QCOMPARE(reg->errorDescription(), QStringLiteral("Сумма безналичных оплат превышает итог чека"));
        // Cancelling empties the register of an open receipt, so a second cancel finds nothing to
        // cancel.
        QCOMPARE(reg->cancelReceipt(), 0);
        QVERIFY(reg->cancelReceipt() < 0);

        // A lower total is a discount: the receipt closes on it.
        QCOMPARE(openSell(*reg), 0);
        // 10.49 is set down to 10, and the receipt then closes on the lower total.
        QCOMPARE(addPosition(*reg, QStringLiteral("y"), "1", "10.49"), 0);
        reg->setParam(Libfptr::LIBFPTR_PARAM_SUM, amount("10"));
        QCOMPARE(reg->receiptTotal(), 0);
        QCOMPARE(pay(*reg, "10"), 0);
        QCOMPARE(reg->closeReceipt(), 0);

        const QJsonArray docs = journal(m_dir);
        QCOMPARE(docs.size(), 3); // the shift opening, the cancelled receipt, the receipt
        const QJsonObject cancelled = docs.at(1).toObject();
        QCOMPARE(cancelled.value("cancelled").toBool(), true);
        QCOMPARE(cancelled.value("closed").toBool(), false);
        QVERIFY(cancelled.value("fiscal_sign").isNull());
        QVERIFY(cancelled.value("number").isNull()); // a cancelled receipt takes no fiscal number
        // The second receipt is number 2 because the cancelled one took no fiscal number; the
        // shift opening is number 1.
        QCOMPARE(docs.at(2).toObject().value("total").toString(), QStringLiteral("10"));
        QCOMPARE(docs.at(2).toObject().value("number").toInt(), 2);
        // The cancelled receipt is still printed, marked as cancelled.
        QVERIFY(tape().contains(QStringLiteral("ЧЕК АННУЛИРОВАН")));
    }

    void shiftOfMoreThan24Hours()
    {
        auto reg = make();
        QCOMPARE(reg->open(), 0);
        // The first sale opens the shift, which starts the 24-hour count.
        QCOMPARE(sell(*reg), 0);
        m_clock.advanceMs(24LL * 3600 * 1000);
        QCOMPARE(sell(*reg), 0); // exactly 24 hours: still allowed
        // One more second past 24 hours and new receipts are refused.
        m_clock.advanceMs(1000);
        QVERIFY(openSell(*reg) < 0);
        QCOMPARE(reg->errorDescription(), QStringLiteral("Смена превысила 24 часа"));
        // An X report is still allowed in an expired shift, and the Z report closes it.
        QCOMPARE(report(*reg, Libfptr::LIBFPTR_RT_X), 0);
        QCOMPARE(report(*reg, Libfptr::LIBFPTR_RT_CLOSE_SHIFT), 0);
        QVERIFY(!reg->state().shiftOpen);
        // The next sale opens shift 2 by itself.
        QCOMPARE(sell(*reg), 0);
        QCOMPARE(reg->state().shiftNumber, 2);
        QCOMPARE(reg->state().documentsInShift(), 2); // its opening and the receipt

        const QJsonArray docs = journal(m_dir);
        // Journal order: the opening as document 1, the receipts as 2 and 3, the X report, then
        // the Z report as document 4.
        const QJsonObject z = docs.at(4).toObject();
        QCOMPARE(z.value("report_type").toString(), QStringLiteral("LIBFPTR_RT_CLOSE_SHIFT"));
        QCOMPARE(z.value("fiscal_sign").toString().size(), 10);
        QCOMPARE(z.value("number").toInt(), 4);
        // The X report is not fiscal: no sign, no fiscal number.
        QVERIFY(docs.at(3).toObject().value("fiscal_sign").isNull());
        QVERIFY(docs.at(3).toObject().value("number").isNull());
    }

    // The shift opened by its own command: a fiscal document; refused while a shift is open (83),
    // and with a receipt open.
    void shiftOpenedByItsCommand()
    {
        auto reg = make();
        QCOMPARE(reg->open(), 0);
        // openShift writes the shift opening as a fiscal document with its own number and sign.
        QCOMPARE(reg->openShift(), 0);
        QVERIFY(reg->state().shiftOpen);
        QCOMPARE(reg->state().shiftNumber, 1);
        const QJsonObject opening = journal(m_dir).last().toObject();
        QCOMPARE(opening.value("number").toInt(), 1);
        QCOMPARE(opening.value("fiscal_sign").toString().size(), 10);
        QCOMPARE(reg->openShift(), -83);
        QCOMPARE(reg->errorDescription(), QStringLiteral("Смена открыта - операция невозможна"));
        QCOMPARE(sell(*reg), 0); // the receipt does not open another shift
        QCOMPARE(reg->state().shiftNumber, 1);
        // Two documents in the shift: its opening and the receipt.
        QCOMPARE(reg->state().documentsInShift(), 2);
        QCOMPARE(report(*reg, Libfptr::LIBFPTR_RT_CLOSE_SHIFT), 0);
        // After the Z report the open receipt starts shift 2 by itself; with that receipt still
        // open, openShift is refused with a different code than for an open shift.
        QCOMPARE(openSell(*reg), 0); // the receipt opens shift 2 by itself and stays open
        QCOMPARE(reg->openShift(), -82); // receipt open
    }

    void passwords()
    {
        auto reg = make();
        // Single settings take effect only on applySingleSettings. An access password of 1 is
        // refused at open().
        reg->setSingleSetting(Libfptr::LIBFPTR_SETTING_ACCESS_PASSWORD, 1);
        reg->applySingleSettings();
        QVERIFY(reg->open() < 0);
        QCOMPARE(reg->errorDescription(), QStringLiteral("Неверный пароль"));
        reg->setSingleSetting(Libfptr::LIBFPTR_SETTING_ACCESS_PASSWORD, 0);
        reg->setSingleSetting(Libfptr::LIBFPTR_SETTING_USER_PASSWORD, 30);
        QVERIFY(reg->open() < 0); // not applied yet
        reg->applySingleSettings();
        QCOMPARE(reg->open(), 0);
        // setPasswords changes the passwords the register expects. After close(), the old settings
        // no longer open it until the new pair is applied.
        QCOMPARE(reg->setPasswords(4, 2468), 0);
        QCOMPARE(reg->close(), 0);
        QVERIFY(reg->open() < 0);
        reg->setSingleSetting(Libfptr::LIBFPTR_SETTING_ACCESS_PASSWORD, 4);
        reg->setSingleSetting(Libfptr::LIBFPTR_SETTING_USER_PASSWORD, 2468);
        reg->applySingleSettings();
        QCOMPARE(reg->open(), 0);
        // The new user password does not appear as plain text in the state file.
        QVERIFY(!readFile(file(RegisterEmulator::kStateFile)).contains("2468"));
    }

    void faultOffline()
    {
        // Lines starting with # in the faults file are comments; "offline" alone makes open()
        // fail.
        setFaults(m_dir, "# switched off\noffline\n");
        auto reg = make();
        QVERIFY(reg->open() < 0);
        QCOMPARE(reg->errorDescription(), QStringLiteral("Нет связи"));
        setFaults(m_dir, "");
        QCOMPARE(reg->open(), 0); // re-read at every open()

        // Switched off in the middle of a receipt: the closing checks fail until it is back.
        QCOMPARE(sell(*reg), 0);
        setFaults(m_dir, "offline\n");
        QVERIFY(reg->checkDocumentClosed() < 0);
        QCOMPARE(reg->errorDescription(), QStringLiteral("Нет связи"));
        QVERIFY(reg->continuePrint() < 0);
        setFaults(m_dir, "");
        QCOMPARE(reg->checkDocumentClosed(), 0);
        QVERIFY(reg->getParamBool(Libfptr::LIBFPTR_PARAM_DOCUMENT_CLOSED));
    }

    // The paper runs out, or the cover is opened, in the middle of a receipt: it closes unprinted,
    // and every new document is refused until the printer is ready and the print is continued.
    void faultPrinterNotReady_data()
    {
        // Each row gives the fault line, the error code it causes and its text.
        QTest::addColumn<QByteArray>("fault");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("paper out") << QByteArray("paper-out\n") << int(RegisterEmulator::NoPaper) << "Нет бумаги";
        QTest::newRow("cover open") << QByteArray("cover-open\n") << int(RegisterEmulator::CoverOpen)
                                    << "Открыта крышка";
    }
    void faultPrinterNotReady()
    {
        QFETCH(QByteArray, fault);
        QFETCH(int, code);
        QFETCH(QString, text);
        auto reg = make();
        QCOMPARE(reg->open(), 0);
        QCOMPARE(openSell(*reg), 0);
        QCOMPARE(addPosition(*reg, QStringLiteral("клипса"), "1", "10"), 0);
        QCOMPARE(pay(*reg, "10"), 0);
        setFaults(m_dir, fault);
        // The close itself succeeds: the receipt is fiscally closed but not printed, so nothing
        // reaches the tape.
        QCOMPARE(reg->closeReceipt(), 0);
        QCOMPARE(reg->checkDocumentClosed(), 0);
        QVERIFY(reg->getParamBool(Libfptr::LIBFPTR_PARAM_DOCUMENT_CLOSED));
        QVERIFY(!reg->getParamBool(Libfptr::LIBFPTR_PARAM_DOCUMENT_PRINTED));
        QVERIFY(!tape().contains(QStringLiteral("КАССОВЫЙ ЧЕК")));
        // continuePrint reports the fault as the negated code, and the journal entry stays
        // unprinted.
        QCOMPARE(reg->continuePrint(), -code);
        QCOMPARE(reg->errorDescription(), text);
        QCOMPARE(journal(m_dir).at(1).toObject().value("printed").toBool(), false);
        // While the print is pending, sales, reports and non-fiscal documents all return the same
        // fault code.
        QCOMPARE(openSell(*reg), -code);
        QCOMPARE(report(*reg, Libfptr::LIBFPTR_RT_X), -code);
        QCOMPARE(reg->beginNonfiscalDocument(), -code);

        // The printer ready but the print not continued: still no new document.
        setFaults(m_dir, "");
        reg->close();
        QCOMPARE(reg->open(), 0);
        QCOMPARE(openSell(*reg), -int(RegisterEmulator::NoPaper));
        // continuePrint prints the receipt, marks it printed in the journal and lets new documents
        // through.
        QCOMPARE(reg->continuePrint(), 0);
        QVERIFY(tape().contains(QStringLiteral("КАССОВЫЙ ЧЕК")));
        QCOMPARE(journal(m_dir).at(1).toObject().value("printed").toBool(), true);
        QCOMPARE(reg->checkDocumentClosed(), 0);
        QVERIFY(reg->getParamBool(Libfptr::LIBFPTR_PARAM_DOCUMENT_PRINTED));
        QCOMPARE(sell(*reg), 0);
    }

    // The 24-hour rule refuses positions, payments, closing and new receipts alike until a Z report.
    void shiftExpiresInTheMiddleOfAReceipt()
    {
        auto reg = make();
        QCOMPARE(reg->open(), 0);
        QCOMPARE(openSell(*reg), 0);
        QCOMPARE(addPosition(*reg, QStringLiteral("a"), "1", "10"), 0);
        // Just over 24 hours from the shift opening, with the receipt still open.
        m_clock.advanceMs(24LL * 3600 * 1000 + 1000);
        QCOMPARE(addPosition(*reg, QStringLiteral("b"), "1", "10"), -int(RegisterEmulator::ShiftExpired));
        QCOMPARE(pay(*reg, "10"), -int(RegisterEmulator::ShiftExpired));
        QCOMPARE(reg->closeReceipt(), -int(RegisterEmulator::ShiftExpired));
        QCOMPARE(reg->errorDescription(), QStringLiteral("Смена превысила 24 часа"));
        // The status query reports the shift as expired rather than open.
        reg->setParam(Libfptr::LIBFPTR_PARAM_DATA_TYPE, Libfptr::LIBFPTR_DT_STATUS);
        QCOMPARE(reg->queryData(), 0);
        QCOMPARE(reg->getParamInt(Libfptr::LIBFPTR_PARAM_SHIFT_STATE), int(fiscal::LIBFPTR_SS_EXPIRED));
        // Cancelling is still allowed so the receipt can be cleared before the Z report.
        QCOMPARE(reg->cancelReceipt(), 0);
        QCOMPARE(openSell(*reg), -int(RegisterEmulator::ShiftExpired));
        QCOMPARE(report(*reg, Libfptr::LIBFPTR_RT_CLOSE_SHIFT), 0);
        // The shift closing sent what was unsent.
        QCOMPARE(reg->state().unsentCount, 0);
        QCOMPARE(sell(*reg), 0);
        // The unsent count rises again with each new fiscal document, and ofdSync brings it back
        // to zero.
        QCOMPARE(reg->state().unsentCount, 2); // the new shift's opening and the receipt
        QCOMPARE(reg->ofdSync(), 0);
        QCOMPARE(reg->state().unsentCount, 0);
    }

    // Names and lines are printed with control characters escaped.
    void controlCharactersEscapedOnTheTape()
    {
        auto reg = make();
        QCOMPARE(reg->open(), 0);
        QCOMPARE(openSell(*reg), 0);
        // The name carries a newline followed by a forged total line, and an escape character.
        QCOMPARE(addPosition(*reg, QStringLiteral("чай\nИТОГ =0.01\x1b"), "1", "10"), 0);
        QCOMPARE(pay(*reg, "10"), 0);
        QCOMPARE(reg->closeReceipt(), 0);
        const QString printed = tape();
        // Control characters print as \x followed by two upper-case hex digits, so the forged
        // total stays on the name's line instead of starting a new one.
        QVERIFY2(printed.contains(QStringLiteral("чай\\x0AИТОГ =0.01\\x1B\n")), qPrintable(printed));
        QVERIFY(!printed.contains(QStringLiteral("\nИТОГ =0.01")));
    }

    void faultFailClose()
    {
        // fail-close makes every receipt close fail, so the sale fails and the receipt stays open
        // until it is cancelled.
        setFaults(m_dir, "fail-close\n");
        auto reg = make();
        QCOMPARE(reg->open(), 0);
        QVERIFY(sell(*reg) < 0);
        QCOMPARE(reg->checkDocumentClosed(), 0);
        QVERIFY(!reg->getParamBool(Libfptr::LIBFPTR_PARAM_DOCUMENT_CLOSED));
        QCOMPARE(reg->cancelReceipt(), 0);
        QCOMPARE(journal(m_dir).at(1).toObject().value("cancelled").toBool(), true);
    }

    void faultComponentFailure()
    {
        // fail-at names a component: a report then throws DriverError instead of returning a code,
        // while sales keep working.
        setFaults(m_dir, "fail-at report\n");
        auto reg = make();
        QCOMPARE(reg->open(), 0);
        QVERIFY_THROWS_EXCEPTION(DriverError, report(*reg, Libfptr::LIBFPTR_RT_X));
        QCOMPARE(sell(*reg), 0);

        // With "create" named, constructing an emulator throws.
        setFaults(m_dir, "fail-at create\n");
        QVERIFY_THROWS_EXCEPTION(DriverError, make());

        // After free(), any further call on the handle throws.
        reg->free();
        QVERIFY_THROWS_EXCEPTION(DriverError, reg->errorDescription());
    }

    void markingCode()
    {
        auto reg = make();
        QCOMPARE(reg->open(), 0);
        QCOMPARE(reg->setFfdVersion(fiscal::LIBFPTR_FFD_1_0_5), 0); // tag 1162 is sold under FFD 1.05
        QCOMPARE(openSell(*reg), 0);
        reg->setParam(Libfptr::LIBFPTR_PARAM_COMMODITY_NAME, QStringLiteral("сигареты"));
        reg->setParam(Libfptr::LIBFPTR_PARAM_QUANTITY, amount("1"));
        reg->setParam(Libfptr::LIBFPTR_PARAM_PRICE, amount("150"));
        // The code holds a GTIN group, a serial group ending at a group separator, and a trailing
        // group.
        reg->setParam(Libfptr::LIBFPTR_PARAM_MARKING_CODE_TYPE, Libfptr::LIBFPTR_MCT_OTHER);
        reg->setParam(Libfptr::LIBFPTR_PARAM_MARKING_CODE, QByteArray("0104601234567890"
                                                                      "21"
                                                                      "ABC123\x1d"
                                                                      "93xyz"));
        // parseMarkingCode returns the tag 1162 in the tag's parameter; the expected bytes are a
        // fixed prefix, six bytes, then the serial as given, with nothing from after the
        // separator.
        QCOMPARE(reg->parseMarkingCode(), 0);
        const QByteArray tag = reg->getParamByteArray(1162);
        QCOMPARE(tag.toHex(), QByteArray("444d") + QByteArray("042f4ef3b2d2") + QByteArray("ABC123").toHex());
        reg->setParam(Libfptr::LIBFPTR_PARAM_MARKING_CODE_TYPE, Libfptr::LIBFPTR_MCT_OTHER);
        // The parsed tag is fed back for the position, and the registration keeps the name,
        // quantity and price set earlier.
        reg->setParam(1162, tag);
        QCOMPARE(reg->registration(), 0); // the name, quantity and price set before parsing still hold
        QCOMPARE(reg->state().openDocument->positions.at(0).tag1162, tag);
    }

    void markingCodeRefused_data()
    {
        QTest::addColumn<QByteArray>("code");
        QTest::newRow("not GS1") << QByteArray("hello world, this is no code");
        // Refusals: text that is no code, a non-digit in the GTIN, a code with no serial, and an
        // empty code.
        QTest::newRow("letter in GTIN") << QByteArray("01046012345678X021ABC");
        QTest::newRow("no serial") << QByteArray("010460123456789021");
        // With the two-byte prefix and six bytes, a 25-byte serial makes 33 bytes, one more than
        // the 32 a tag may hold.
        QTest::newRow("tag over 32 bytes") << QByteArray("0104601234567890"
                                                         "21") +
                                                  QByteArray(25, 'S');
        QTest::newRow("empty") << QByteArray();
    }
    void markingCodeRefused()
    {
        QFETCH(QByteArray, code);
        auto reg = make();
        QCOMPARE(reg->open(), 0);
        reg->setParam(Libfptr::LIBFPTR_PARAM_MARKING_CODE, code);
        QVERIFY(reg->parseMarkingCode() < 0);
        // A refused parse leaves tag 1162 empty.
        QVERIFY(reg->getParamByteArray(1162).isEmpty());
    }

    void nonfiscalDocument()
    {
        auto reg = make();
        QCOMPARE(reg->open(), 0);
        reg->setParam(Libfptr::LIBFPTR_PARAM_TEXT, QStringLiteral("вне документа"));
        // Text printed outside a non-fiscal document is refused.
        QVERIFY(reg->printText() < 0);
        QCOMPARE(reg->beginNonfiscalDocument(), 0);
        // While a non-fiscal document is open, no receipt can be opened.
        QVERIFY(openSell(*reg) < 0);
        // An empty line is accepted and prints as a blank line on the tape.
        for (const QString &line : {QStringLiteral("СПИСАНИЕ"), QString(), QStringLiteral("Кол-во 2")}) {
            reg->setParam(Libfptr::LIBFPTR_PARAM_TEXT, line);
            QCOMPARE(reg->printText(), 0);
        }
        // A line of 129 characters is refused and does not reach the journal, which keeps three
        // lines.
        reg->setParam(Libfptr::LIBFPTR_PARAM_TEXT, QString(129, QLatin1Char('a')));
        QVERIFY(reg->printText() < 0);
        QCOMPARE(reg->endNonfiscalDocument(), 0);
        QVERIFY(!reg->state().shiftOpen); // no fiscal document, no shift

        const QJsonObject d = journal(m_dir).at(0).toObject();
        QCOMPARE(d.value("type").toString(), QStringLiteral("nonfiscal"));
        QCOMPARE(d.value("lines").toArray().size(), 3);
        QCOMPARE(d.value("lines").toArray().at(0).toString(), QStringLiteral("СПИСАНИЕ"));
        QVERIFY(tape().contains(QStringLiteral("СПИСАНИЕ\n\nКол-во 2\n")));
        QCOMPARE(d.value("cancelled").toBool(), false);

        // A journal written before non-fiscal documents could be cancelled says nothing of it.
        reg.reset();
        QByteArray bytes = readFile(file(RegisterEmulator::kJournalFile));
        QVERIFY(bytes.contains("\"cancelled\":false,"));
        // Removing the cancelled key from the entry; the journal must still load with one
        // document, and open() must succeed.
        writeFile(file(RegisterEmulator::kJournalFile), bytes.replace("\"cancelled\":false,", ""));
        QCOMPARE(journal(m_dir).size(), 1);
        QCOMPARE(make()->open(), 0);
    }

    void reportsFromJournal()
    {
        auto reg = make();
        QCOMPARE(reg->open(), 0);
        // Before any receipt there is no document to repeat. The refused report writes no journal
        // entry.
        QVERIFY(report(*reg, Libfptr::LIBFPTR_RT_LAST_DOCUMENT) < 0); // nothing to repeat yet
        QCOMPARE(sell(*reg, "10", "10"), 0);
        QCOMPARE(sell(*reg, "5.5", "10"), 0);
        // Each report succeeds and adds one journal entry, making eight in all with the opening
        // and the two receipts.
        for (Libfptr type :
             {Libfptr::LIBFPTR_RT_X, Libfptr::LIBFPTR_RT_DEPARTMENTS, Libfptr::LIBFPTR_RT_OPERATORS,
              Libfptr::LIBFPTR_RT_UNSENT_DOCUMENTS, Libfptr::LIBFPTR_RT_LAST_DOCUMENT})
            QCOMPARE(report(*reg, type), 0);
        // A parameter id is no report type.
        reg->setParam(Libfptr::LIBFPTR_PARAM_REPORT_TYPE, Libfptr::LIBFPTR_PARAM_DOCUMENTS_COUNT);
        QVERIFY(reg->report() < 0);

        const QString printed = tape();
        QVERIFY(printed.contains(QStringLiteral("ОТЧЕТ БЕЗ ГАШЕНИЯ (X)")));
        QVERIFY(printed.contains(QStringLiteral("ПРИХОД: ЧЕКОВ 2")));
        // The X report prints the shift's sales sum, 10 plus 5.5.
        QVERIFY(printed.contains(QStringLiteral("=15.50")));
        QVERIFY(printed.contains(QStringLiteral("СЕКЦИЯ 1")));
        QVERIFY(printed.contains(QStringLiteral("НЕПЕРЕДАННЫХ ФД")));
        QVERIFY(printed.contains(QStringLiteral("*** КОПИЯ ***")));
        // The second receipt's fiscal sign appears twice: on the receipt and on the last-document
        // copy.
        QCOMPARE(printed.count(reg->state().journal.at(2).fiscalSign), 2); // the receipt and its copy

        const QJsonArray docs = journal(m_dir);
        QCOMPARE(docs.size(), 8);
        QCOMPARE(docs.at(6).toObject().value("report_type").toString(),
                 QStringLiteral("LIBFPTR_RT_UNSENT_DOCUMENTS"));

        reg->setParam(Libfptr::LIBFPTR_PARAM_DATA_TYPE, Libfptr::LIBFPTR_DT_STATUS);
        QCOMPARE(reg->queryData(), 0);
        // The status counts every document the register made ("ДОК. №"): the write-off's settling
        // reads it; the last fiscal document comes from fnQueryData.
        QCOMPARE(reg->getParamInt(Libfptr::LIBFPTR_PARAM_DOCUMENT_NUMBER), 8);
        QCOMPARE(reg->getParamInt(Libfptr::LIBFPTR_PARAM_SHIFT_STATE), int(fiscal::LIBFPTR_SS_OPENED));
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestRegisterEmulator)
#include "tst_registeremulator.moc"
