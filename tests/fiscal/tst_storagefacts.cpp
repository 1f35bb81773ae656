// What the register tells of its fiscal storage for the health checks, on the emulator and (as
// tst_storagefacts_atol) through the stand-in of the vendor's library: the documents not sent to
// the fiscal data operator and the paper by the documented status queries on both backends; the
// oldest unsent document's time, the storage's validity and the shift's start only where the
// register tells them (the vendor's documented queries do not: that backend leaves them unread).
// The faults "unsent", "oldest-unsent" and "fn-valid-until" make them bad on demand.
#include "core/clock.h"
#include "registerhelpers.h"
#include "support/testdriver.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace zarvel;
using namespace zarvel::fiscal;
using namespace zarvel::fiscal::test;

namespace {

const QDateTime kMorning(QDate(2026, 1, 20), QTime(9, 0, 0));

struct Facts {
    int unsent = -1;
    bool paperPresent = false;
    bool datesTold = false;
    StorageDates dates;
};

Facts readFacts(FiscalDriver &d)
{
    Facts f;
    d.setParam(Libfptr::LIBFPTR_PARAM_DATA_TYPE, Libfptr::LIBFPTR_DT_STATUS);
    if (d.queryData() == 0)
        f.paperPresent = d.getParamBool(Libfptr::LIBFPTR_PARAM_RECEIPT_PAPER_PRESENT);
    d.setParam(Libfptr::LIBFPTR_PARAM_FN_DATA_TYPE, Libfptr::LIBFPTR_FNDT_OFD_EXCHANGE_STATUS);
    if (d.fnQueryData() == 0)
        f.unsent = d.getParamInt(Libfptr::LIBFPTR_PARAM_DOCUMENTS_COUNT);
    f.datesTold = d.storageDates(&f.dates);
    return f;
}

} // namespace

class TestStorageFacts : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_tmp;
    ManualClock m_clock{kMorning};

    QString dir() const { return m_tmp->filePath(QStringLiteral("register")); }

    std::unique_ptr<FiscalDriver> connected()
    {
        std::unique_ptr<FiscalDriver> d = zarvel::test::makeTestDriver(dir(), m_clock);
        d->applySingleSettings();
        if (d->open() != 0)
            qWarning().noquote() << "open:" << d->errorDescription();
        return d;
    }

private slots:
    void init()
    {
        m_tmp = std::make_unique<QTemporaryDir>();
        m_clock.set(kMorning);
    }

    // A receipt waits to be sent from the moment it is made; the shift began with it; the storage
    // counts its 15 months from its first document. A sync sends everything.
    void theRegistersOwnFacts()
    {
        std::unique_ptr<FiscalDriver> d = connected();
        Facts before = readFacts(*d);
        QCOMPARE(before.unsent, 0);
        QVERIFY(before.paperPresent);

        QCOMPARE(sell(*d), 0);
        const QDateTime sold = m_clock.now();
        m_clock.advanceMs(3600 * 1000);
        const Facts after = readFacts(*d);
        // The shift's opening and the receipt are both fiscal documents not yet sent.
        QCOMPARE(after.unsent, 2);
        QVERIFY(after.paperPresent);
        if (zarvel::test::onLibraryBackend()) {
            // The vendor's documented queries tell none of the dates: they stay unread.
            QVERIFY(!after.datesTold);
            QVERIFY(!after.dates.oldestUnsent.isValid());
            QVERIFY(!after.dates.validUntil.isValid());
            QVERIFY(!after.dates.shiftOpened.isValid());
        } else {
            QVERIFY(after.datesTold);
            QCOMPARE(after.dates.oldestUnsent, sold);
            QCOMPARE(after.dates.shiftOpened, sold);
            QCOMPARE(after.dates.validUntil, QDate(2027, 4, 20));
        }
        d->close();
        auto *emulator = dynamic_cast<RegisterEmulator *>(d.get());
        if (emulator) {
            QCOMPARE(emulator->open(), 0);
            QCOMPARE(emulator->ofdSync(), 0);
            const Facts synced = readFacts(*emulator);
            QCOMPARE(synced.unsent, 0);
            QVERIFY(!synced.dates.oldestUnsent.isValid());
        }
    }

    // The faults say what the register tells, whatever its own state; "paper-out" reaches the status
    // on both backends.
    void faultsMakeThemBad()
    {
        setFaults(dir(), "unsent 17\noldest-unsent 2026-01-10T08:30:00\nfn-valid-until 2026-02-01\npaper-out\n");
        std::unique_ptr<FiscalDriver> d = connected();
        const Facts f = readFacts(*d);
        QCOMPARE(f.unsent, 17);
        QVERIFY(!f.paperPresent);
        if (zarvel::test::onLibraryBackend()) {
            QVERIFY(!f.datesTold);
        } else {
            QVERIFY(f.datesTold);
            QCOMPARE(f.dates.oldestUnsent, QDateTime(QDate(2026, 1, 10), QTime(8, 30)));
            QCOMPARE(f.dates.validUntil, QDate(2026, 2, 1));
            QVERIFY(!f.dates.shiftOpened.isValid()); // no shift open
        }
    }

    // A register that has lost its link tells nothing.
    void noLinkTellsNothing()
    {
        setFaults(dir(), "no-link-after 0\n");
        std::unique_ptr<FiscalDriver> d = zarvel::test::makeTestDriver(dir(), m_clock);
        d->applySingleSettings();
        d->open();
        StorageDates dates;
        QVERIFY(!d->storageDates(&dates));
        QVERIFY(!dates.validUntil.isValid());
    }

    // The faults' lines: what they take and what they refuse, and that they are written back as read.
    void faultLines_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("good");
        QTest::newRow("unsent") << QByteArray("unsent 5") << true;
        QTest::newRow("unsent zero") << QByteArray("unsent 0") << true;
        QTest::newRow("unsent negative") << QByteArray("unsent -1") << false;
        QTest::newRow("unsent word") << QByteArray("unsent many") << false;
        QTest::newRow("unsent without number") << QByteArray("unsent") << false;
        QTest::newRow("oldest day") << QByteArray("oldest-unsent 2026-01-10") << true;
        QTest::newRow("oldest time") << QByteArray("oldest-unsent 2026-01-10T08:30:00") << true;
        QTest::newRow("oldest not a date") << QByteArray("oldest-unsent yesterday") << false;
        QTest::newRow("oldest impossible day") << QByteArray("oldest-unsent 2026-02-30") << false;
        QTest::newRow("valid until") << QByteArray("fn-valid-until 2027-01-15") << true;
        QTest::newRow("valid until with time") << QByteArray("fn-valid-until 2027-01-15T00:00:00") << false;
        QTest::newRow("valid until twice the word") << QByteArray("fn-valid-until 2027-01-15 2027-01-16") << false;
    }
    void faultLines()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, good);
        QString error;
        const std::optional<EmulatorFaults> f = EmulatorFaults::parse(line + '\n', &error);
        QCOMPARE(f.has_value(), good);
        if (!good) {
            QVERIFY(!error.isEmpty());
            return;
        }
        QVERIFY(!f->isEmpty());
        const std::optional<EmulatorFaults> again = EmulatorFaults::parse(f->toText(), &error);
        QVERIFY2(again, qPrintable(error));
        QCOMPARE(again->unsent, f->unsent);
        QCOMPARE(again->oldestUnsent, f->oldestUnsent);
        QCOMPARE(again->fnValidUntil, f->fnValidUntil);
    }
};

QTEST_GUILESS_MAIN(TestStorageFacts)
#include "tst_storagefacts.moc"
