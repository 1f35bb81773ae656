// The print queue's own cost per sale beyond the register's time: a sale printed through the
// journal and the queue (recorded, the register made ready, the intent and the outcome written,
// the session opened and closed) against the same receipt printed straight by the printer in one
// session. The difference is the queue's cost; target: at most 10 ms. The journal and the
// register live in the system's temporary folder (on a disk, so the journal's syncs count).
// Build in Release (-DCMAKE_BUILD_TYPE=Release) and run bench_queue.
#include "app/desk.h"
#include "core/clock.h"
#include "core/headlessdialogs.h"
#include "core/virtualscheduler.h"
#include "exchange/exchangefile.h"
#include "fiscal/driverfactory.h"
#include "fiscal/driversession.h"
#include "printing/receiptprinter.h"
#include "receipt/receiptform.h"
#include "sales/printqueue.h"
#include "sales/receiptsnapshot.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace zarvel;

namespace {

QByteArray saleFile(int i)
{
    return QStringLiteral("1\n0 - Наличными\n\n1 - Чек прихода\n4 - Полный расчет\n21\n\n\nТовар %1;2;10,5;1 - Товар;"
                          "6 - Не облагается;\n")
        .arg(i)
        .toUtf8();
}

void fill(receipt::ReceiptForm &form, int i)
{
    form.vrtgrd1().setRowCount(1);
    form.btn_clear_checkClick();
    exchange::applyExchangeLines(form, exchange::exchangeLines(saleFile(i), 0));
    form.Itogo();
}

void BM_QueuedSale(benchmark::State &state)
{
    QTemporaryDir dir;
    ManualClock clock(QDateTime(QDate(2026, 12, 15), QTime(9, 0)));
    VirtualScheduler scheduler(clock);
    HeadlessDialogs dialogs;
    app::Desk desk(dialogs, clock, scheduler, dir.filePath(QStringLiteral("Zarvel_simple_a.ini")), dir.path(),
                   QLatin1Char(','));
    desk.settings.driver.emulatorDir = dir.filePath(QStringLiteral("register"));
    desk.settings.journalPath = dir.filePath(QStringLiteral("journal.sqlite"));
    receipt::ReceiptForm &form = desk.receipt();
    int i = 0;
    for (auto _ : state) {
        fill(form, ++i);
        sales::Sale s;
        s.source = QStringLiteral("cli");
        s.key = QString::number(i);
        s.total = form.e_itogo();
        s.receipt = sales::captureReceipt(form, false);
        const qint64 id = desk.queue().enqueue(s);
        desk.queue().run();
        if (desk.journal().journal().sale(id)->state != sales::SaleState::Done) {
            state.SkipWithError("the sale was not printed");
            return;
        }
    }
}

void BM_DirectReceipt(benchmark::State &state)
{
    QTemporaryDir dir;
    ManualClock clock(QDateTime(QDate(2026, 12, 15), QTime(9, 0)));
    HeadlessDialogs dialogs;
    Protocols protocols(clock);
    receipt::ReceiptForm form(dialogs, protocols, QLatin1Char(','));
    fiscal::DriverSettings settings;
    settings.emulatorDir = dir.filePath(QStringLiteral("register"));
    fiscal::DriverSession session({fiscal::driverFactory(clock), [&] { return settings; }, protocols, dialogs,
                                   [] { return false; }, nullptr});
    printing::ReceiptPrinter printer(printing::PrintingContext{
        form, session, protocols, dialogs, [] { return true; }, [] {}, [] { return false; }, [] { return false; },
        [] { return false; }, [] { return QString(); }, [] { return false; }, nullptr});
    int i = 0;
    for (auto _ : state) {
        fill(form, ++i);
        if (!session.driverinitial()) {
            state.SkipWithError("no register");
            return;
        }
        const printing::PrintResult r =
            printer.PrintFR(form.cb_type_check().text(), form.e_numberoper(), form.vrtgrd1());
        session.disconnect_kkm();
        if (!r.printed()) {
            state.SkipWithError("the receipt was not printed");
            return;
        }
    }
}

BENCHMARK(BM_QueuedSale)->Unit(benchmark::kMillisecond)->Iterations(300);
BENCHMARK(BM_DirectReceipt)->Unit(benchmark::kMillisecond)->Iterations(300);

} // namespace
