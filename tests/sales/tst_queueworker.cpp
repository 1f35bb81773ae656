// The print queue on its own thread: the desk's thread (the window, the API) goes on while the
// register prints, message boxes of the print are shown on the desk's thread, the register is
// talked to from the queue's thread alone, and a stop lets the sale in print end.

#include "app/desk.h"
#include "core/qtscheduler.h"
#include "exchange/exchangefile.h"
#include "fiscal/registeremulator.h"
#include "sales/receiptsnapshot.h"
#include "sales/salesjournal.h"
#include "support/gatedclock.h"
#include "support/recordingdialogs.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

using namespace zarvel;

namespace {

// A desk whose queue prints on its own thread, on the register emulator of a temporary folder. The
// emulator's print of every document waits at the clock's gate.
struct ThreadedDesk {
    QTemporaryDir dir;
    test::GatedClock clock;
    QtScheduler scheduler;
    test::RecordingDialogs dialogs;
    std::unique_ptr<app::Desk> desk;

    ThreadedDesk()
    {
        QStandardPaths::setTestModeEnabled(true);
        desk = std::make_unique<app::Desk>(dialogs, clock, scheduler, dir.filePath(QStringLiteral("Zarvel_simple_a.ini")),
                                           dir.filePath(QStringLiteral("program")), QLatin1Char(','),
                                           app::Desk::QueueOn::OwnThread);
        app::Desk &d = *desk;
        d.setDefaultJournalPath(dir.filePath(QStringLiteral("journal.sqlite")));
        d.settings.driver.emulatorDir = registerDir();
        d.setChbx_protokol(true);
        fiscal::EmulatorFaults faults;
        faults.printDelayMs = 1500; // a real register's second and a half, passed at the gate
        QString error;
        QVERIFY2(fiscal::RegisterEmulator::writeFaults(registerDir(), faults, &error), qPrintable(error));
        d.guarded([] {}); // the queue's thread reads the settings above
    }
    ~ThreadedDesk()
    {
        clock.open();
        desk.reset();
    }

    QString registerDir() const { return dir.filePath(QStringLiteral("register")); }

    // A sale of one `name` for 10, recorded in the journal (not printed yet).
    qint64 record(const QString &name)
    {
        receipt::ReceiptForm &form = desk->receipt();
        form.vrtgrd1().setRowCount(1);
        form.btn_clear_checkClick();
        const QByteArray file = QStringLiteral("1\n0 - Наличными\n\n1 - Чек прихода\n4 - Полный расчет\n10\n\n\n%1;1;10;"
                                               "1 - Товар;6 - Не облагается;\n")
                                    .arg(name)
                                    .toUtf8();
        exchange::applyExchangeLines(form, exchange::exchangeLines(file, 0));
        form.Itogo();
        return desk->queue().enqueue(sales::saleOfReceipt(form, false, QStringLiteral("cli"), name, QString(), QString()));
    }

    // Closed receipts on the register, by their first position's name (its own journal).
    QStringList printedNames() const
    {
        QString error;
        const auto state = fiscal::RegisterEmulator::readState(registerDir(), &error);
        QStringList names;
        for (const fiscal::EmulatedDocument &doc : state ? state->journal : QList<fiscal::EmulatedDocument>{}) {
            if (doc.kind == fiscal::DocumentKind::Receipt && doc.closed && !doc.cancelled && !doc.positions.isEmpty())
                names.append(doc.positions.first().name);
        }
        return names;
    }
    int reports() const
    {
        QString error;
        const auto state = fiscal::RegisterEmulator::readState(registerDir(), &error);
        int n = 0;
        for (const fiscal::EmulatedDocument &doc : state ? state->journal : QList<fiscal::EmulatedDocument>{})
            n += doc.kind == fiscal::DocumentKind::Report ? 1 : 0;
        return n;
    }
    sales::SaleState stateOf(qint64 id) { return desk->journal().journal().sale(id)->state; }
};

} // namespace

