// The pickup from the cashier database on the journal of sales: which receipt comes next, every
// one in increasing order, the first start, restarts, open and abandoned receipts.
#include "sales/receiptsnapshot.h"
#include "exchange/rmkpickup.h"
#include "sales/salesjournal.h"

#include "cashdb/chequeindex.h"
#include "core/clock.h"
#include "core/error.h"
#include "core/protocols.h"
#include "receipt/receiptform.h"
#include "rmkfixture.h"
#include "support/recordingdialogs.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace zarvel;
using namespace zarvel::exchange;
using namespace rmkfixture;
using PollResult = RmkPickup::PollResult;

namespace {

QList<Tranz> receipts(int from, int to)
{
    QList<Tranz> out;
    for (int n = from; n <= to; ++n)
        out << opening(n) << ware(n, 1, n, 1) << closing(n);
    return out;
}

// Rewrites the table in place, as the workstation's appends leave it.
bool writeInPlace(const QString &dbFolder, const QList<Tranz> &records)
{
    QTemporaryDir other;
    if (!writeTranz(other.path(), records))
        return false;
    QFile grown(other.filePath(QStringLiteral("TranzT.DB")));
    QFile target(QDir(dbFolder).filePath(QStringLiteral("TranzT.DB")));
    if (!grown.open(QIODevice::ReadOnly) || !target.open(QIODevice::ReadWrite))
        return false;
    return target.write(grown.readAll()) > 0;
}

struct Fixture {
    QTemporaryDir db;
    QTemporaryDir data;
    ManualClock clock;
    test::RecordingDialogs dialogs;
    Protocols protocols{clock};
    receipt::ReceiptForm form{dialogs, protocols, QLatin1Char(',')};
    std::unique_ptr<SalesJournal> journal;

    Fixture() { reopen(); }
    // The poll's options at the fixture's time.
    RmkPickup::PollOptions at(std::optional<qint64> test = std::nullopt, qint64 openWaitMin = 30) const
    {
        RmkPickup::PollOptions o;
        o.testNumber = test;
        o.now = clock.now();
        o.openWaitMin = openWaitMin;
        return o;
    }
    void reopen()
    {
        journal.reset();
        journal = std::make_unique<SalesJournal>(data.filePath(QStringLiteral("journal.sqlite")), clock);
        journal->open();
    }
};

} // namespace

class TestRmkPickup : public QObject {
    Q_OBJECT
private slots:
    void init() { cashdb::clearChequeIndexes(); }

    // The first start takes only receipts made after it; each poll takes the next one, in order,
    // and a restart goes on after the last one.
    void everyReceiptOnceInOrder()
    {
        Fixture f;
        QVERIFY(writeWares(f.db.path(), {{1, QStringLiteral("Хлеб")}}));
        QVERIFY(writeTranz(f.db.path(), receipts(1, 3)));
        {
            RmkPickup pickup(*f.journal, f.db.path());
            QVERIFY(pickup.start().firstStart);
            QCOMPARE(pickup.numbers(), QList<qint64>({3}));
            QCOMPARE(pickup.poll(f.form, f.protocols, f.dialogs, f.at()).result, PollResult::Nothing);

            QVERIFY(writeInPlace(f.db.path(), receipts(1, 6)));
            for (qint64 n : {4, 5}) {
                const RmkPickup::Poll p = pickup.poll(f.form, f.protocols, f.dialogs, f.at());
                QCOMPARE(p.result, PollResult::Loaded);
                QCOMPARE(p.number, n);
                QCOMPARE(p.newest, 6);
                QCOMPARE(f.form.vrtgrd1().dataRowCount(), 1);
                const std::optional<Sale> sale = f.journal->sale(p.saleId);
                QCOMPARE(sale->state, SaleState::Loaded);
                QCOMPARE(sale->key, rmkSaleKey(f.db.path(), n));
                QCOMPARE(sale->total, QString::number(n));
            }
        }
        // A restart: the journal says where the pickup was.
        f.reopen();
        RmkPickup again(*f.journal, f.db.path());
        QCOMPARE(again.numbers(), QList<qint64>({3, 4, 5}));
        QCOMPARE(again.start().behind, 1);
        QCOMPARE(again.poll(f.form, f.protocols, f.dialogs, f.at()).number, 6);
        QCOMPARE(again.poll(f.form, f.protocols, f.dialogs, f.at()).result, PollResult::Nothing);
    }

