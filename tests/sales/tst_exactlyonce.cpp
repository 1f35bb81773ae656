// The faults of a shop's day that once lost, doubled or stalled a sale, each run as a shop would meet
// it, on the register emulator and virtual time, and judged by the register's own journal.
#include "../exchange/cyclefixture.h"

#include "exchange/exchangefile.h"
#include "fiscal/emulatorfolder.h"
#include "fiscal/registeremulator.h"
#include "sales/printqueue.h"
#include "sales/receiptsnapshot.h"

#include <QtTest>

using namespace zarvel;
using fiscal::Libfptr;
using sales::SaleState;

namespace {

// A sale of one good named `name` at `price`, built by the exchange load and queued from the
// command line (a write-off when `writeOff`).
qint64 queueSale(app::Desk &d, const QString &name,
                 const QString &price = QStringLiteral("45,5"), bool writeOff = false)
{
    receipt::ReceiptForm &form = d.receipt();
    form.vrtgrd1().setRowCount(1);
    form.btn_clear_checkClick();
    exchange::applyExchangeLines(form, exchange::exchangeLines(test::CycleFixture::sale(name, price), 0));
    form.Itogo();
    sales::Sale s = sales::saleOfReceipt(form, writeOff, QStringLiteral("cli"), name, QString(), QString());
    return d.queue().enqueue(s);
}

std::optional<sales::Sale> saleOf(test::CycleFixture &f, qint64 id)
{
    for (const sales::Sale &s : f.sales()) {
        if (s.id == id)
            return s;
    }
    return std::nullopt;
}

// The non-fiscal documents the register printed whose first line is `title`.
int nonfiscalCount(const QList<fiscal::EmulatedDocument> &journal, const QString &title)
{
    int n = 0;
    for (const fiscal::EmulatedDocument &doc : journal) {
        if (doc.kind == fiscal::DocumentKind::Nonfiscal && doc.closed && !doc.cancelled && !doc.lines.isEmpty() &&
            doc.lines.first() == title)
            ++n;
    }
    return n;
}

// Another program on the same register prints a receipt of one good.
void otherProgramSells(test::CycleFixture &f, const QString &name, qint64 priceUnits)
{
    fiscal::RegisterEmulator other(f.registerDir(), f.clock);
    QCOMPARE(other.open(), 0);
    other.setParam(Libfptr::LIBFPTR_PARAM_RECEIPT_TYPE, Libfptr::LIBFPTR_RT_SELL);
    QCOMPARE(other.openReceipt(), 0);
    other.setParam(Libfptr::LIBFPTR_PARAM_COMMODITY_NAME, name);
    other.setParam(Libfptr::LIBFPTR_PARAM_QUANTITY, fiscal::Amount::fromUnits(10000));
    other.setParam(Libfptr::LIBFPTR_PARAM_PRICE, fiscal::Amount::fromUnits(priceUnits));
    other.setParam(Libfptr::LIBFPTR_PARAM_TAX_TYPE, Libfptr::LIBFPTR_TAX_NO);
    QCOMPARE(other.registration(), 0);
    other.setParam(Libfptr::LIBFPTR_PARAM_PAYMENT_TYPE, Libfptr::LIBFPTR_PT_CASH);
    other.setParam(Libfptr::LIBFPTR_PARAM_PAYMENT_SUM, fiscal::Amount::fromUnits(priceUnits));
    QCOMPARE(other.payment(), 0);
    QCOMPARE(other.closeReceipt(), 0);
    other.close();
}

} // namespace

