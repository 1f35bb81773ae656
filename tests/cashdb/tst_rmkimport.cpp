// The import of a workstation receipt by its number: the record walk over tables written with
// pxlib in the workstation's layout, and the index of receipt numbers that finds the records.
#include "cashdb/chequeindex.h"
#include "cashdb/rmkimport.h"
#include "core/error.h"

#include "rmkfixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace zarvel;
using namespace zarvel::cashdb;
using rmkfixture::Tranz;

namespace {

QList<rmkfixture::Ware> wares()
{
    return {{1, QStringLiteral("Хлеб")}, {2, QStringLiteral("Молоко")}, {3, QStringLiteral("Сахар")}};
}

// The actions as short texts: "add NAME|QUANTITY|PRICE|TYPE" or "log TEXT".
QStringList describe(const RmkImport &im)
{
    QStringList out;
    for (const ImportAction &a : im.actions) {
        if (a.kind == ImportAction::Kind::Log)
            out << QStringLiteral("log ") + a.text;
        else
            out << QStringLiteral("add %1|%2|%3|%4")
                       .arg(a.wareName, a.quantity, a.price)
                       .arg(a.typeCheckIndex);
    }
    return out;
}

} // namespace

class TestRmkImport : public QObject {
    Q_OBJECT
private slots:
    void init() { clearChequeIndexes(); }

    void walk_data()
    {
        QTest::addColumn<QList<Tranz>>("records");
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<bool>("writeOff");
        QTest::addColumn<int>("payment"); // 0: unset
        QTest::addColumn<int>("state");
        using namespace rmkfixture;
        const int closed = int(ReceiptState::Closed);
        const QString sale = QStringLiteral("log Продажа, внесли данные по товару ");

        QTest::newRow("one sale line")
            << QList<Tranz>{opening(5), ware(5, 1, 50, 2), closing(5)}
            << QStringList{"add Хлеб|2|50|0", sale + "Хлеб"} << false << 0 << closed;
        QTest::newRow("a line dropped by 12")
            << QList<Tranz>{opening(5), ware(5, 1, 50, 2), record(12, 5), ware(5, 2, 70, 1), closing(5)}
            << QStringList{"add Молоко|1|70|0", sale + "Молоко"} << false << 0 << closed;
        QTest::newRow("write-off 99,99")
            << QList<Tranz>{opening(5), ware(5, 1, 50, 2), record(87, 5, 99.99), ware(5, 2, 70, 1),
                            closing(5)}
            << QStringList{"add Хлеб|2|50|0", "log Списание, внесли данные по товару Хлеб",
                           "add Молоко|1|70|0", "log Списание, внесли данные по товару Молоко"}
            << true << 0 << closed;
        QTest::newRow("87 with 10 is a discount")
            << QList<Tranz>{opening(5), ware(5, 1, 50, 2), record(87, 5, 10), closing(5)}
            << QStringList{"add Хлеб|2|50|0", sale + "Хлеб"} << false << 0 << closed;
        QTest::newRow("returns of any size and fractions")
            << QList<Tranz>{opening(5), ware(5, 1, 50, -3, 2), ware(5, 2, 70, -0.5, 2),
                            ware(5, 3, 10, -250, 2), closing(5)}
            << QStringList{"log Внесли данные по товару Хлеб",   "add Хлеб|3|50|1",
                           "log Внесли данные по товару Молоко", "add Молоко|0,5|70|1",
                           "log Внесли данные по товару Сахар",  "add Сахар|250|10|1"}
            << false << 0 << closed;
        QTest::newRow("abandoned") << QList<Tranz>{opening(5), ware(5, 1, 50, 2), record(56, 5), closing(5)}
                                   << QStringList{} << false << 0 << int(ReceiptState::Abandoned);
        QTest::newRow("two receipts with one number")
            << QList<Tranz>{opening(5), ware(5, 1, 50, 2), closing(5),
                            opening(5), ware(5, 2, 70, 1), closing(5)}
            << QStringList{"add Хлеб|2|50|0", sale + "Хлеб", "add Молоко|1|70|0", sale + "Молоко"} << false
            << 0 << closed;
        QTest::newRow("payment kind from the 42 record")
            << QList<Tranz>{opening(5, 2), ware(5, 1, 50, 2, 1, 0), closing(5)}
            << QStringList{"add Хлеб|2|50|0", sale + "Хлеб"} << false << 2 << closed;
        QTest::newRow("Info 9 sets no payment kind")
            << QList<Tranz>{opening(5, 2), ware(5, 1, 50, 2, 1, 9), closing(5)}
            << QStringList{"add Хлеб|2|50|0", sale + "Хлеб"} << false << 0 << closed;
        QTest::newRow("a second 55 adds nothing")
            << QList<Tranz>{opening(5), ware(5, 1, 50, 2), closing(5), closing(5)}
            << QStringList{"add Хлеб|2|50|0", sale + "Хлеб"} << false << 0 << closed;
        QTest::newRow("still open") << QList<Tranz>{opening(5), ware(5, 1, 50, 2)} << QStringList{} << false
                                    << 0 << int(ReceiptState::Open);
        QTest::newRow("closed, then a new one open")
            << QList<Tranz>{opening(5), ware(5, 1, 50, 2), closing(5), opening(5)}
            << QStringList{"add Хлеб|2|50|0", sale + "Хлеб"} << false << 0 << int(ReceiptState::Open);
        QTest::newRow("55 without 42") << QList<Tranz>{ware(5, 1, 50, 2), closing(5)} << QStringList{}
                                       << false << 0 << int(ReceiptState::Unopened);
        QTest::newRow("unknown ware code") << QList<Tranz>{opening(5), ware(5, 404, 50, 2), closing(5)}
                                           << QStringList{"add |2|50|0", sale} << false << 0 << closed;
        QTest::newRow("other doc kind adds nothing")
            << QList<Tranz>{opening(5), ware(5, 1, 50, 2, 3), closing(5)} << QStringList{} << false << 0
            << closed;
        QTest::newRow("number not in the table") << QList<Tranz>{opening(6), ware(6, 1, 50, 2), closing(6)}
                                                 << QStringList{} << false << 0 << int(ReceiptState::Absent);
    }
    void walk()
    {
        QFETCH(QList<Tranz>, records);
        QFETCH(QStringList, actions);
        QFETCH(bool, writeOff);
        QFETCH(int, payment);
        QFETCH(int, state);
        QTemporaryDir dir;
        // Another receipt around it, which must not leak in.
        QList<Tranz> table{rmkfixture::opening(4), rmkfixture::ware(4, 3, 1, 1), rmkfixture::closing(4)};
        table << records;
        table << rmkfixture::opening(7) << rmkfixture::ware(7, 3, 1, 1) << rmkfixture::closing(7);
        QVERIFY(rmkfixture::writeTranz(dir.path(), table));
        QVERIFY(rmkfixture::writeWares(dir.path(), wares()));

        const RmkImport im = importRmkReceipt(dir.path(), 5, u',', ImportFlavor::ByNumber);
        QCOMPARE(im.error, std::nullopt);
        QCOMPARE(describe(im), actions);
        QCOMPARE(im.writeOff, writeOff);
        QCOMPARE(im.paymentKind.value_or(0), payment);
        QCOMPARE(int(im.state), state);
        qsizetype own = 0;
        for (const Tranz &t : records)
            own += t.cheque == 5 ? 1 : 0;
        QCOMPARE(im.sg2.size(), own);
    }