    void openAbandonedAndFailingReceipts()
    {
        Fixture f;
        QVERIFY(writeWares(f.db.path(), {{1, QStringLiteral("Хлеб")}}));
        QVERIFY(writeTranz(f.db.path(), receipts(1, 1)));
        RmkPickup pickup(*f.journal, f.db.path());
        pickup.start();

        // Receipt 2 still open: nothing loaded, tried again.
        QList<Tranz> table = receipts(1, 1);
        table << opening(2) << ware(2, 1, 5, 1);
        QVERIFY(writeInPlace(f.db.path(), table));
        for (int i = 0; i < 2; ++i) {
            const RmkPickup::Poll p = pickup.poll(f.form, f.protocols, f.dialogs, f.at());
            QCOMPARE(p.result, PollResult::Waiting);
            QCOMPARE(p.number, 2);
            QCOMPARE(f.form.vrtgrd1().dataRowCount(), 0);
        }
        // Closed now: printed once closed.
        table << closing(2) << opening(3) << ware(3, 1, 1, 1) << record(56, 3) << opening(4) << record(55, 4);
        table << receipts(5, 5);
        QVERIFY(writeInPlace(f.db.path(), table));
        QCOMPARE(pickup.poll(f.form, f.protocols, f.dialogs, f.at()).result, PollResult::Loaded);
        RmkPickup::Poll p = pickup.poll(f.form, f.protocols, f.dialogs, f.at());
        QCOMPARE(p.result, PollResult::Skipped);
        QCOMPARE(p.number, 3);
        QCOMPARE(f.journal->findKey(rmkSource(), rmkSaleKey(f.db.path(), 3))->reason,
                 QStringLiteral("Пропущен: чек отменен на РМК"));
        p = pickup.poll(f.form, f.protocols, f.dialogs, f.at());
        QCOMPARE(p.result, PollResult::Skipped);
        QCOMPARE(p.number, 4);

        // The wares table is gone: the import fails and is tried again, nothing recorded.
        QVERIFY(
            QFile::rename(f.db.filePath(QStringLiteral("SprT.DB")), f.db.filePath(QStringLiteral("x.DB"))));
        p = pickup.poll(f.form, f.protocols, f.dialogs, f.at());
        QCOMPARE(p.result, PollResult::Failed);
        QCOMPARE(p.number, 5);
        QVERIFY(
            QFile::rename(f.db.filePath(QStringLiteral("x.DB")), f.db.filePath(QStringLiteral("SprT.DB"))));
        p = pickup.poll(f.form, f.protocols, f.dialogs, f.at());
        QCOMPARE(p.result, PollResult::Loaded);
        QCOMPARE(p.number, 5);
        QCOMPARE(pickup.numbers(), QList<qint64>({1, 2, 3, 4, 5}));
        QCOMPARE(f.journal->findKey(rmkSource(), rmkSaleKey(f.db.path(), 2))->state, SaleState::Loaded);

        // The test override takes a number the journal holds: imported, not to be printed.
        p = pickup.poll(f.form, f.protocols, f.dialogs, f.at(2));
        QCOMPARE(p.result, PollResult::AlreadyHandled);
        QCOMPARE(f.form.vrtgrd1().dataRowCount(), 1);
    }