class TestQueueWorker : public QObject {
    Q_OBJECT
private slots:
    // While the register prints a receipt the desk's thread records another sale, reads the
    // queue's state and answers at once; both sales end on the register once.
    void theDeskGoesOnWhileTheRegisterPrints()
    {
        ThreadedDesk f;
        app::Desk &d = *f.desk;
        f.clock.close();
        const qint64 first = f.record(QStringLiteral("Хлеб"));
        d.guarded([&] { d.queue().request(); });
        QTRY_VERIFY(f.clock.holding()); // the register prints the first receipt

        QVERIFY(d.queue().running());
        const qint64 second = f.record(QStringLiteral("Молоко"));
        QCOMPARE(f.stateOf(second), sales::SaleState::Loaded);
        QCOMPARE(f.stateOf(first), sales::SaleState::Printing);
        QVERIFY(!d.queue().readRegister()); // the register is busy: nothing read, nothing waited for
        d.guarded([&] { d.queue().request(); });
        QVERIFY(f.clock.holding()); // all of the above happened during the print

        f.clock.open();
        QTRY_COMPARE(f.printedNames(), (QStringList{QStringLiteral("Хлеб"), QStringLiteral("Молоко")}));
        QTRY_COMPARE(f.stateOf(second), sales::SaleState::Done);
        QCOMPARE(f.stateOf(first), sales::SaleState::Done);
        QTRY_VERIFY(!d.queue().running());
    }

    // The cashier's print waits for its outcome while the desk's events run; the message boxes of
    // the register's session (Отладка ККМ) are shown by the desk's thread.
    void messageBoxesAreShownOnTheDesksThread()
    {
        ThreadedDesk f;
        app::Desk &d = *f.desk;
        QList<QThread *> threads;
        f.dialogs.onMessage = [&](const QString &) { threads.append(QThread::currentThread()); };
        d.setChbx_otladka(true); // the session shows the register's status in a box
        f.clock.close();
        bool ranDuringPrint = false;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (f.clock.holding()) {
                ranDuringPrint = true; // the desk's timers tick while the cashier's print runs
                f.clock.open();
            }
        });
        poll.start();
        const qint64 id = f.record(QStringLiteral("Хлеб"));
        printing::PrintResult result;
        d.guarded([&] { result = d.queue().printAttended(id); });
        QVERIFY(ranDuringPrint);
        QCOMPARE(result.status, printing::PrintStatus::Printed);
        QCOMPARE(f.printedNames(), QStringList{QStringLiteral("Хлеб")});
        QVERIFY(!threads.isEmpty());
        for (QThread *t : threads)
            QCOMPARE(t, QThread::currentThread());
    }

    // The window's report buttons go to the register through the queue's thread, one document at
    // a time with the sales.
    void aReportButtonTalksToTheRegisterFromTheQueuesThread()
    {
        ThreadedDesk f;
        app::Desk &d = *f.desk;
        f.clock.close();
        f.record(QStringLiteral("Хлеб"));
        d.guarded([&] { d.queue().request(); });
        QTRY_VERIFY(f.clock.holding());
        // The X report is asked for while the receipt prints; when the print is let end, it has
        // not been made yet.
        bool reportStarted = false;
        bool reportReturned = false;
        int reportsDuringPrint = -1;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (reportStarted && reportsDuringPrint < 0 && f.clock.holding()) {
                reportsDuringPrint = f.reports();
                f.clock.open();
            }
        });
        poll.start();
        QTimer::singleShot(0, [&] {
            reportStarted = true;
            d.guarded([&] { d.btn5Click(); }); // returns once the report is made
            reportReturned = true;
        });
        QTRY_VERIFY(reportReturned);
        QCOMPARE(reportsDuringPrint, 0);
        QCOMPARE(f.reports(), 1);
        QCOMPARE(f.printedNames(), QStringList{QStringLiteral("Хлеб")});
    }

    // A stop asked for while a receipt prints: that receipt ends and is recorded, the next one is
    // not started, and the journal closes after the queue's thread has stopped.
    void aStopLetsTheSaleInPrintEnd()
    {
        ThreadedDesk f;
        app::Desk &d = *f.desk;
        f.clock.close();
        const qint64 first = f.record(QStringLiteral("Хлеб"));
        const qint64 second = f.record(QStringLiteral("Молоко"));
        d.guarded([&] { d.queue().request(); });
        QTRY_VERIFY(f.clock.holding());
        d.stopInOrder(QStringLiteral("SIGTERM"));
        f.clock.open();
        d.closeInOrder();
        QCOMPARE(f.printedNames(), QStringList{QStringLiteral("Хлеб")});

        sales::SalesJournal journal(f.dir.filePath(QStringLiteral("journal.sqlite")), f.clock);
        journal.open(sales::SalesJournal::Access::ReadOnly);
        QCOMPARE(journal.sale(first)->state, sales::SaleState::Done);
        QCOMPARE(journal.sale(second)->state, sales::SaleState::Loaded);
    }
};

QTEST_MAIN(TestQueueWorker)
#include "tst_queueworker.moc"