    void workGridAndPickupTexts()
    {
        QTemporaryDir dir;
        QVERIFY(rmkfixture::writeTranz(
            dir.path(),
            {rmkfixture::opening(9, 1), rmkfixture::ware(9, 2, 12.5, -2, 2, 1), rmkfixture::closing(9)}));
        QVERIFY(rmkfixture::writeWares(dir.path(), wares()));
        const RmkImport im = importRmkReceipt(dir.path(), 9, u'.', ImportFlavor::Pickup);
        QCOMPARE(im.sg2.size(), 3);
        QCOMPARE(im.sg2.at(1),
                 QStringList({"11", "2", "2", "12.5", "-2", "-25", "1", "time1", "9", "", "12.5", "-25"}));
        QCOMPARE(describe(im),
                 QStringList({"log Возврат, внесли данные по товару Молоко", "add Молоко|2|12.5|1"}));
        QCOMPARE(im.lastWareCode, QStringLiteral("2"));
        QCOMPARE(im.lastWareName, QStringLiteral("Молоко"));
        QCOMPARE(im.paymentKind, std::optional<int>(1));
    }

    void errorsEndTheImport()
    {
        QTemporaryDir dir;
        // No SprT.DB: the first ware line fails, nothing before it is lost.
        QVERIFY(rmkfixture::writeTranz(
            dir.path(), {rmkfixture::opening(9), rmkfixture::ware(9, 2, 1, 1), rmkfixture::closing(9)}));
        RmkImport im = importRmkReceipt(dir.path(), 9, u',', ImportFlavor::ByNumber);
        QVERIFY(im.error.has_value());
        QCOMPARE(im.sg2.size(), 3);
        QCOMPARE(im.positions, 0);

        im = importRmkReceipt(dir.filePath(QStringLiteral("nowhere")), 9, u',', ImportFlavor::ByNumber);
        QVERIFY(im.error->contains(QLatin1String("does not exist")));
        QVERIFY(im.sg2.isEmpty());

        QFile bad(dir.filePath(QStringLiteral("bad/TranzT.DB")));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("bad"))));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("not a table");
        bad.close();
        im = importRmkReceipt(dir.filePath(QStringLiteral("bad")), 9, u',', ImportFlavor::ByNumber);
        QCOMPARE(im.error, std::optional<QString>(QStringLiteral("No valid Paradox file !")));
    }

    // The index reads only the end of a table the workstation appended to, and gives the same
    // records as a walk of the whole table.
    void indexFollowsAppends()
    {
        QTemporaryDir dir;
        QList<Tranz> records;
        for (int n = 1; n <= 40; ++n)
            records << rmkfixture::opening(n) << rmkfixture::ware(n, n % 3 + 1, n, 1)
                    << rmkfixture::closing(n);
        const QString table = dir.filePath(QStringLiteral("TranzT.DB"));
        QVERIFY(rmkfixture::writeTranz(dir.path(), records, 1));
        QCOMPARE(chequeNumbersAfter(dir.path(), 37), QList<qint64>({38, 39, 40}));
        QVERIFY(chequeIndexStats(dir.path()).rebuilt);
        QCOMPARE(greatestIndexedCheque(dir.path()), 40);
        QCOMPARE(chequeNumbersAfter(dir.path(), 40), QList<qint64>());
        QCOMPARE(chequeIndexStats(dir.path()).blocksRead, 0); // unchanged: nothing read

        // The workstation appends receipts 41..60, in place.
        for (int n = 41; n <= 60; ++n)
            records << rmkfixture::opening(n) << rmkfixture::ware(n, 1, n, 1) << rmkfixture::closing(n);
        QTemporaryDir other;
        QVERIFY(rmkfixture::writeTranz(other.path(), records, 1));
        QFile grown(other.filePath(QStringLiteral("TranzT.DB")));
        QVERIFY(grown.open(QIODevice::ReadOnly));
        QFile target(table);
        QVERIFY(target.open(QIODevice::ReadWrite));
        QVERIFY(target.write(grown.readAll()) > 0);
        target.close();

        QCOMPARE(chequeNumbersAfter(dir.path(), 58), QList<qint64>({59, 60}));
        const ChequeIndexStats stats = chequeIndexStats(dir.path());
        QVERIFY(!stats.rebuilt);
        QCOMPARE(stats.records, records.size());
        // The new records fill 15 blocks of 1 KB; the last block known is read again; the 45 blocks
        // of the whole table are not.
        QVERIFY2(stats.blocksRead <= 16 && stats.blocksRead < stats.records / 4,
                 qPrintable(QString::number(stats.blocksRead)));

        // Every receipt's records as a filtered walk of the reader finds them.
        ParadoxTable walk;
        walk.setTableName(table);
        walk.setFiltered(true);
        walk.open();
        for (qint64 n : {1, 20, 40, 41, 60}) {
            walk.setFilterEquals(QStringLiteral("ChequeNumber"), n);
            QList<qint64> expected;
            for (walk.first(); !walk.eof(); walk.next())
                expected << walk.recNo();
            QList<qint64> got;
            for (const TranzRecord &r : tranzRecordsOfCheque(dir.path(), n)) {
                got << r.recNo;
                QVERIFY(walk.setRecNo(r.recNo));
                const TranzRecord viaReader = readTranzRecord(walk);
                QCOMPARE(r.tranzType, viaReader.tranzType);
                QCOMPARE(r.wareCode, viaReader.wareCode);
                QCOMPARE(r.priceWD, viaReader.priceWD);
                QCOMPARE(r.tranzDate, viaReader.tranzDate);
                QCOMPARE(r.tranzTime, viaReader.tranzTime);
            }
            QCOMPARE(got, expected);
        }

        // A table replaced by a shorter one is indexed again from the start.
        QVERIFY(QFile::remove(table));
        QVERIFY(rmkfixture::writeTranz(dir.path(), records.mid(0, 6), 1));
        QCOMPARE(chequeNumbersAfter(dir.path(), 0), QList<qint64>({1, 2}));
        QVERIFY(chequeIndexStats(dir.path()).rebuilt);
    }

    void tableWithoutTheColumns()
    {
        QTemporaryDir dir;
        QVERIFY(pxfixture::writeTable(dir.filePath(QStringLiteral("TranzT.DB")),
                                      {{QStringLiteral("ChequeNumber"), 4, 4}}, {{QVariant(1)}}, {1, 866}));
        const RmkImport im = importRmkReceipt(dir.path(), 1, u',', ImportFlavor::ByNumber);
        QVERIFY(im.error.has_value());
        QVERIFY(im.error->contains(QLatin1String("not found")));
    }
};

QTEST_GUILESS_MAIN(TestRmkImport)
#include "tst_rmkimport.moc"