    // A receipt open at the workstation holds the later ones for the wait, counted from when the
    // program first saw it open; then they are taken, and it is taken in its turn once closed.
    void openReceiptPassedOver_data()
    {
        QTest::addColumn<int>("waitMin");
        QTest::addColumn<int>("minutesLater");
        QTest::addColumn<bool>("passed");
        QTest::newRow("within the wait") << 30 << 29 << false;
        QTest::newRow("after the wait") << 30 << 31 << true;
        QTest::newRow("no wait") << 0 << 0 << true;
    }
    void openReceiptPassedOver()
    {
        QFETCH(int, waitMin);
        QFETCH(int, minutesLater);
        QFETCH(bool, passed);
        Fixture f;
        QVERIFY(writeWares(f.db.path(), {{1, QStringLiteral("Хлеб")}}));
        QVERIFY(writeTranz(f.db.path(), receipts(1, 1)));
        RmkPickup pickup(*f.journal, f.db.path());
        pickup.start();
        QList<Tranz> table = receipts(1, 1);
        table << opening(2) << ware(2, 1, 2, 1) << receipts(3, 4);
        QVERIFY(writeInPlace(f.db.path(), table));
        RmkPickup::Poll p = pickup.poll(f.form, f.protocols, f.dialogs, f.at(std::nullopt, waitMin));
        QCOMPARE(p.result, PollResult::Waiting);
        QCOMPARE(p.number, 2);
        QCOMPARE(f.journal->findKey(rmkSource(), rmkSaleKey(f.db.path(), 2))->state, SaleState::Open);

        f.clock.advanceMs(qint64(minutesLater) * 60000);
        p = pickup.poll(f.form, f.protocols, f.dialogs, f.at(std::nullopt, waitMin));
        if (!passed) {
            QCOMPARE(p.result, PollResult::Waiting);
            QCOMPARE(p.number, 2);
            QVERIFY(p.passedOver.isEmpty());
            return;
        }
        QCOMPARE(p.result, PollResult::Loaded);
        QCOMPARE(p.number, 3);
        QCOMPARE(p.passedOver, (QList<std::pair<qint64, qint64>>{{2, minutesLater}}));
        const Sale open = *f.journal->findKey(rmkSource(), rmkSaleKey(f.db.path(), 2));
        QCOMPARE(open.state, SaleState::Open);
        QVERIFY(open.reason.contains(QStringLiteral("пропущен")));

        // Closed now: taken before the next new one, once; its open sale gives way to it.
        table << closing(2);
        QVERIFY(writeInPlace(f.db.path(), table));
        QList<qint64> taken;
        for (int i = 0; i < 3; ++i) {
            p = pickup.poll(f.form, f.protocols, f.dialogs, f.at(std::nullopt, waitMin));
            if (p.result == PollResult::Loaded)
                taken << p.number;
        }
        QCOMPARE(taken, QList<qint64>({2, 4}));
        int salesOf2 = 0;
        for (const Sale &s : f.journal->all())
            salesOf2 += s.key == rmkSaleKey(f.db.path(), 2) ? 1 : 0;
        QCOMPARE(salesOf2, 1);
        QCOMPARE(f.journal->findKey(rmkSource(), rmkSaleKey(f.db.path(), 2))->state, SaleState::Loaded);
    }

    // The folder spelled another way is the same folder: its numbers go on, nothing is skipped.
    void folderInTwoSpellings_data()
    {
        QTest::addColumn<QString>("spelling");
        QTest::newRow("trailing separator") << QStringLiteral("%1/");
        QTest::newRow("dot segments") << QStringLiteral("%1/../%2");
        QTest::newRow("link") << QStringLiteral("link");
    }
    void folderInTwoSpellings()
    {
        QFETCH(QString, spelling);
        Fixture f;
        QVERIFY(writeWares(f.db.path(), {{1, QStringLiteral("Хлеб")}}));
        QVERIFY(writeTranz(f.db.path(), receipts(1, 2)));
        QString other;
        if (spelling == QLatin1String("link")) {
            other = f.data.filePath(QStringLiteral("db-link"));
            QVERIFY(QFile::link(f.db.path(), other));
        } else {
            other = QString(spelling)
                        .replace(QStringLiteral("%1"), f.db.path())
                        .replace(QStringLiteral("%2"), QFileInfo(f.db.path()).fileName());
        }
        {
            RmkPickup pickup(*f.journal, f.db.path());
            QVERIFY(pickup.start().firstStart);
        }
        // A journal of an earlier version kept the folder as it was spelled.
        Sale legacy;
        legacy.source = rmkSource();
        legacy.key = QDir::cleanPath(QFileInfo(other).absoluteFilePath()) + QStringLiteral("#3");
        legacy.state = SaleState::Done;
        f.journal->add(legacy);
        QVERIFY(writeInPlace(f.db.path(), receipts(1, 5)));

        RmkPickup again(*f.journal, other);
        const RmkPickup::Start st = again.start();
        QVERIFY(!st.firstStart);
        QCOMPARE(again.numbers(), QList<qint64>({2, 3}));
        QCOMPARE(st.behind, 2);
        QCOMPARE(again.otherSpellings().isEmpty(), legacy.key.startsWith(rmkFolderIdentity(f.db.path()) + "#"));
        QCOMPARE(again.poll(f.form, f.protocols, f.dialogs, f.at()).number, 4);
        QCOMPARE(rmkSaleKey(other, 4), rmkSaleKey(f.db.path(), 4));
    }

