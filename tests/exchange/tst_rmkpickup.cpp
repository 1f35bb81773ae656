// The pickup from the cashier database on the journal of sales: which receipt comes next, every
// one in increasing order, the first start, restarts, open and abandoned receipts.
#include "sales/receiptsnapshot.h"
#include "exchange/rmkpickup.h"
#include "sales/salesjournal.h"

#include "cashdb/chequeindex.h"
#include "core/clock.h"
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
using Outcome = RmkPickup::Outcome;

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
            QCOMPARE(pickup.start(), 0);
            QCOMPARE(pickup.numbers(), QList<qint64>({3}));
            QCOMPARE(pickup.poll(f.form, f.protocols, f.dialogs).outcome, Outcome::Nothing);

            QVERIFY(writeInPlace(f.db.path(), receipts(1, 6)));
            for (qint64 n : {4, 5}) {
                const RmkPickup::Poll p = pickup.poll(f.form, f.protocols, f.dialogs);
                QCOMPARE(p.outcome, Outcome::Loaded);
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
        QCOMPARE(again.start(), 1);
        QCOMPARE(again.poll(f.form, f.protocols, f.dialogs).number, 6);
        QCOMPARE(again.poll(f.form, f.protocols, f.dialogs).outcome, Outcome::Nothing);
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
            const RmkPickup::Poll p = pickup.poll(f.form, f.protocols, f.dialogs);
            QCOMPARE(p.outcome, Outcome::Waiting);
            QCOMPARE(p.number, 2);
            QCOMPARE(f.form.vrtgrd1().dataRowCount(), 0);
        }
        // Closed now: printed once closed.
        table << closing(2) << opening(3) << ware(3, 1, 1, 1) << record(56, 3) << opening(4) << record(55, 4);
        table << receipts(5, 5);
        QVERIFY(writeInPlace(f.db.path(), table));
        QCOMPARE(pickup.poll(f.form, f.protocols, f.dialogs).outcome, Outcome::Loaded);
        RmkPickup::Poll p = pickup.poll(f.form, f.protocols, f.dialogs);
        QCOMPARE(p.outcome, Outcome::Skipped);
        QCOMPARE(p.number, 3);
        QCOMPARE(f.journal->findKey(rmkSource(), rmkSaleKey(f.db.path(), 3))->reason,
                 QStringLiteral("Пропущен: чек отменен на РМК"));
        p = pickup.poll(f.form, f.protocols, f.dialogs);
        QCOMPARE(p.outcome, Outcome::Skipped);
        QCOMPARE(p.number, 4);

        // The wares table is gone: the import fails and is tried again, nothing recorded.
        QVERIFY(
            QFile::rename(f.db.filePath(QStringLiteral("SprT.DB")), f.db.filePath(QStringLiteral("x.DB"))));
        p = pickup.poll(f.form, f.protocols, f.dialogs);
        QCOMPARE(p.outcome, Outcome::Failed);
        QCOMPARE(p.number, 5);
        QVERIFY(
            QFile::rename(f.db.filePath(QStringLiteral("x.DB")), f.db.filePath(QStringLiteral("SprT.DB"))));
        p = pickup.poll(f.form, f.protocols, f.dialogs);
        QCOMPARE(p.outcome, Outcome::Loaded);
        QCOMPARE(p.number, 5);
        QCOMPARE(pickup.numbers(), QList<qint64>({1, 2, 3, 4, 5}));

        // The test override takes a number the journal holds: imported, not to be printed.
        p = pickup.poll(f.form, f.protocols, f.dialogs, 2);
        QCOMPARE(p.outcome, Outcome::AlreadyHandled);
        QCOMPARE(f.form.vrtgrd1().dataRowCount(), 1);
    }

    void writeOffIsCaptured()
    {
        Fixture f;
        QVERIFY(writeWares(f.db.path(), {{1, QStringLiteral("Хлеб")}}));
        QVERIFY(writeTranz(f.db.path(), {}));
        RmkPickup pickup(*f.journal, f.db.path());
        QCOMPARE(pickup.start(), 0);
        QVERIFY(pickup.numbers().isEmpty());
        QVERIFY(writeInPlace(f.db.path(), {opening(1), ware(1, 1, 5, 1), record(87, 1, 99.99), closing(1)}));
        const RmkPickup::Poll p = pickup.poll(f.form, f.protocols, f.dialogs);
        QCOMPARE(p.outcome, Outcome::Loaded);
        QVERIFY(p.load.writeOff);
        bool ok = false;
        receipt::ReceiptForm restored(f.dialogs, f.protocols, QLatin1Char(','));
        QVERIFY(restoreReceipt(restored, f.journal->sale(p.saleId)->receipt, &ok));
        QVERIFY(ok);
    }
};

QTEST_GUILESS_MAIN(TestRmkPickup)
#include "tst_rmkpickup.moc"
