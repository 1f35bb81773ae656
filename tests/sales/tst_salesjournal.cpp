#include "core/clock.h"
#include "sales/salesjournal.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using namespace zarvel;
using namespace zarvel::sales;

class TestSalesJournal : public QObject {
    Q_OBJECT

    static Sale fileSale(const QString &name, const QByteArray &content)
    {
        Sale s;
        s.source = QStringLiteral("file");
        s.key = name;
        s.contentHash =
            QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
        s.path = QStringLiteral("/in/") + name;
        s.receiptType = QStringLiteral("1 - Чек прихода");
        s.total = QStringLiteral("63,3");
        s.positions = 1;
        s.receipt = QByteArrayLiteral("{\"rows\":[]}");
        return s;
    }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // The figures of the health checks: every state counted (0 for none), the oldest sale still
    // waiting, and the last print even when an older sale was printed after a newer one.
    void figuresForTheHealthChecks()
    {
        QTemporaryDir dir;
        ManualClock clock(QDateTime(QDate(2026, 12, 16), QTime(9, 0)));
        SalesJournal j(dir.filePath(QStringLiteral("j.sqlite")), clock);
        j.open();
        SalesJournal::Figures empty = j.figures();
        QCOMPARE(empty.byState.size(), 8);
        QCOMPARE(empty.byState.value(SaleState::Done), 0);
        QVERIFY(!empty.oldestPending.isValid());
        QVERIFY(!empty.lastPrinted.isValid());

        const qint64 first = j.add(fileSale(QStringLiteral("obmen_1.csv"), "1"));
        clock.advanceMs(60'000);
        const qint64 second = j.add(fileSale(QStringLiteral("obmen_2.csv"), "2"));
        clock.advanceMs(60'000);
        const qint64 third = j.add(fileSale(QStringLiteral("obmen_3.csv"), "3"));
        j.markFailed(third, QStringLiteral("отказ"));
        clock.advanceMs(60'000);
        j.markDone(second, 11, QStringLiteral("111"));
        clock.advanceMs(60'000);
        const QDateTime firstPrinted = clock.now();
        SalesJournal::Figures f = j.figures();
        QCOMPARE(f.byState.value(SaleState::Loaded), 1);
        QCOMPARE(f.byState.value(SaleState::Done), 1);
        QCOMPARE(f.byState.value(SaleState::Failed), 1);
        QCOMPARE(f.oldestPending, QDateTime(QDate(2026, 12, 16), QTime(9, 0)));
        QCOMPARE(f.lastPrinted, firstPrinted.addSecs(-60));

        j.markDone(first, 12, QStringLiteral("112"));
        f = j.figures();
        QCOMPARE(f.byState.value(SaleState::Done), 2);
        QCOMPARE(f.byState.value(SaleState::Loaded), 0);
        QVERIFY(!f.oldestPending.isValid());
        QCOMPARE(f.lastPrinted, firstPrinted); // the older sale, printed last
    }

    void lifeOfASaleSurvivesReopening()
    {
        QTemporaryDir dir;
        ManualClock clock;
        const QString path = dir.filePath(QStringLiteral("sub/journal.sqlite"));
        qint64 id = 0;
        {
            SalesJournal j(path, clock);
            j.open();
            id = j.add(fileSale(QStringLiteral("obmen_1_1.csv"), "a"));
            j.setArchivePath(id, QStringLiteral("/arc/x.txt"));
            printing::PrintIntent intent;
            intent.expectedNumber = 17;
            intent.receiptType = fiscal::Libfptr::LIBFPTR_RT_SELL_RETURN;
            intent.total = fiscal::Amount::fromUnits(455000);
            j.markPrinting(id, intent);
            QCOMPARE(j.pending().size(), 1);
            QCOMPARE(j.pending(QStringLiteral("rmk")).size(), 0);
        }
        // The journal is kept in write-ahead-log mode (a setting stored in the file itself).
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("look"));
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next());
            QCOMPARE(q.value(0).toString(), QStringLiteral("wal"));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("look"));
        SalesJournal j(path, clock);
        j.open();
        std::optional<Sale> s = j.sale(id);
        QVERIFY(s);
        QCOMPARE(s->state, SaleState::Printing);
        QCOMPARE(s->expectedNumber, 17);
        QCOMPARE(s->attempts, 1);
        // The intent is kept with the number, to settle the print by its document.
        QCOMPARE(s->intent.expectedNumber, 17);
        QCOMPARE(s->intent.receiptType, fiscal::Libfptr::LIBFPTR_RT_SELL_RETURN);
        QCOMPARE(s->intent.total, fiscal::Amount::fromUnits(455000));
        QVERIFY(!s->intent.writeOff);
        QCOMPARE(s->archivePath, QStringLiteral("/arc/x.txt"));
        QCOMPARE(s->receipt, QByteArrayLiteral("{\"rows\":[]}"));
        QCOMPARE(s->created, clock.now());

        clock.advanceMs(1500);
        j.markDone(id, 17, QStringLiteral("1234567890"));
        s = j.sale(id);
        QCOMPARE(s->state, SaleState::Done);
        QCOMPARE(s->documentNumber, 17);
        QCOMPARE(s->fiscalSign, QStringLiteral("1234567890"));
        QCOMPARE(s->printed, clock.now());
        QVERIFY(j.pending().isEmpty());
        QCOMPARE(j.day(clock.now().date()).size(), 1);
        QCOMPARE(j.days(), QList<QDate>{clock.now().date()});
        QVERIFY(j.day(clock.now().date().addDays(-1)).isEmpty());

        QSqlDatabase probe = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("probe"));
        probe.setDatabaseName(path);
        QVERIFY(probe.open());
        QSqlQuery q(probe);
        QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("wal"));
        q.finish();
        probe.close();
        probe = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("probe"));
    }

    void sameNameAndContentIsOneSaleSameContentOtherNameIsAnother()
    {
        QTemporaryDir dir;
        ManualClock clock;
        SalesJournal j(dir.filePath(QStringLiteral("j.sqlite")), clock);
        j.open();
        const Sale a = fileSale(QStringLiteral("obmen_1_1.csv"), "loaf");
        const qint64 first = j.add(a);
        j.markFailed(first, QStringLiteral("отказ"));
        const qint64 second = j.add(a);
        j.markDone(second, 5, QStringLiteral("77"));
        QCOMPARE(j.find(a.source, a.key, a.contentHash)->id, second);
        QVERIFY(!j.find(a.source, QStringLiteral("obmen_2_1.csv"), a.contentHash));
        QVERIFY(!j.find(a.source, a.key, fileSale(a.key, "other").contentHash));
        QCOMPARE(j.findKey(a.source, a.key)->id, second);
        QCOMPARE(j.sale(first)->reason, QStringLiteral("отказ"));
    }

    // A second copy, a damaged file and a foreign database are refused and left as they are.
    void refusedJournals_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected");
        QTest::newRow("garbage") << QByteArray("this is not a database at all, just text\n").repeated(200)
                                 << QStringLiteral("недоступен");
        QTest::newRow("foreign database") << QByteArray() << QStringLiteral("это не журнал продаж");
    }
    void refusedJournals()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        ManualClock clock;
        const QString path = dir.filePath(QStringLiteral("j.sqlite"));
        if (content.isEmpty()) {
            QSqlDatabase other =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
            other.setDatabaseName(path);
            QVERIFY(other.open());
            QSqlQuery q(other);
            QVERIFY(q.exec(QStringLiteral("CREATE TABLE t (x INTEGER)")));
            q.finish();
            other.close();
            other = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("other"));
        } else {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        QFile before(path);
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray bytes = before.readAll();
        before.close();

        SalesJournal j(path, clock);
        try {
            j.open();
            QFAIL("opened");
        } catch (const JournalError &e) {
            QVERIFY2(e.message().contains(expected), qPrintable(e.message()));
        }
        QVERIFY(!j.isOpen());
        QVERIFY(before.open(QIODevice::ReadOnly));
        QCOMPARE(before.readAll(), bytes);
    }

    void secondCopyIsRefusedReadersAreNot()
    {
        QTemporaryDir dir;
        ManualClock clock;
        const QString path = dir.filePath(QStringLiteral("j.sqlite"));
        SalesJournal first(path, clock);
        first.open();
        first.add(fileSale(QStringLiteral("obmen_1.csv"), "x"));
        SalesJournal second(path, clock);
        QVERIFY_THROWS_EXCEPTION(JournalError, second.open());
        try {
            second.open();
        } catch (const JournalError &e) {
            QVERIFY(e.message().contains(QStringLiteral("другой копией")));
        }
        SalesJournal reader(path, clock);
        reader.open(SalesJournal::Access::ReadOnly);
        QCOMPARE(reader.all().size(), 1);
        QVERIFY_THROWS_EXCEPTION(JournalError, reader.markTest(1));
        first.close();
        second.open(); // the lock went with the first copy
        QCOMPARE(second.all().size(), 1);
    }

    // The print queue's thread writes through a companion connection: only while this program
    // holds the journal's lock through its own, never on its own nor after the owner closed.
    void aCompanionWritesOnlyUnderTheProgramsLock()
    {
        QTemporaryDir dir;
        ManualClock clock;
        const QString path = dir.filePath(QStringLiteral("j.sqlite"));
        SalesJournal companion(path, clock);
        try {
            companion.open(SalesJournal::Access::Companion);
            QFAIL("a companion opened a journal that nobody holds");
        } catch (const JournalError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("еще не открыла")), qPrintable(e.message()));
        }
        SalesJournal owner(path, clock);
        owner.open();
        companion.open(SalesJournal::Access::Companion);
        const qint64 id = owner.add(fileSale(QStringLiteral("obmen_1.csv"), "x"));
        companion.markTest(id); // the companion writes, the owner reads it
        QCOMPARE(owner.sale(id)->state, SaleState::Test);
        companion.close();
        QCOMPARE(owner.all().size(), 1); // the companion's close leaves the owner's lock
        SalesJournal second(path, clock);
        QVERIFY_THROWS_EXCEPTION(JournalError, second.open());
        owner.close();
        QVERIFY_THROWS_EXCEPTION(JournalError, companion.open(SalesJournal::Access::Companion));
    }

    void readOnlyNeedsAJournal()
    {
        QTemporaryDir dir;
        ManualClock clock;
        const QString path = dir.filePath(QStringLiteral("none.sqlite"));
        SalesJournal j(path, clock);
        QVERIFY_THROWS_EXCEPTION(JournalError, j.open(SalesJournal::Access::ReadOnly));
        QVERIFY(!QFile::exists(path));
    }

    // A journal written before the intent was kept (version 1): read as it is while another copy
    // writes it, given the intent's columns when opened for writing; its sales stay as they were.
    void olderJournalIsReadAndUpgraded()
    {
        QTemporaryDir dir;
        ManualClock clock;
        const QString path = dir.filePath(QStringLiteral("old.sqlite"));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old"));
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral(
                "CREATE TABLE sales (id INTEGER PRIMARY KEY AUTOINCREMENT, source TEXT NOT NULL, key TEXT NOT NULL, "
                "content_hash TEXT NOT NULL DEFAULT '', path TEXT NOT NULL DEFAULT '', archive_path TEXT NOT NULL "
                "DEFAULT '', receipt_type TEXT NOT NULL DEFAULT '', total TEXT NOT NULL DEFAULT '', positions "
                "INTEGER NOT NULL DEFAULT 0, receipt BLOB, state TEXT NOT NULL, reason TEXT NOT NULL DEFAULT '', "
                "expected_number INTEGER NOT NULL DEFAULT 0, document_number INTEGER NOT NULL DEFAULT 0, fiscal_sign "
                "TEXT NOT NULL DEFAULT '', attempts INTEGER NOT NULL DEFAULT 0, day TEXT NOT NULL, created TEXT NOT "
                "NULL, updated TEXT NOT NULL, printed TEXT NOT NULL DEFAULT '')")));
            QVERIFY(q.exec(QStringLiteral(
                "INSERT INTO sales (source, key, state, expected_number, day, created, updated) VALUES "
                "('file', 'obmen_1.csv', 'unknown', 7, '2021-03-15', '2021-03-15T14:05:09.123', "
                "'2021-03-15T14:05:09.123')")));
            QVERIFY(q.exec(QStringLiteral("PRAGMA user_version=1")));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("old"));

        SalesJournal reader(path, clock);
        reader.open(SalesJournal::Access::ReadOnly);
        QCOMPARE(reader.all().size(), 1);
        QVERIFY(!reader.all().first().intent.receiptType);
        reader.close();

        SalesJournal j(path, clock);
        j.open();
        std::optional<Sale> s = j.sale(1);
        QVERIFY(s);
        QCOMPARE(s->state, SaleState::Unknown);
        QCOMPARE(s->expectedNumber, 7);
        QVERIFY(!s->intent.receiptType && !s->intent.total && !s->intent.writeOff);
        printing::PrintIntent intent;
        intent.expectedNumber = 8;
        intent.writeOff = true;
        j.markPrinting(1, intent);
        QVERIFY(j.sale(1)->intent.writeOff);
    }

    // A journal of version 6 (before the Web Requests protocol): read as it is (it has no requests),
    // given the table of requests when opened for writing; its sales and reports stay; a uuid is
    // taken once.
    void journalOfVersion6IsUpgraded()
    {
        QTemporaryDir dir;
        ManualClock clock;
        const QString path = dir.filePath(QStringLiteral("six.sqlite"));
        {
            SalesJournal j(path, clock);
            j.open();
            Sale s;
            s.source = QStringLiteral("api");
            s.key = QStringLiteral("k1");
            j.add(s);
            j.addReport(QStringLiteral("r1"), ReportKind::X);
        }
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("six"));
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("DROP TABLE web_requests")));
            QVERIFY(q.exec(QStringLiteral("PRAGMA user_version=6")));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("six"));

        SalesJournal reader(path, clock);
        reader.open(SalesJournal::Access::ReadOnly);
        QCOMPARE(reader.webRequest(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e")), std::nullopt);
        QCOMPARE(reader.webRequestCounts().unfinished, 0);
        reader.close();

        SalesJournal j(path, clock);
        j.open();
        QCOMPARE(j.all().size(), 1);
        QVERIFY(j.reportByKey(QStringLiteral("r1")));
        const QString uuid = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
        const qint64 id = j.addWebRequest(uuid, "{}", QStringLiteral("http://127.0.0.1/x"));
        QVERIFY_THROWS_EXCEPTION(JournalError, j.addWebRequest(uuid, "{}", QString()));
        QCOMPARE(j.webRequest(uuid)->state, WebRequestState::Waiting);
        j.markWebRequestRunning(id);
        j.markWebRequestFinished(id, "[]");
        const std::optional<WebRequestEntry> done = j.webRequest(uuid);
        QCOMPARE(done->state, WebRequestState::Finished);
        QCOMPARE(done->results, QByteArray("[]"));
        QCOMPARE(done->callbackState, WebCallbackState::Pending); // it named an address
        QCOMPARE(j.webRequestsToCall().size(), 1);
        // Kept 30 days after its last change, then purged.
        QCOMPARE(j.purgeWebRequests(clock.now().addDays(-30)), 0);
        clock.advanceMs(qint64(31) * 24 * 3600 * 1000);
        QCOMPARE(j.purgeWebRequests(clock.now().addDays(-30)), 1);
        QCOMPARE(j.webRequest(uuid), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestSalesJournal)
#include "tst_salesjournal.moc"