    // Numbers that start again stop the pickup until the cashier says where to go on; nothing is
    // printed or skipped meanwhile.
    void numbersStartAgain_data()
    {
        QTest::addColumn<int>("newFrom");
        QTest::addColumn<int>("newTo");
        QTest::addColumn<qint64>("proposed");
        QTest::addColumn<bool>("identityChanged");
        // (The fixture's first records are alike: only the numbers tell.)
        QTest::newRow("a new database from 1") << 1 << 2 << qint64(1) << false;
        QTest::newRow("a new database going on above") << 20 << 22 << qint64(13) << true;
    }
    void numbersStartAgain()
    {
        QFETCH(int, newFrom);
        QFETCH(int, newTo);
        QFETCH(qint64, proposed);
        QFETCH(bool, identityChanged);
        Fixture f;
        QVERIFY(writeWares(f.db.path(), {{1, QStringLiteral("Хлеб")}}));
        QVERIFY(writeTranz(f.db.path(), receipts(1, 10)));
        RmkPickup pickup(*f.journal, f.db.path());
        pickup.start();
        QVERIFY(writeInPlace(f.db.path(), receipts(1, 12)));
        QCOMPARE(pickup.poll(f.form, f.protocols, f.dialogs, f.at()).number, 11);
        QCOMPARE(pickup.poll(f.form, f.protocols, f.dialogs, f.at()).number, 12);

        // The database is made again in the folder.
        QFile::remove(f.db.filePath(QStringLiteral("TranzT.DB")));
        cashdb::clearChequeIndexes();
        QVERIFY(writeTranz(f.db.path(), receipts(newFrom, newTo)));
        const int salesBefore = int(f.journal->all().size());
        RmkPickup::Poll p = pickup.poll(f.form, f.protocols, f.dialogs, f.at());
        QCOMPARE(p.result, PollResult::Restarted);
        QVERIFY(pickup.restart());
        QCOMPARE(pickup.restart()->proposed, proposed);
        QCOMPARE(pickup.restart()->identityChanged, identityChanged);
        QCOMPARE(int(f.journal->all().size()), salesBefore);
        {
            // A start says so as well.
            RmkPickup again(*f.journal, f.db.path());
            again.start();
            QVERIFY(again.restart());
        }

        pickup.restartFrom(proposed);
        QVERIFY(!pickup.restart());
        QList<qint64> taken;
        for (int i = 0; i < 4; ++i) {
            p = pickup.poll(f.form, f.protocols, f.dialogs, f.at());
            if (p.result == PollResult::Loaded)
                taken << p.number;
        }
        QList<qint64> expected;
        for (int n = newFrom; n <= newTo; ++n)
            expected << n;
        QCOMPARE(taken, expected);
        // A restart of the program goes on in the new numbers.
        RmkPickup again(*f.journal, f.db.path());
        QVERIFY(!again.start().firstStart);
        QVERIFY(!again.restart());
        QCOMPARE(again.lastNumber(), qint64(newTo));
        QVERIFY_THROWS_EXCEPTION(Error, pickup.restartFrom(newTo + 2));
    }

