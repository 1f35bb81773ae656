// The register emulator's cost of one receipt as its journal grows: the first receipt into an
// empty register (it also opens the shift), and a receipt into a register whose journal already
// holds 10, 10,000 and 100,000 documents. Target: the receipt after 10,000 documents costs no more
// than twice the first. The folders live in the system's temporary folder (on a disk, so the
// syncs to the disk are counted). Build in Release (-DCMAKE_BUILD_TYPE=Release) and run
// bench_emulator.
#include "core/clock.h"
#include "fiscal/registeremulator.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

using namespace zarvel;
using namespace zarvel::fiscal;

namespace {

const QDateTime kStart(QDate(2026, 12, 15), QTime(9, 0));

Amount money(const char *text)
{
    return *Amount::fromString(QString::fromLatin1(text));
}

// One receipt of one position paid in cash, as printing sends it: the status request of the
// session start, the last fiscal document asked before the receipt opens, the receipt.
void printReceipt(FiscalDriver &d, int i)
{
    d.setParam(Libfptr::LIBFPTR_PARAM_DATA_TYPE, Libfptr::LIBFPTR_DT_STATUS);
    d.queryData();
    d.setParam(Libfptr::LIBFPTR_PARAM_FN_DATA_TYPE, Libfptr::LIBFPTR_FNDT_LAST_DOCUMENT);
    d.fnQueryData();
    d.setParam(Libfptr::LIBFPTR_PARAM_RECEIPT_TYPE, Libfptr::LIBFPTR_RT_SELL);
    d.setParam(Libfptr::LIBFPTR_PARAM_RECEIPT_ELECTRONICALLY, false);
    int r = d.openReceipt();
    d.setParam(Libfptr::LIBFPTR_PARAM_COMMODITY_NAME, QString(QStringLiteral("Товар ") + QString::number(i)));
    d.setParam(Libfptr::LIBFPTR_PARAM_QUANTITY, money("2"));
    d.setParam(Libfptr::LIBFPTR_PARAM_PRICE, money("10.50"));
    d.setParam(Libfptr::LIBFPTR_PARAM_TAX_TYPE, Libfptr::LIBFPTR_TAX_VAT10);
    d.setParam(1212, 1);
    d.setParam(1214, 4);
    d.setParam(Libfptr::LIBFPTR_PARAM_DEPARTMENT, 1);
    r = r ? r : d.registration();
    d.setParam(Libfptr::LIBFPTR_PARAM_PAYMENT_TYPE, Libfptr::LIBFPTR_PT_CASH);
    d.setParam(Libfptr::LIBFPTR_PARAM_PAYMENT_SUM, money("21"));
    r = r ? r : d.payment();
    r = r ? r : d.closeReceipt();
    if (r != 0) {
        qCritical().noquote() << "receipt refused:" << d.errorDescription();
        std::abort();
    }
}

// A register folder whose journal holds `documents` documents: the shift opening and receipts,
// written in one go as a state folder of the older form (one file), which the register moves to
// its journal file when it opens.
void fillFolder(const QString &dir, int documents)
{
    EmulatorState s = EmulatorState::fresh(QStringLiteral("00123456789012"));
    s.shiftOpen = true;
    s.shiftNumber = 1;
    s.shiftOpened = kStart;
    for (int i = 1; i <= documents; ++i) {
        EmulatedDocument d;
        d.sequence = d.number = i;
        d.kind = i == 1 ? DocumentKind::ShiftOpening : DocumentKind::Receipt;
        d.closed = d.printed = true;
        d.fiscalSign = QString::number(1000000000 + i);
        d.time = kStart;
        d.shift = 1;
        if (d.kind == DocumentKind::Receipt) {
            EmulatedPosition p;
            p.name = QStringLiteral("Товар ") + QString::number(i);
            p.quantity = money("2");
            p.price = money("10.50");
            p.sum = money("21");
            p.taxType = Libfptr::LIBFPTR_TAX_VAT10;
            p.paymentObject = 1;
            p.paymentMethod = 4;
            p.department = 1;
            d.positions.append(p);
            d.total = p.sum;
            d.payments.append({Libfptr::LIBFPTR_PT_CASH, p.sum});
        }
        s.journal.append(d);
    }
    s.lastDocumentNumber = s.lastSequence = documents;
    s.unsentCount = documents;
    s.firstUnsentNumber = documents > 0 ? 1 : 0;
    QDir().mkpath(dir);
    QFile f(QDir(dir).filePath(RegisterEmulator::kStateFile));
    if (!f.open(QIODevice::WriteOnly) || f.write(s.toJson()) < 0)
        std::abort();
}

void BM_FirstReceipt(benchmark::State &state)
{
    ManualClock clock(kStart);
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto tmp = std::make_unique<QTemporaryDir>();
        auto reg = std::make_unique<RegisterEmulator>(tmp->filePath(QStringLiteral("register")), clock);
        if (reg->open() != 0)
            std::abort();
        state.ResumeTiming();
        printReceipt(*reg, ++i);
        state.PauseTiming();
        reg.reset();
        tmp.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstReceipt)->Unit(benchmark::kMillisecond);

void BM_ReceiptAfterDocuments(benchmark::State &state)
{
    ManualClock clock(kStart);
    QTemporaryDir tmp;
    const QString dir = tmp.filePath(QStringLiteral("register"));
    fillFolder(dir, int(state.range(0)));
    RegisterEmulator reg(dir, clock);
    if (reg.open() != 0)
        std::abort();
    int i = int(state.range(0));
    // A few receipts first, so that the disk has written away the filled folder (its sync would
    // otherwise land on the first timed receipts).
    for (int warm = 0; warm < 20; ++warm)
        printReceipt(reg, ++i);
    for (auto _ : state)
        printReceipt(reg, ++i);
    state.counters["journal"] = double(reg.state().journal.size());
}
BENCHMARK(BM_ReceiptAfterDocuments)->Arg(10)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
