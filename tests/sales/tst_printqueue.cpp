// The print queue on the register emulator, on virtual time: whatever fails, every sale ends on
// the register exactly once, judged by the register's own journal.
#include "../exchange/cyclefixture.h"

#include "exchange/exchangefile.h"
#include "fiscal/registeremulator.h"
#include "sales/registeranswer.h"
#include "sales/printqueue.h"
#include "sales/receiptsnapshot.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

using namespace zarvel;
using sales::SaleState;

namespace {

// A sale of one loaf named `name`, built by the exchange load and queued from the command line.
qint64 queueSale(app::Desk &d, const QString &name)
{
    receipt::ReceiptForm &form = d.receipt();
    form.vrtgrd1().setRowCount(1);
    form.btn_clear_checkClick();
    exchange::applyExchangeLines(form, exchange::exchangeLines(test::CycleFixture::sale(name), 0));
    form.Itogo();
    sales::Sale s;
    s.source = QStringLiteral("cli");
    s.key = name;
    s.total = form.e_itogo();
    s.receipt = sales::captureReceipt(form, false);
    return d.queue().enqueue(s);
}

// A sale of one marked good (its code as the scanner typed it), queued from the command line.
qint64 queueMarkedSale(app::Desk &d, const QString &name, const QString &code)
{
    receipt::ReceiptForm &form = d.receipt();
    form.vrtgrd1().setRowCount(1);
    form.btn_clear_checkClick();
    const QByteArray bytes = (QStringLiteral("1\n0 - Наличными\n\n1 - Чек прихода\n4 - Полный расчет\n80\n\n\n") + name +
                              QStringLiteral(";1;80;1 - Товар;6 - Не облагается;") + code + QLatin1Char('\n'))
                                 .toUtf8();
    exchange::applyExchangeLines(form, exchange::exchangeLines(bytes, 0));
    form.Itogo();
    sales::Sale s;
    s.source = QStringLiteral("cli");
    s.key = name;
    s.total = form.e_itogo();
    s.receipt = sales::captureReceipt(form, false);
    return d.queue().enqueue(s);
}

const QString kMarkedCode = QStringLiteral("010460123456789321AbC5xYz") + QChar(0x1d) + QStringLiteral("91EE07") +
                            QChar(0x1d) + QStringLiteral("92testtail");

SaleState stateOf(test::CycleFixture &f, qint64 id)
{
    for (const sales::Sale &s : f.sales()) {
        if (s.id == id)
            return s.state;
    }
    return SaleState::Test;
}

void noDocumentLeftOpen(test::CycleFixture &f)
{
    for (const fiscal::EmulatedDocument &doc : f.registerState().journal)
        QVERIFY(doc.closed || doc.cancelled);
}

} // namespace

