// Performance targets of issue 2: Itogo over 10,000 rows <= 5 ms; pasting 10,000 six-cell rows
// <= 50 ms; adding 10,000 rows through the add command plus one final recomputation <= 100 ms.
// Build in Release (-DCMAKE_BUILD_TYPE=Release) and run bench_receipt.
#include "core/clock.h"
#include "core/headlessdialogs.h"
#include "core/protocols.h"
#include "receipt/receiptform.h"
#include "receipt/receipttablemodel.h"

#include <benchmark/benchmark.h>

using namespace zarvel;
using namespace zarvel::receipt;

namespace {

struct Desk {
    ManualClock clock;
    Protocols protocols{clock};
    HeadlessDialogs dialogs;
    ReceiptForm form{dialogs, protocols, QLatin1Char(',')};
    // The window's table view listens through the Qt model.
    ReceiptTableModel model{form.vrtgrd1()};
};

constexpr int kRows = 10000;

const char *const kVat[] = {"2 - 10%", "6 - Не облагается", "7 - 20%(18%)", "5 - 0%"};

// 10,000 six-cell rows as a spreadsheet puts them on the clipboard.
QString clipboardRows(int rows)
{
    QString text;
    text.reserve(rows * 48);
    for (int i = 0; i < rows; ++i) {
        text += QStringLiteral("Товар ") + QString::number(i) + QLatin1Char('\t') +
                QString::number(i % 7 + 1) + QStringLiteral(",5\t") + QString::number(i % 100) +
                QStringLiteral(",25\t1 - Товар\t") + QString::fromUtf8(kVat[i % 4]) +
                QStringLiteral("\t\r\n");
    }
    return text;
}

void fillByAdd(ReceiptForm &form, int rows)
{
    for (int i = 0; i < rows; ++i) {
        form.setE_tovar(QStringLiteral("Товар ") + QString::number(i));
        form.setE_quantity(QString::number(i % 7 + 1) + QStringLiteral(",5"));
        form.setE_price(QString::number(i % 100) + QStringLiteral(",25"));
        form.setListIndex(ListId::cb_nds, 1 + i % 6);
        form.btn_add_to_checkClick(ReceiptForm::Recompute::No);
    }
}

void BM_Itogo10k(benchmark::State &state)
{
    Desk d;
    {
        ReceiptForm::Batch batch(d.form);
        fillByAdd(d.form, kRows);
    }
    for (auto _ : state) {
        d.form.Itogo();
        benchmark::DoNotOptimize(d.form.e_itogo().size());
    }
    state.counters["rows"] = kRows;
}
BENCHMARK(BM_Itogo10k)->Unit(benchmark::kMillisecond);

// The first recomputation of 10,000 pasted rows: every number, sum and VAT cell is written.
void BM_ItogoFresh10k(benchmark::State &state)
{
    const QString text = clipboardRows(kRows);
    for (auto _ : state) {
        state.PauseTiming();
        auto d = std::make_unique<Desk>();
        d->dialogs.clipboard = text;
        d->form.vrtgrd1().setCurrentCell(0, 1);
        d->form.InsertCells();
        state.ResumeTiming();
        d->form.Itogo();
        state.PauseTiming();
        if (d->form.vrtgrd1().cell(kRows, ColNumber) != QString::number(kRows))
            state.SkipWithError("not recomputed");
        d.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ItogoFresh10k)->Unit(benchmark::kMillisecond);

void BM_Paste10kRows(benchmark::State &state)
{
    const QString text = clipboardRows(kRows);
    for (auto _ : state) {
        state.PauseTiming();
        auto d = std::make_unique<Desk>();
        d->dialogs.clipboard = text;
        d->form.vrtgrd1().setCurrentCell(0, 1);
        state.ResumeTiming();
        const auto error = d->form.InsertCells();
        benchmark::DoNotOptimize(error.has_value());
        state.PauseTiming();
        if (d->form.vrtgrd1().RowCount() != kRows + 1)
            state.SkipWithError("wrong row count");
        d.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Paste10kRows)->Unit(benchmark::kMillisecond);

// The whole menu command: paste, recompute, size request.
void BM_PasteMenu10kRows(benchmark::State &state)
{
    const QString text = clipboardRows(kRows);
    for (auto _ : state) {
        state.PauseTiming();
        auto d = std::make_unique<Desk>();
        d->dialogs.clipboard = text;
        d->form.vrtgrd1().setCurrentCell(0, 1);
        state.ResumeTiming();
        d->form.MenuItem1Click();
        state.PauseTiming();
        d.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PasteMenu10kRows)->Unit(benchmark::kMillisecond);

// A loader: clear, 10,000 add commands without recomputation, one Itogo, one sizing request.
void BM_Add10kThenItogo(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto d = std::make_unique<Desk>();
        state.ResumeTiming();
        {
            ReceiptForm::Batch batch(d->form);
            d->form.btn_clear_checkClick();
            fillByAdd(d->form, kRows);
            d->form.Itogo();
            d->form.requestColumnSizing();
        }
        state.PauseTiming();
        if (d->form.vrtgrd1().RowCount() != kRows + 1)
            state.SkipWithError("wrong row count");
        d.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Add10kThenItogo)->Unit(benchmark::kMillisecond);

// The same without a Batch: every add tells the Qt model of its row.
void BM_Add10kThenItogoNoBatch(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto d = std::make_unique<Desk>();
        state.ResumeTiming();
        d->form.btn_clear_checkClick();
        fillByAdd(d->form, kRows);
        d->form.Itogo();
        state.PauseTiming();
        d.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Add10kThenItogoNoBatch)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
