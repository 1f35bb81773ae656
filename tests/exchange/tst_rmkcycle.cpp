// Automatic mode over the cashier database: every receipt the workstation closes becomes one
// document on the register, in order, across register faults and restarts of the program.
#include "cyclefixture.h"
#include "rmkfixture.h"

#include "cashdb/chequeindex.h"
#include "sales/salesjournal.h"
#include "sales/salestablemodel.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace zarvel;
using namespace rmkfixture;
using sales::SaleState;
using test::Crash;

namespace {

QString wareName(qint64 n)
{
    return QStringLiteral("Товар %1").arg(n);
}

// Receipt `n`: one ware of its own at n roubles, paid in cash.
QList<Tranz> closedReceipt(qint64 n)
{
    return {opening(n), ware(n, n, double(n), 1), closing(n)};
}

// The workstation's tables in `dir`, written again whole (the cached scans see the change).
struct Workstation {
    QTemporaryDir dir;
    QList<Tranz> records;
    int wares = 0;
    std::function<QList<Tranz>(qint64)> make = closedReceipt;

    bool write(int wareCount)
    {
        if (wareCount > wares) {
            QList<Ware> list;
            for (int i = 1; i <= wareCount; ++i)
                list << Ware{i, wareName(i)};
            if (!writeWares(dir.path(), list))
                return false;
            wares = wareCount;
        }
        QTemporaryDir other;
        if (!writeTranz(other.path(), records))
            return false;
        QFile grown(other.filePath(QStringLiteral("TranzT.DB")));
        QFile target(dir.filePath(QStringLiteral("TranzT.DB")));
        if (!grown.open(QIODevice::ReadOnly) || !target.open(QIODevice::ReadWrite))
            return false;
        return target.write(grown.readAll()) > 0;
    }
    bool add(qint64 from, qint64 to)
    {
        for (qint64 n = from; n <= to; ++n)
            records << make(n);
        return write(int(to));
    }
};

// The desk of the fixture switched to the cashier database of `ws`, started as at the program's start.
app::Desk &rmkDesk(test::CycleFixture &f, Workstation &ws, bool autoOn)
{
    app::Desk &d = f.restart(false, 1000, 100, 100);
    d.setE_dir_in(ws.dir.path());
    d.setChbx_rmk_atol(true);
    d.cycle().rmk().start();
    if (autoOn)
        d.setChbx_auto(true);
    return d;
}

QStringList names(qint64 from, qint64 to)
{
    QStringList out;
    for (qint64 n = from; n <= to; ++n)
        out << wareName(n);
    return out;
}

} // namespace