class TestExactlyOnce : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { sales::SalesJournal::setWriteFault({}); }

    // A journal that cannot be written (a full disk, another program's write lock) while a file
    // arrives: the file stays in the folder, nobody is asked, the reason names the file; once the
    // journal can be written the cycle goes on by itself and the file is printed once.
    void journalThatCannotBeWrittenKeepsTheFile()
    {
        test::CycleFixture f;
        app::Desk &d = f.restart(true);
        QString fault = QStringLiteral("диск заполнен");
        sales::SalesJournal::setWriteFault([&fault] { return fault; });
        f.drop(QStringLiteral("obmen_1.csv"));
        f.scheduler.advance(20000);
        QCOMPARE(f.exchangeFiles(), QStringList{QStringLiteral("obmen_1.csv")});
        QVERIFY(f.printedNames().isEmpty());
        QVERIFY(d.chbx_auto());
        QVERIFY(f.dialogs.messages().isEmpty());
        QVERIFY2(d.queueStateText().contains(QStringLiteral("obmen_1.csv")) &&
                     d.queueStateText().contains(QStringLiteral("диск заполнен")),
                 qPrintable(d.queueStateText()));
        fault.clear();
        f.scheduler.advance(120000);
        QCOMPARE(f.printedNames(), QStringList{QStringLiteral("Хлеб")});
        QVERIFY(f.exchangeFiles().isEmpty());
        QCOMPARE(f.sales().size(), 1);
        QVERIFY(d.queueStateText().isEmpty());
    }

    // The register switched off for a while: automatic mode goes on taking files, the queue tries
    // again, and every file is printed once when the register is back.
    void registerOffForAWhile()
    {
        test::CycleFixture f;
        fiscal::EmulatorFaults off;
        off.offline = true;
        f.setFaults(off);
        app::Desk &d = f.restart(true);
        f.drop(QStringLiteral("obmen_1.csv"), test::CycleFixture::sale(QStringLiteral("Первый")));
        f.scheduler.advance(20000);
        f.drop(QStringLiteral("obmen_2.csv"), test::CycleFixture::sale(QStringLiteral("Второй")));
        f.scheduler.advance(40000);
        QVERIFY(d.chbx_auto());
        QVERIFY(d.Timer_loaddata.enabled() || d.Timer_movefile.enabled() || d.Timer_printcheck.enabled() ||
                d.Timer_delay.enabled());
        QCOMPARE(f.sales().size(), 2);
        QVERIFY(f.printedNames().isEmpty());
        f.setFaults({});
        f.scheduler.advance(180000);
        QCOMPARE(f.printedNames(), (QStringList{QStringLiteral("Первый"), QStringLiteral("Второй")}));
    }

    // Killed after the intent; another program then prints its own receipt of the same type and
    // total under the expected number: it is not this sale's, which is printed in its turn.
    void anotherProgramsReceiptOfTheSameTotal()
    {
        test::CycleFixture f;
        app::Desk &d = *f.desk;
        queueSale(d, QStringLiteral("Начало"));
        d.queue().run(); // the shift is open now
        test::crashAt(d, QStringLiteral("IntentRecorded"));
        const qint64 id = queueSale(d, QStringLiteral("Хлеб"), QStringLiteral("100"));
        QVERIFY_THROWS_EXCEPTION(test::Crash, d.queue().run());
        f.desk.reset();
        otherProgramSells(f, QStringLiteral("Чужой"), 1000000);
        f.restart();
        f.scheduler.advance(60000);
        QCOMPARE(f.printedNames(),
                 (QStringList{QStringLiteral("Начало"), QStringLiteral("Чужой"), QStringLiteral("Хлеб")}));
        const sales::Sale sale = *saleOf(f, id);
        QCOMPARE(sale.state, SaleState::Done);
        QCOMPARE(f.registerState().journal.last().number, int(sale.documentNumber));
    }

    // Killed right after its receipt was made; the cashier takes it off the queue and asks to print
    // it now: it is read back first, found printed, and never printed twice.
    void dropAndRetrySettleFirst()
    {
        test::CycleFixture f;
        app::Desk &d = *f.desk;
        test::crashAt(d, QStringLiteral("Printed"));
        const qint64 id = queueSale(d, QStringLiteral("Хлеб"));
        QVERIFY_THROWS_EXCEPTION(test::Crash, d.queue().run());
        fiscal::EmulatorFaults off;
        off.offline = true;
        f.setFaults(off); // started while the register is off: the outcome stays unknown
        app::Desk &again = f.restart();
        QCOMPARE(saleOf(f, id)->state, SaleState::Printing);
        f.setFaults({});
        QString why;
        QVERIFY(!again.queue().drop(id, &why));
        QVERIFY2(why.contains(QStringLiteral("уже напечатан")), qPrintable(why));
        QCOMPARE(saleOf(f, id)->state, SaleState::Done);
        QVERIFY(!again.queue().printNow(id, &why));
        f.scheduler.advance(60000);
        QCOMPARE(f.printedNames(), QStringList{QStringLiteral("Хлеб")});
    }

    // A non-fiscal document another program left open: the next sale cancels it and prints.
    void nonfiscalDocumentLeftOpen()
    {
        test::CycleFixture f;
        {
            fiscal::RegisterEmulator other(f.registerDir(), f.clock);
            QCOMPARE(other.open(), 0);
            QCOMPARE(other.beginNonfiscalDocument(), 0);
            other.setParam(Libfptr::LIBFPTR_PARAM_TEXT, QStringLiteral("чужой текст"));
            QCOMPARE(other.printText(), 0);
            other.close();
        }
        app::Desk &d = f.restart();
        const qint64 id = queueSale(d, QStringLiteral("Хлеб"));
        d.queue().run();
        f.scheduler.advance(60000);
        QCOMPARE(saleOf(f, id)->state, SaleState::Done);
        QCOMPARE(f.printedNames(), QStringList{QStringLiteral("Хлеб")});
        QVERIFY(!f.registerState().openDocument);
    }

    // A file that stays in the folder (no archive folder) and is touched later is that sale, not
    // a new one.
    void fileKeptAndTouchedIsTheSameSale()
    {
        test::CycleFixture f;
        app::Desk &d = f.restart();
        d.setE_dir_archive(QString());
        d.setChbx_auto(true);
        f.drop(QStringLiteral("obmen_1.csv"));
        f.scheduler.advance(30000);
        QCOMPARE(f.printedNames(), QStringList{QStringLiteral("Хлеб")});
        QFile file(QDir(f.exchangeDir()).filePath(QStringLiteral("obmen_1.csv")));
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(3600), QFileDevice::FileModificationTime));
        file.close();
        f.scheduler.advance(60000);
        QCOMPARE(f.printedNames(), QStringList{QStringLiteral("Хлеб")});
        QCOMPARE(f.sales().size(), 1);
    }

    // The queue halted by a moment of journal trouble tries again by itself (as `serve` needs).
    void haltedQueueTriesAgainByItself()
    {
        test::CycleFixture f;
        app::Desk &d = *f.desk;
        const qint64 id = queueSale(d, QStringLiteral("Хлеб"));
        QString fault = QStringLiteral("база данных заблокирована");
        sales::SalesJournal::setWriteFault([&fault] { return fault; });
        d.queue().request();
        QVERIFY(d.queue().halted());
        QVERIFY(f.printedNames().isEmpty());
        fault.clear();
        f.scheduler.advance(60000);
        QVERIFY(!d.queue().halted());
        QCOMPARE(saleOf(f, id)->state, SaleState::Done);
        QCOMPARE(f.printedNames(), QStringList{QStringLiteral("Хлеб")});
    }

    // A sale journaled on a computer whose separator is "," (the setting left blank) prints on one
    // whose separator is ".", and the other way round.
    void storedReceiptDoesNotDependOnTheLocale_data()
    {
        QTest::addColumn<QChar>("before");
        QTest::addColumn<QChar>("after");
        QTest::newRow("comma, then point") << QChar(u',') << QChar(u'.');
        QTest::newRow("point, then comma") << QChar(u'.') << QChar(u',');
    }
    void storedReceiptDoesNotDependOnTheLocale()
    {
        QFETCH(QChar, before);
        QFETCH(QChar, after);
        test::CycleFixture f;
        f.separator = before;
        app::Desk &d = f.restart();
        d.receipt().setE_delimitter(QString());
        const qint64 id = queueSale(d, QStringLiteral("Хлеб"), QStringLiteral("45") + before + QStringLiteral("5"));
        f.separator = after;
        f.restart();
        f.scheduler.advance(60000);
        QCOMPARE(saleOf(f, id)->state, SaleState::Done);
        QCOMPARE(f.registerState().journal.last().total.toString(), QStringLiteral("45.5"));
    }

    // A write-off killed after its intent (before or after it was made) is printed once: settled by
    // the register's count of documents, not by a cancel.
    void writeOffKilledAfterItsIntent_data()
    {
        QTest::addColumn<QString>("step");
        QTest::newRow("before it was begun") << QStringLiteral("IntentRecorded");
        QTest::newRow("after it was made") << QStringLiteral("Printed");
    }
    void writeOffKilledAfterItsIntent()
    {
        QFETCH(QString, step);
        test::CycleFixture f;
        app::Desk &d = *f.desk;
        queueSale(d, QStringLiteral("Начало"));
        d.queue().run();
        test::crashAt(d, step);
        const qint64 id = queueSale(d, QStringLiteral("Сыр"), QStringLiteral("45,5"), true);
        QVERIFY_THROWS_EXCEPTION(test::Crash, d.queue().run());
        f.restart();
        f.scheduler.advance(60000);
        QCOMPARE(saleOf(f, id)->state, SaleState::Done);
        QCOMPARE(nonfiscalCount(f.registerState().journal, QStringLiteral("СПИСАНИЕ")), 1);
        QVERIFY(!f.registerState().openDocument);
    }

    // Killed after its receipt was made; then the fiscal storage (or the whole register) is
    // replaced: the sale is held for the cashier with a reason naming the change and is never
    // printed again by itself; the sales after it print on the new one.
    void registerOrStorageReplaced_data()
    {
        QTest::addColumn<bool>("newRegister");
        QTest::addColumn<QString>("said");
        QTest::newRow("a new fiscal storage") << false << QStringLiteral("ФН заменен");
        QTest::newRow("a new register") << true << QStringLiteral("ККМ заменена");
    }
    void registerOrStorageReplaced()
    {
        QFETCH(bool, newRegister);
        QFETCH(QString, said);
        test::CycleFixture f;
        app::Desk &d = *f.desk;
        test::crashAt(d, QStringLiteral("Printed"));
        const qint64 id = queueSale(d, QStringLiteral("Хлеб"));
        QVERIFY_THROWS_EXCEPTION(test::Crash, d.queue().run());
        f.desk.reset();
        QString error;
        QVERIFY2(fiscal::EmulatorFolder::replaceStorage(f.registerDir(), newRegister, &error), qPrintable(error));
        app::Desk &again = f.restart();
        const qint64 later = queueSale(again, QStringLiteral("Батон"));
        again.queue().request();
        f.scheduler.advance(120000);
        const sales::Sale held = *saleOf(f, id);
        QCOMPARE(held.state, SaleState::Held);
        QVERIFY2(held.reason.contains(said), qPrintable(held.reason));
        QCOMPARE(saleOf(f, later)->state, SaleState::Done);
        QCOMPARE(f.printedNames(), QStringList{QStringLiteral("Батон")}); // the new storage's journal
        std::optional<QList<fiscal::EmulatedDocument>> earlier =
            fiscal::EmulatorFolder::earlierDocuments(f.registerDir(), &error);
        QVERIFY2(earlier, qPrintable(error));
        int breads = 0;
        for (const fiscal::EmulatedDocument &doc : *earlier)
            breads += doc.kind == fiscal::DocumentKind::Receipt && doc.closed && !doc.cancelled ? 1 : 0;
        QCOMPARE(breads, 1);
    }

    // The fiscal storage did not answer at the closing: a passing fault, never final.
    void storageFaultAtTheClosingIsNotFinal()
    {
        test::CycleFixture f;
        fiscal::EmulatorFaults close;
        close.failClose = true;
        f.setFaults(close);
        app::Desk &d = f.restart();
        const qint64 id = queueSale(d, QStringLiteral("Хлеб"));
        d.queue().run();
        f.scheduler.advance(20000);
        QVERIFY(saleOf(f, id)->state != SaleState::Failed);
        QVERIFY(f.printedNames().isEmpty());
        f.setFaults({});
        f.scheduler.advance(120000);
        QCOMPARE(saleOf(f, id)->state, SaleState::Done);
        QCOMPARE(f.printedNames(), QStringList{QStringLiteral("Хлеб")});
    }

    // The computer's clock set back an hour: a file that arrives is taken after the settle time,
    // not an hour later.
    void clockSetBackDoesNotStallTheIntake()
    {
        test::CycleFixture f;
        f.settleMs = 1000;
        f.restart(true);
        f.scheduler.advance(4000);
        f.clock.set(f.clock.now().addSecs(-3600));
        f.drop(QStringLiteral("obmen_1.csv"));
        f.scheduler.advance(30000);
        QCOMPARE(f.printedNames(), QStringList{QStringLiteral("Хлеб")});
    }

    // With nobody at the screen no message box waits: a receipt printing cannot read goes to the
    // protocol, and the next file follows.
    void unattendedRoadOpensNoMessageBox()
    {
        test::CycleFixture f;
        app::Desk &d = f.restart();
        d.receipt().setE_delimitter(QStringLiteral(".")); // not this computer's separator
        d.setChbx_auto(true);
        f.drop(QStringLiteral("obmen_1.csv"));
        f.scheduler.advance(60000);
        QVERIFY2(f.dialogs.messages().isEmpty(), qPrintable(f.dialogs.messages().join(QLatin1Char('\n'))));
        QVERIFY(f.log().join(QLatin1Char('\n')).contains(QStringLiteral("Чек не отправлен в ККМ")));
    }
};

QTEST_GUILESS_MAIN(TestExactlyOnce)
#include "tst_exactlyonce.moc"