    // "Удалить строку": only a receipt waiting, failed or open goes, and is taken again; marks and
    // printed numbers stay.
    void forget_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qint64>("number");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("printed") << QStringLiteral("done") << qint64(2) << false;
        QTest::newRow("being printed") << QStringLiteral("printing") << qint64(2) << false;
        QTest::newRow("first start mark") << QStringLiteral("loaded") << qint64(1) << false;
        QTest::newRow("added by hand") << QStringLiteral("hand") << qint64(4) << false;
        QTest::newRow("failed") << QStringLiteral("failed") << qint64(2) << true;
        QTest::newRow("waiting") << QStringLiteral("loaded") << qint64(2) << true;
        QTest::newRow("open") << QStringLiteral("open") << qint64(2) << true;
    }
    void forget()
    {
        QFETCH(QString, kind);
        QFETCH(qint64, number);
        QFETCH(bool, allowed);
        Fixture f;
        QVERIFY(writeWares(f.db.path(), {{1, QStringLiteral("Хлеб")}}));
        QVERIFY(writeTranz(f.db.path(), receipts(1, 1)));
        RmkPickup pickup(*f.journal, f.db.path());
        pickup.start();
        QList<Tranz> table = receipts(1, 1);
        if (kind == QLatin1String("open"))
            table << opening(2) << ware(2, 1, 2, 1);
        else
            table << receipts(2, 2);
        QVERIFY(writeInPlace(f.db.path(), table));
        const RmkPickup::Poll p = pickup.poll(f.form, f.protocols, f.dialogs, f.at());
        QCOMPARE(p.number, 2);
        if (kind == QLatin1String("done"))
            f.journal->markDone(p.saleId, 7, QStringLiteral("123"));
        else if (kind == QLatin1String("printing"))
            f.journal->markPrinting(p.saleId, printing::PrintIntent{});
        else if (kind == QLatin1String("failed"))
            f.journal->markFailed(p.saleId, QStringLiteral("refused"));
        else if (kind == QLatin1String("hand"))
            QVERIFY(pickup.markHandled(4));
        RmkPickup fresh(*f.journal, f.db.path()); // the states as the journal holds them
        fresh.start();
        QCOMPARE(fresh.whyNotForget(number).isEmpty(), allowed);
        QCOMPARE(fresh.forget(number), allowed);
        QCOMPARE(fresh.numbers().contains(number), !allowed);
        if (!allowed)
            return;
        const RmkPickup::Poll again = fresh.poll(f.form, f.protocols, f.dialogs, f.at());
        QCOMPARE(again.number, number);
        QCOMPARE(again.result, kind == QLatin1String("open") ? PollResult::Waiting : PollResult::Loaded);
    }

    // The test override takes the named receipt only: the receipts below it are still taken.
    void testOverrideAboveTheLast()
    {
        Fixture f;
        QVERIFY(writeWares(f.db.path(), {{1, QStringLiteral("Хлеб")}}));
        QVERIFY(writeTranz(f.db.path(), receipts(1, 1)));
        RmkPickup pickup(*f.journal, f.db.path());
        pickup.start();
        QVERIFY(writeInPlace(f.db.path(), receipts(1, 5)));
        RmkPickup::Poll p = pickup.poll(f.form, f.protocols, f.dialogs, f.at(4));
        QCOMPARE(p.result, PollResult::Loaded);
        QCOMPARE(p.number, 4);
        QCOMPARE(pickup.poll(f.form, f.protocols, f.dialogs, f.at(4)).result, PollResult::AlreadyHandled);
        QList<qint64> taken;
        for (int i = 0; i < 4; ++i) {
            p = pickup.poll(f.form, f.protocols, f.dialogs, f.at());
            if (p.result == PollResult::Loaded)
                taken << p.number;
        }
        QCOMPARE(taken, QList<qint64>({2, 3, 5}));
    }

    void writeOffIsCaptured()
    {
        Fixture f;
        QVERIFY(writeWares(f.db.path(), {{1, QStringLiteral("Хлеб")}}));
        QVERIFY(writeTranz(f.db.path(), {}));
        RmkPickup pickup(*f.journal, f.db.path());
        QVERIFY(pickup.start().firstStart);
        QCOMPARE(pickup.numbers(), QList<qint64>({0}));
        QVERIFY(writeInPlace(f.db.path(), {opening(1), ware(1, 1, 5, 1), record(87, 1, 99.99), closing(1)}));
        const RmkPickup::Poll p = pickup.poll(f.form, f.protocols, f.dialogs, f.at());
        QCOMPARE(p.result, PollResult::Loaded);
        QVERIFY(p.load.writeOff);
        bool ok = false;
        receipt::ReceiptForm restored(f.dialogs, f.protocols, QLatin1Char(','));
        QVERIFY(restoreReceipt(restored, f.journal->sale(p.saleId)->receipt, &ok));
        QVERIFY(ok);
    }
};

QTEST_GUILESS_MAIN(TestRmkPickup)
#include "tst_rmkpickup.moc"