class TestRmkCycle : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { cashdb::clearChequeIndexes(); }

    // Receipts made before the first start are not printed; every later one is, in order, even
    // when several come between two polls; a restart goes on after the last one and the protocol
    // says how many it catches up.
    void everyReceiptInOrderAcrossRestarts()
    {
        test::CycleFixture f;
        Workstation ws;
        QVERIFY(ws.add(1, 2));
        app::Desk &d = rmkDesk(f, ws, true);
        QVERIFY(f.log().contains(QStringLiteral("Первый запуск с БД РМК: чеки по номер 2 не печатаются")));
        f.scheduler.advance(5000);
        QCOMPARE(f.printedNames(), QStringList());

        QVERIFY(ws.add(3, 5));
        f.scheduler.advance(10000);
        QCOMPARE(f.printedNames(), names(3, 5));
        QCOMPARE(d.lst_posnum, QStringList({"2", "3", "4", "5"}));
        QCOMPARE(d.e_lastposnum(), QStringLiteral("5"));

        // The program stops; two receipts are made meanwhile.
        f.desk.reset();
        QVERIFY(ws.add(6, 7));
        rmkDesk(f, ws, true);
        QVERIFY(f.log().contains(QStringLiteral("Догоняем чеки РМК, сделанные без программы: 2")));
        f.scheduler.advance(10000);
        QCOMPARE(f.printedNames(), names(3, 7));
        for (const sales::Sale &s : f.sales())
            QVERIFY(s.state == SaleState::Done || s.key.endsWith(QStringLiteral("#2")));
    }

    // A write-off is printed as the non-fiscal document "СПИСАНИЕ", the next receipt as a fiscal
    // receipt; a receipt still open at the workstation waits until it is closed.
    void writeOffAndOpenReceipt()
    {
        test::CycleFixture f;
        Workstation ws;
        QVERIFY(ws.add(1, 1));
        rmkDesk(f, ws, true);
        ws.records << opening(2) << ware(2, 2, 2, 1) << record(87, 2, 99.99) << closing(2) << opening(3)
                   << ware(3, 3, 3, 1);
        QVERIFY(ws.write(3));
        f.scheduler.advance(10000);
        QStringList nonFiscal;
        for (const fiscal::EmulatedDocument &doc : f.registerState().journal) {
            if (doc.kind == fiscal::DocumentKind::Nonfiscal)
                nonFiscal << doc.lines;
        }
        QCOMPARE(nonFiscal.value(0), QStringLiteral("СПИСАНИЕ"));
        QVERIFY(nonFiscal.join(QLatin1Char('\n')).contains(wareName(2)));
        QCOMPARE(f.printedNames(), QStringList());
        QCOMPARE(f.log().count(QStringLiteral("Чек 3 еще не закрыт на РМК, ждем")), 1);

        ws.records << closing(3);
        QVERIFY(ws.write(3));
        f.scheduler.advance(5000);
        QCOMPARE(f.printedNames(), names(3, 3));
    }

    // The register switched off: the receipt waits in the journal and is printed once it is back.
    // The test override names a receipt already handled: it is imported, never printed again.
    void registerOffAndTestOverride()
    {
        test::CycleFixture f;
        Workstation ws;
        QVERIFY(ws.add(1, 1));
        app::Desk &d = rmkDesk(f, ws, true);
        fiscal::EmulatorFaults off;
        off.offline = true;
        f.setFaults(off);
        QVERIFY(ws.add(2, 2));
        f.scheduler.advance(5000);
        QVERIFY(f.log().contains(QStringLiteral("ККМ недоступна, повтор загрузки чека")));
        f.setFaults({});
        f.scheduler.advance(5000);
        QCOMPARE(f.printedNames(), names(2, 2));

        QVERIFY(!d.setE_testcheck(QStringLiteral("2,5")));
        QVERIFY(d.setE_testcheck(QStringLiteral("2")));
        f.scheduler.advance(5000);
        QVERIFY(f.log().contains(QStringLiteral("Чек в списке отпечатанных")));
        QCOMPARE(f.printedNames(), names(2, 2));
    }

    // The debug page's list: numbers added by hand are not printed; a printed one stays.
    void listByHand()
    {
        test::CycleFixture f;
        Workstation ws;
        QVERIFY(ws.add(1, 3));
        app::Desk &d = rmkDesk(f, ws, false);
        QCOMPARE(d.lst_posnum, QStringList({"3"}));
        d.setE_numcheck3(QStringLiteral("5"));
        d.btn_addlastnumpos1Click();
        QCOMPARE(d.lst_posnum, QStringList({"3", "5"}));
        QVERIFY(ws.add(4, 6));
        d.setChbx_auto(true);
        f.scheduler.advance(5000);
        QCOMPARE(f.printedNames(), names(6, 6));
        d.setLst_posnumSelection({0, 2});
        d.MenuItem4Click();
        QCOMPARE(d.lst_posnum, QStringList({"3", "5", "6"}));
        QVERIFY2(f.log().contains(QStringLiteral("Чек 6 напечатан: из списка не удаляется")),
                 qPrintable(f.log().join(QLatin1Char('\n'))));

        // A receipt the register cannot print (no paper) waits, and the later ones behind it,
        // until the cashier takes it off the queue.
        fiscal::EmulatorFaults noPaper;
        noPaper.paperOut = true;
        f.setFaults(noPaper);
        QVERIFY(ws.add(7, 8));
        f.scheduler.advance(5000);
        QVERIFY2(d.queueStateText().contains(QStringLiteral("нет бумаги")), qPrintable(d.queueStateText()));
        QCOMPARE(f.printedNames(), names(6, 6));
        d.setE_numcheck3(QStringLiteral("7"));
        d.btn_addlastnumpos1Click();
        f.setFaults({});
        f.scheduler.advance(5000);
        QCOMPARE(f.printedNames(), QStringList({wareName(6), wareName(8)}));
    }

    // A receipt the register refuses for its content fails once and holds nothing: the later
    // receipts print, and it is not tried again at every pause.
    void refusedReceiptFailsOnce()
    {
        test::CycleFixture f;
        Workstation ws;
        QVERIFY(ws.add(1, 1));
        rmkDesk(f, ws, true);
        fiscal::EmulatorFaults refuse;
        refuse.refuseClose = true; // a receipt refused for its content
        f.setFaults(refuse);
        QVERIFY(ws.add(2, 2));
        f.scheduler.advance(3000);
        f.setFaults({});
        QVERIFY(ws.add(3, 4));
        f.scheduler.advance(10000);
        QCOMPARE(f.printedNames(), names(3, 4));
        const QList<sales::Sale> all = f.sales();
        const sales::Sale failed = *std::find_if(all.cbegin(), all.cend(), [](const sales::Sale &s) {
            return s.key.endsWith(QStringLiteral("#2"));
        });
        QCOMPARE(failed.state, SaleState::Failed);
        QCOMPARE(failed.attempts, 1);
        int cancelled = 0;
        for (const fiscal::EmulatedDocument &doc : f.registerState().journal)
            cancelled += doc.cancelled ? 1 : 0;
        QVERIFY(cancelled <= 1);
    }

    // Tried as a cashier would: a receipt left open at the workstation holds the later ones for
    // the wait only; the page "Отпечатано" shows it passed over, and it prints once closed.
    void openReceiptPassedOverAndPrintedWhenClosed()
    {
        test::CycleFixture f;
        Workstation ws;
        QVERIFY(ws.add(1, 1));
        app::Desk &d = rmkDesk(f, ws, false);
        d.settings.rmkOpenWaitMin = 2;
        d.setChbx_auto(true);
        ws.records << opening(2) << ware(2, 2, 2, 1) << closedReceipt(3) << closedReceipt(4);
        QVERIFY(ws.write(4));
        f.scheduler.advance(60000);
        QCOMPARE(f.printedNames(), QStringList());
        QCOMPARE(f.log().count(QStringLiteral("Чек 2 еще не закрыт на РМК, ждем")), 1);

        f.scheduler.advance(70000);
        QVERIFY(f.log().contains(QStringLiteral("Чек 2 не закрыт на РМК 2 мин., печатаем следующие")));
        QCOMPARE(f.printedNames(), names(3, 4));
        d.setLst_filesFilter(sales::SalesFilter::Waiting);
        sales::SalesTableModel &page = d.lst_files();
        QCOMPARE(page.rowCount(), 1);
        QCOMPARE(page.data(page.index(0, sales::SalesTableModel::ColWhat)).toString(), QStringLiteral("чек РМК №2"));
        QCOMPARE(page.data(page.index(0, sales::SalesTableModel::ColState)).toString(),
                 QStringLiteral("не закрыт на РМК"));
        QVERIFY(page.data(page.index(0, sales::SalesTableModel::ColReason)).toString().contains(QStringLiteral("пропущен")));

        ws.records << closing(2) << closedReceipt(5);
        QVERIFY(ws.write(5));
        f.scheduler.advance(10000);
        QCOMPARE(f.printedNames(), (QStringList{wareName(3), wareName(4), wareName(2), wareName(5)}));
        QCOMPARE(d.lst_files().rowCount(), 0); // the page reads the journal again when shown
    }

    // "Закачать  в чек" with "автомат" off shows the newest receipt and records nothing; ticked
    // afterwards, every receipt prints in order, none passed over.
    void loadByHandThenAutomatic()
    {
        test::CycleFixture f;
        Workstation ws;
        QVERIFY(ws.add(1, 1));
        app::Desk &d = rmkDesk(f, ws, false);
        QVERIFY(ws.add(2, 4));
        const int before = int(f.sales().size());
        for (int i = 0; i < 2; ++i) {
            d.btn_loaddataClick();
            QCOMPARE(d.E_posnum(), QStringLiteral("4"));
            QCOMPARE(d.receipt().vrtgrd1().cell(1, zarvel::receipt::ColName), wareName(4));
            QCOMPARE(int(f.sales().size()), before);
        }
        d.setChbx_auto(true);
        f.scheduler.advance(10000);
        QCOMPARE(f.printedNames(), names(2, 4));
    }

    // A new database whose numbers start again: automatic mode stops with a message, nothing is
    // printed, and "Начать с чека N" goes on from there.
    void numbersStartAgain()
    {
        test::CycleFixture f;
        Workstation ws;
        QVERIFY(ws.add(1, 3));
        app::Desk &d = rmkDesk(f, ws, true);
        QVERIFY(ws.add(4, 5));
        f.scheduler.advance(5000);
        QCOMPARE(f.printedNames(), names(4, 5));
        ws.records.clear();
        QFile::remove(ws.dir.filePath(QStringLiteral("TranzT.DB")));
        cashdb::clearChequeIndexes();
        QVERIFY(ws.add(1, 2));
        f.scheduler.advance(5000);
        QVERIFY(!d.chbx_auto());
        QCOMPARE(d.rmkRestartOffer(), std::optional<qint64>(1));
        QVERIFY(f.dialogs.messages().last().contains(QStringLiteral("Номера чеков РМК начались заново")));
        QCOMPARE(f.printedNames(), names(4, 5));

        f.dialogs.yesNoAnswers.enqueue(true);
        d.btn_rmk_restartClick();
        QCOMPARE(d.rmkRestartOffer(), std::nullopt);
        d.setChbx_auto(true);
        f.scheduler.advance(5000);
        QCOMPARE(f.printedNames(), (QStringList{wareName(4), wareName(5), wareName(1), wareName(2)}));
    }

    // 300 receipts written while the cycle runs, the register failing at random and the program
    // killed at random moments: each closed receipt becomes exactly one receipt on the register,
    // in the order of the numbers.
    void soak()
    {
        const int count = qEnvironmentVariableIsSet("ZARVEL_SOAK_RECEIPTS")
                              ? qEnvironmentVariableIntValue("ZARVEL_SOAK_RECEIPTS")
                              : 300;
        QRandomGenerator rng(qEnvironmentVariableIsSet("ZARVEL_SOAK_SEED")
                                 ? quint32(qEnvironmentVariableIntValue("ZARVEL_SOAK_SEED"))
                                 : 20240301u);
        test::CycleFixture f;
        f.dialogs.onMessage = [&](const QString &) { f.setFaults({}); };
        Workstation ws;
        // Receipt 5 is left open at the workstation for good; the register refuses receipt 9 for
        // its content (a quantity of 0). Neither holds the others.
        constexpr qint64 kAbandonedOpen = 5;
        constexpr qint64 kRefused = 9;
        ws.make = [](qint64 n) {
            if (n == kAbandonedOpen)
                return QList<Tranz>{opening(n), ware(n, n, double(n), 1)};
            if (n == kRefused)
                return QList<Tranz>{opening(n), ware(n, n, double(n), 1), ware(n, n, double(n), 0), closing(n)};
            return closedReceipt(n);
        };
        QVERIFY(ws.write(count)); // every ware at once
        QVERIFY(ws.add(1, 1));
        int crashes = 0;
        int reports = 0;
        const auto start = [&] {
            // Between two runs another program prints an X or a Z report now and then.
            if (f.desk && rng.bounded(3) == 0) {
                f.reportFromOutside(rng.bounded(2) == 0);
                ++reports;
            }
            app::Desk &d = rmkDesk(f, ws, false);
            d.settings.rmkOpenWaitMin = 1;
            d.setChbx_auto(true);
            test::crashSometimes(d, rng, 2);
        };
        start();
        qint64 written = 1;
        for (int round = 0; round < count * 40; ++round) {
            if (written == count && round % 25 == 0 && f.printedNames().size() >= count - 3)
                break;
            if (written < count && rng.bounded(6) == 0) {
                // The workstation closes a few receipts between two looks of the cycle.
                const qint64 upto = std::min<qint64>(count, written + 1 + rng.bounded(12));
                QVERIFY(ws.add(written + 1, upto));
                written = upto;
            }
            const fiscal::EmulatorFaults faults = test::randomFaults(rng, 24);
            f.setFaults(faults);
            try {
                f.scheduler.advance(100 + rng.bounded(1500));
            } catch (const Crash &) {
                ++crashes;
                start();
                continue;
            }
            if (rng.bounded(15) == 0) {
                ++crashes;
                start();
            }
        }
        f.setFaults({});
        f.desk.reset();
        cashdb::clearChequeIndexes();
        start();
        f.desk->cycle().onStep = nullptr;
        f.desk->queue().setOnStep(nullptr);
        f.scheduler.advance(120000);

        const QStringList printed = f.printedNames();
        QStringList expected = names(2, count);
        expected.removeOne(wareName(kAbandonedOpen));
        expected.removeOne(wareName(kRefused));
        if (printed != expected) {
            for (const sales::Sale &s : f.sales())
                qWarning("%s %s %s attempts %d", qPrintable(s.key.section(QLatin1Char('#'), -1)),
                         qPrintable(sales::saleStateText(s.state)), qPrintable(s.reason), s.attempts);
            qWarning("printed: %s", qPrintable(printed.join(QLatin1Char(','))));
        }
        QCOMPARE(printed, expected);
        for (const sales::Sale &s : f.sales()) {
            if (s.key.endsWith(QStringLiteral("#%1").arg(kAbandonedOpen)))
                QCOMPARE(s.state, SaleState::Open);
            if (s.key.endsWith(QStringLiteral("#%1").arg(kRefused)))
                QCOMPARE(s.state, SaleState::Failed);
        }
        for (const fiscal::EmulatedDocument &doc : f.registerState().journal)
            QVERIFY(doc.closed || doc.cancelled);
        qInfo("%d receipts, %d crashes, %d reports between runs", count, crashes, reports);
        QVERIFY(crashes > 0);
    }
};

QTEST_GUILESS_MAIN(TestRmkCycle)
#include "tst_rmkcycle.moc"