class TestPrintQueue : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // The vendor's own numbers, written out here: the table must name exactly these.
    void answerTableHasTheVendorsCodes()
    {
        using Outcome = sales::AnswerClass;
        const QList<std::pair<int, Outcome>> expected = {
            {1, Outcome::NotAvailable},   {2, Outcome::NotAvailable},   {3, Outcome::NotAvailable},
            {4, Outcome::NotAvailable},   {5, Outcome::NotAvailable},   {44, Outcome::NotAvailable},
            {45, Outcome::NotAvailable},  {46, Outcome::NotAvailable},  {47, Outcome::NotAvailable},
            {68, Outcome::NotAvailable},  {502, Outcome::NotAvailable}, {402, Outcome::NotAvailable},
            {407, Outcome::NotAvailable}, {411, Outcome::NotAvailable}, {421, Outcome::NotAvailable},
            {409, Outcome::Refused},      {148, Outcome::Refused},      {81, Outcome::StateInTheWay},
            {82, Outcome::StateInTheWay}, {48, Outcome::Refused},       {66, Outcome::Refused},
            {71, Outcome::Refused},       {13, Outcome::Refused},       {9999, Outcome::Refused},
            // the fiscal storage or the link failing in the closing: passing, never final
            {115, Outcome::NotAvailable}, {135, Outcome::NotAvailable}, {177, Outcome::NotAvailable},
            {241, Outcome::NotAvailable},
            // a document left open (a non-fiscal one too), or none: made ready first
            {200, Outcome::StateInTheWay}, {201, Outcome::StateInTheWay}, {203, Outcome::StateInTheWay},
            // a marking check: one running (401, 423) or broken off (403) waits; a wrong state is
            // made ready; a full table, a code not in it, not checked by the storage refuse
            {401, Outcome::NotAvailable}, {403, Outcome::NotAvailable}, {423, Outcome::NotAvailable},
            {410, Outcome::StateInTheWay}, {408, Outcome::Refused},     {422, Outcome::Refused},
            {420, Outcome::Refused},      {228, Outcome::Refused},
        };
        for (const auto &[code, outcome] : expected)
            QVERIFY2(sales::classOfCode(code) == outcome, qPrintable(QString::number(code)));
        QCOMPARE(sales::answerRules().size(), 28);
        // Whom a sale waits for: the marking system for its own codes, else the register.
        for (const int code : {402, 407, 411, 421})
            QVERIFY2(sales::waitsForOfCode(code) == sales::WaitsFor::MarkingSystem, qPrintable(QString::number(code)));
        for (const int code : {2, 44, 401, 403, 423, 9999})
            QVERIFY2(sales::waitsForOfCode(code) == sales::WaitsFor::Register, qPrintable(QString::number(code)));
    }

    // The cable is pulled after the Nth call of the driver object, at every point of a pass
    // (status, last document, intent, receipt, closing checks, settling). Once it is back the
    // sale is on the register exactly once, never "failed".
    void linkLostAtEveryCall_data()
    {
        QTest::addColumn<int>("after");
        for (int n = 1; n <= 45; ++n)
            QTest::addRow("after call %d", n) << n;
    }
    void linkLostAtEveryCall()
    {
        QFETCH(int, after);
        test::CycleFixture f;
        app::Desk &d = *f.desk;
        fiscal::EmulatorFaults faults;
        faults.noLinkAfter = after;
        f.setFaults(faults);
        const qint64 id = queueSale(d, QStringLiteral("Хлеб"));
        d.queue().run();
        f.setFaults({});
        f.scheduler.advance(5 * 60 * 1000);
        QCOMPARE(f.printedNames(), QStringList{QStringLiteral("Хлеб")});
        QCOMPARE(stateOf(f, id), SaleState::Done);
        QVERIFY(!d.queue().waiting());
        noDocumentLeftOpen(f);
    }

    // Paper out before the receipt: the sale waits with the reason, the pause grows, and the
    // queue prints it once the paper is back.
    void paperOutThenRefilled()
    {
        test::CycleFixture f;
        app::Desk &d = *f.desk;
        fiscal::EmulatorFaults noPaper;
        noPaper.paperOut = true;
        f.setFaults(noPaper);
        const qint64 id = queueSale(d, QStringLiteral("Хлеб"));
        d.queue().run();
        QCOMPARE(stateOf(f, id), SaleState::Loaded);
        QVERIFY2(d.queueStateText().startsWith(QStringLiteral("Ожидает ККМ: ")), qPrintable(d.queueStateText()));
        // Tries after 1, 2, 4 s ...: at most five in the first 20 seconds.
        const int before = f.registerState().journal.size();
        f.scheduler.advance(20000);
        QCOMPARE(f.registerState().journal.size(), before);
        QVERIFY(d.deskThreadQueue()->retryTimer().interval() >= 8000);
        f.setFaults({});
        f.scheduler.advance(70000);
        QCOMPARE(f.printedNames(), QStringList{QStringLiteral("Хлеб")});
        QCOMPARE(stateOf(f, id), SaleState::Done);
    }

    // The paper runs out while a receipt is being closed: the document is made but not printed. The
    // sale is done (its document exists); the next sale waits until paper is back, then the
    // interrupted document is printed to its end and the next one follows.
    void paperOutInTheMiddle()
    {
        test::CycleFixture f;
        app::Desk &d = *f.desk;
        bool ranOut = false;
        QObject::connect(&d.protocols(), &Protocols::sessionLineAdded, [&](const QString &line) {
            if (!ranOut && line == QStringLiteral("Чек.Закрываем чек")) {
                ranOut = true;
                fiscal::EmulatorFaults noPaper;
                noPaper.paperOut = true;
                f.setFaults(noPaper);
            }
        });
        const qint64 first = queueSale(d, QStringLiteral("Первый"));
        d.queue().run();
        QVERIFY(ranOut);
        QCOMPARE(stateOf(f, first), SaleState::Done);
        QVERIFY(!f.registerState().journal.constLast().printed);
        const qint64 second = queueSale(d, QStringLiteral("Второй"));
        d.queue().run();
        QCOMPARE(stateOf(f, second), SaleState::Loaded);
        QVERIFY2(d.queueStateText().contains(QStringLiteral("нет бумаги")), qPrintable(d.queueStateText()));
        f.setFaults({});
        f.scheduler.advance(60000);
        QCOMPARE(f.printedNames(), (QStringList{QStringLiteral("Первый"), QStringLiteral("Второй")}));
        QCOMPARE(stateOf(f, second), SaleState::Done);
        for (const fiscal::EmulatedDocument &doc : f.registerState().journal)
            QVERIFY(doc.printed);
    }

    // A receipt left open on the register (another program, or a run that died mid-receipt) is
    // cancelled before the sale is printed.
    void receiptLeftOpenFromBefore()
    {
        test::CycleFixture f;
        f.desk.reset();
        {
            fiscal::RegisterEmulator other(f.registerDir(), f.clock);
            QCOMPARE(other.open(), 0);
            other.setParam(fiscal::Libfptr::LIBFPTR_PARAM_RECEIPT_TYPE, fiscal::Libfptr::LIBFPTR_RT_SELL);
            QCOMPARE(other.openReceipt(), 0);
            other.close();
        }
        app::Desk &d = f.restart();
        const qint64 id = queueSale(d, QStringLiteral("Хлеб"));
        d.queue().run();
        QCOMPARE(stateOf(f, id), SaleState::Done);
        QCOMPARE(f.printedNames(), QStringList{QStringLiteral("Хлеб")});
        QVERIFY(f.log().contains(QStringLiteral("В ККМ открыт чек, оставшийся от прерванной печати: отменяем")));
        noDocumentLeftOpen(f);
    }

    // The cashier prints a receipt by hand while a sale of the folder waits for the register: the
    // hand receipt is a sale of its own behind it; neither replaces the other, both print in order.
    void handPrintWhileASaleWaits()
    {
        test::CycleFixture f;
        app::Desk &d = *f.desk;
        fiscal::EmulatorFaults off;
        off.offline = true;
        f.setFaults(off);
        const qint64 waiting = queueSale(d, QStringLiteral("Из файла"));
        d.queue().run();
        receipt::ReceiptForm &form = d.receipt();
        form.vrtgrd1().setRowCount(1);
        form.btn_clear_checkClick();
        exchange::applyExchangeLines(form,
                                     exchange::exchangeLines(test::CycleFixture::sale(QStringLiteral("Руками")), 0));
        form.Itogo();
        printing::PrintResult r;
        d.guarded([&] { r = d.btn_print_checkClick(); });
        QCOMPARE(r.status, printing::PrintStatus::Waiting);
        QCOMPARE(stateOf(f, waiting), SaleState::Loaded);
        f.setFaults({});
        f.scheduler.advance(60000);
        QCOMPARE(f.printedNames(), (QStringList{QStringLiteral("Из файла"), QStringLiteral("Руками")}));
        QCOMPARE(f.sales().size(), 2);
        for (const sales::Sale &s : f.sales())
            QCOMPARE(s.state, SaleState::Done);
    }

    // A sale whose outcome was lost, and a later one: the later waits while the register is
    // unreachable and prints after the first is settled, in order (a first never made is printed
    // first).
    void unknownSaleIsSettledFirst_data()
    {
        QTest::addColumn<QString>("lostAt");
        QTest::newRow("the first was made") << QStringLiteral("checkDocumentClosed");
        QTest::newRow("the first was never made") << QStringLiteral("closeReceipt");
    }
    void unknownSaleIsSettledFirst()
    {
        QFETCH(QString, lostAt);
        test::CycleFixture f;
        app::Desk &d = *f.desk;
        fiscal::EmulatorFaults lost;
        lost.noLinkAt = lostAt;
        f.setFaults(lost);
        const qint64 first = queueSale(d, QStringLiteral("Первый"));
        d.queue().run();
        QCOMPARE(stateOf(f, first), SaleState::Unknown);
        fiscal::EmulatorFaults off;
        off.offline = true;
        f.setFaults(off);
        const qint64 second = queueSale(d, QStringLiteral("Второй"));
        d.queue().run();
        QCOMPARE(stateOf(f, second), SaleState::Loaded);
        f.setFaults({});
        f.scheduler.advance(120000);
        QCOMPARE(f.printedNames(), (QStringList{QStringLiteral("Первый"), QStringLiteral("Второй")}));
        QCOMPARE(stateOf(f, first), SaleState::Done);
        QCOMPARE(stateOf(f, second), SaleState::Done);
    }

    // The program stops after recording the intent; while it is down a Z report (or another
    // program's receipt of another total) takes the expected number. The sale is never "done" on
    // that document, never stuck: it is printed once under a later number. (A receipt of the same
    // type and total under that number cannot be told from the sale's own.)
    void anotherDocumentTakesTheExpectedNumber_data()
    {
        QTest::addColumn<bool>("zReport");
        QTest::newRow("Z report") << true;
        QTest::newRow("another receipt") << false;
    }
    void anotherDocumentTakesTheExpectedNumber()
    {
        QFETCH(bool, zReport);
        test::CycleFixture f;
        app::Desk &d = *f.desk;
        queueSale(d, QStringLiteral("Начало"));
        d.queue().run(); // the shift is open now
        test::crashAt(d, QStringLiteral("IntentRecorded"));
        const qint64 id = queueSale(d, QStringLiteral("Хлеб"));
        QVERIFY_THROWS_EXCEPTION(test::Crash, d.queue().run());
        f.desk.reset();
        {
            fiscal::RegisterEmulator other(f.registerDir(), f.clock);
            QCOMPARE(other.open(), 0);
            if (zReport) {
                other.setParam(fiscal::Libfptr::LIBFPTR_PARAM_REPORT_TYPE, fiscal::Libfptr::LIBFPTR_RT_CLOSE_SHIFT);
                QCOMPARE(other.report(), 0);
            } else {
                other.setParam(fiscal::Libfptr::LIBFPTR_PARAM_RECEIPT_TYPE, fiscal::Libfptr::LIBFPTR_RT_SELL);
                QCOMPARE(other.openReceipt(), 0);
                other.setParam(fiscal::Libfptr::LIBFPTR_PARAM_COMMODITY_NAME, QStringLiteral("Чужой"));
                other.setParam(fiscal::Libfptr::LIBFPTR_PARAM_QUANTITY, fiscal::Amount::fromUnits(10000));
                other.setParam(fiscal::Libfptr::LIBFPTR_PARAM_PRICE, fiscal::Amount::fromUnits(120000));
                other.setParam(fiscal::Libfptr::LIBFPTR_PARAM_TAX_TYPE, fiscal::Libfptr::LIBFPTR_TAX_NO);
                QCOMPARE(other.registration(), 0);
                other.setParam(fiscal::Libfptr::LIBFPTR_PARAM_PAYMENT_TYPE, fiscal::Libfptr::LIBFPTR_PT_CASH);
                other.setParam(fiscal::Libfptr::LIBFPTR_PARAM_PAYMENT_SUM, fiscal::Amount::fromUnits(500000));
                QCOMPARE(other.payment(), 0);
                QCOMPARE(other.closeReceipt(), 0);
            }
            other.close();
        }
        f.restart();
        f.scheduler.advance(60000);
        QStringList expected{QStringLiteral("Начало")};
        if (!zReport)
            expected.append(QStringLiteral("Чужой"));
        expected.append(QStringLiteral("Хлеб"));
        QCOMPARE(f.printedNames(), expected);
        QCOMPARE(stateOf(f, id), SaleState::Done);
        noDocumentLeftOpen(f);
    }

    // A sale whose document may have been made is settled before anything else is printed, even
    // an older sale queued again: otherwise the older one could take its expected number and, of
    // the same type and total, be taken for it.
    void unknownSaleSettledBeforeAnOlderOne()
    {
        test::CycleFixture f;
        app::Desk &d = *f.desk;
        const qint64 older = queueSale(d, QStringLiteral("Хлеб"));
        QString why;
        QVERIFY2(d.queue().drop(older, &why), qPrintable(why));
        test::crashAt(d, QStringLiteral("IntentRecorded"));
        const qint64 later = queueSale(d, QStringLiteral("Батон"));
        QVERIFY_THROWS_EXCEPTION(test::Crash, d.queue().run());
        // Started again with the register switched off: the cashier queues the older sale again
        // before the later one could be settled.
        fiscal::EmulatorFaults off;
        off.offline = true;
        f.setFaults(off);
        app::Desk &again = f.restart();
        QVERIFY2(again.queue().printNow(older, &why), qPrintable(why));
        QCOMPARE(stateOf(f, later), SaleState::Printing);
        f.setFaults({});
        f.scheduler.advance(60000);
        QCOMPARE(f.printedNames(), (QStringList{QStringLiteral("Хлеб"), QStringLiteral("Батон")}));
        QCOMPARE(stateOf(f, older), SaleState::Done);
        QCOMPARE(stateOf(f, later), SaleState::Done);
    }

    // The page "Отпечатано": a waiting sale shows with its reason under the filter; the cashier
    // marks one printed only with the register's own document of that sale, and takes another off
    // the queue after saying yes.
    void cashierActionsOnThePage()
    {
        test::CycleFixture f;
        app::Desk &d = *f.desk;
        fiscal::EmulatorFaults off;
        off.offline = true;
        f.setFaults(off);
        const qint64 waiting = queueSale(d, QStringLiteral("Хлеб"));
        d.guarded([&] { d.retryQueue(); });
        QVERIFY(d.queueStateText().startsWith(QStringLiteral("Ожидает ККМ: нет связи с ККМ")));
        d.setLst_filesFilter(sales::SalesFilter::Failed);
        QCOMPARE(d.lst_files().rowCount(), 0);
        d.setLst_filesFilter(sales::SalesFilter::Waiting);
        QCOMPARE(d.lst_files().rowCount(), 1);
        QCOMPARE(d.lst_files().data(d.lst_files().index(0, sales::SalesTableModel::ColState)).toString(),
                 QStringLiteral("ожидает ККМ"));

        // "Снять с очереди": "Нет" keeps it, "Да" takes it off.
        d.guarded([&] { d.dropSale(waiting); });
        QCOMPARE(stateOf(f, waiting), SaleState::Loaded);
        f.dialogs.yesNoAnswers.enqueue(true);
        d.guarded([&] { d.dropSale(waiting); });
        QCOMPARE(stateOf(f, waiting), SaleState::Failed);
        QVERIFY(d.queueStateText().isEmpty());

        // Printed under document 2 by another program meanwhile; document 1 (the shift opening)
        // is refused, document 2 accepted.
        f.setFaults({});
        const qint64 lost = queueSale(d, QStringLiteral("Батон"));
        QString why;
        QVERIFY(d.queue().drop(lost, &why));
        d.guarded([&] { d.printSaleNow(waiting); });
        QCOMPARE(stateOf(f, waiting), SaleState::Done);
        f.dialogs.clear();
        f.dialogs.inputAnswers.enqueue(QStringLiteral("1"));
        d.guarded([&] { d.markSalePrinted(lost); });
        QCOMPARE(stateOf(f, lost), SaleState::Failed);
        QCOMPARE(f.dialogs.messages().size(), 1);
        QVERIFY2(f.dialogs.messages().first().startsWith(QStringLiteral("Документ №1 не подходит")),
                 qPrintable(f.dialogs.messages().first()));
        f.dialogs.inputAnswers.enqueue(QStringLiteral("2"));
        d.guarded([&] { d.markSalePrinted(lost); });
        // Document 2 is the receipt of "Хлеб", which the journal already holds.
        QCOMPARE(stateOf(f, lost), SaleState::Failed);
        QVERIFY(f.dialogs.messages().constLast().contains(QStringLiteral("уже записан за продажей")));
    }

    // A marked good at an FFD 1.2 register whose marking system cannot be reached (or whose check
    // runs past the limit): nothing fiscal, the sale waits as for the register, and prints once the
    // marking system answers; the register's journal holds the code as scanned with its check.
    void markedSaleWaitsForTheMarkingSystem_data()
    {
        QTest::addColumn<bool>("slow");
        QTest::newRow("marking system offline") << false;
        QTest::newRow("check past the limit") << true;
    }
    void markedSaleWaitsForTheMarkingSystem()
    {
        QFETCH(bool, slow);
        test::CycleFixture f;
        app::Desk &d = *f.desk;
        d.settings.markingCheckTimeoutS = 10;
        fiscal::EmulatorFaults faults;
        if (slow)
            faults.markingSlowSeconds = 600;
        else
            faults.markingOffline = true;
        f.setFaults(faults);
        const qint64 id = queueMarkedSale(d, QStringLiteral("Молоко"), kMarkedCode);
        d.queue().run();
        QCOMPARE(stateOf(f, id), SaleState::Loaded);
        QVERIFY(d.queue().waiting());
        QVERIFY2(d.queueStateText().contains(slow ? QStringLiteral("Истёк таймаут проверки КМ")
                                                  : QStringLiteral("Ошибка соединения с сервером")),
                 qPrintable(d.queueStateText()));
        // The sale waits for the marking system, not for the register.
        QVERIFY2(d.queueStateText().startsWith(QStringLiteral("Ожидает системы маркировки: ")),
                 qPrintable(d.queueStateText()));
        QVERIFY(f.printedNames().isEmpty());
        f.setFaults({});
        f.scheduler.advance(5 * 60 * 1000);
        QCOMPARE(stateOf(f, id), SaleState::Done);
        QCOMPARE(f.printedNames(), QStringList{QStringLiteral("Молоко")});
        const fiscal::EmulatedDocument receipt = f.registerState().journal.constLast();
        QCOMPARE(receipt.positions.first().markingCode.value_or(QString()), kMarkedCode);
        QCOMPARE(receipt.positions.first().markingResult.value_or(0), 15);
        noDocumentLeftOpen(f);
    }

    // A code the marking system rejects fails the sale for good, with the row, code and reason.
    void rejectedMarkedSaleFails()
    {
        test::CycleFixture f;
        app::Desk &d = *f.desk;
        fiscal::EmulatorFaults faults;
        faults.markingReject = QStringList{QStringLiteral("010460123456789321AbC5xYz")};
        f.setFaults(faults);
        const qint64 id = queueMarkedSale(d, QStringLiteral("Молоко"), kMarkedCode);
        d.queue().run();
        QCOMPARE(stateOf(f, id), SaleState::Failed);
        QVERIFY(!d.queue().waiting());
        QVERIFY(f.printedNames().isEmpty());
        QString reason;
        for (const sales::Sale &s : f.sales()) {
            if (s.id == id)
                reason = s.reason;
        }
        QVERIFY2(reason.contains(QStringLiteral("строка 1")) && reason.contains(QStringLiteral("отклонен")),
                 qPrintable(reason));
    }

    // The journal cannot record the intent (another program holds its file): nothing is printed,
    // the queue halts with the journal's name.
    void journalLockedNothingPrinted()
    {
        test::CycleFixture f;
        app::Desk &d = *f.desk;
        const qint64 id = queueSale(d, QStringLiteral("Хлеб"));
        {
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
            other.setDatabaseName(f.journalPath());
            QVERIFY(other.open());
            QSqlQuery q(other);
            QVERIFY(q.exec(QStringLiteral("PRAGMA busy_timeout=0")));
            QVERIFY(q.exec(QStringLiteral("BEGIN EXCLUSIVE")));
            d.queue().run();
            QVERIFY(q.exec(QStringLiteral("ROLLBACK")));
            other.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
        QVERIFY(d.queue().halted());
        QVERIFY2(d.queueStateText().contains(QStringLiteral("journal.sqlite")), qPrintable(d.queueStateText()));
        QVERIFY(f.printedNames().isEmpty());
        QCOMPARE(stateOf(f, id), SaleState::Loaded);
    }
};

QTEST_GUILESS_MAIN(TestPrintQueue)
#include "tst_printqueue.moc"
