// Loading a 10,000-line exchange file (target: 100 ms): reading its bytes, splitting the lines,
// applying the header and one add per goods line, one recomputation; in UTF-8 and in
// Windows-1251. Build in Release (-DCMAKE_BUILD_TYPE=Release) and run bench_exchange.
// The cycle's own overhead per file is measured with `zarvel-cli auto --until-idle` (see
// scripts/bench_auto.sh).
#include "core/clock.h"
#include "core/headlessdialogs.h"
#include "core/protocols.h"
#include "exchange/exchangefile.h"
#include "receipt/receiptform.h"
#include "receipt/receipttablemodel.h"

#include <QStringEncoder>
#include <benchmark/benchmark.h>

using namespace zarvel;

namespace {

constexpr int kLines = 10000;

const char *const kVat[] = {"2 - 10%", "6 - Не облагается", "7 - 20%(18%)", "5 - 0%"};

QByteArray exchangeFile(int lines, bool cp1251)
{
    QString text =
        QStringLiteral("1;\n0 - Наличными;;;\n1 - Общая\n1 - Чек прихода\n4 - Полный расчет\n0\n\n\n");
    for (int i = 0; i < lines - 8; ++i) {
        text += QStringLiteral("Товар ") + QString::number(i) + QLatin1Char(';') +
                QString::number(i % 7 + 1) + QStringLiteral(",5;") + QString::number(i % 100) +
                QStringLiteral(",25;1 - Товар;") + QString::fromUtf8(kVat[i % 4]) + QStringLiteral(";;\r\n");
    }
    if (!cp1251)
        return text.toUtf8();
    QStringEncoder encoder("windows-1251");
    return encoder.isValid() ? QByteArray(encoder.encode(text)) : text.toUtf8();
}

void load(benchmark::State &state, bool cp1251)
{
    const QByteArray bytes = exchangeFile(kLines, cp1251);
    ManualClock clock;
    Protocols protocols(clock);
    HeadlessDialogs dialogs;
    receipt::ReceiptForm form(dialogs, protocols, QLatin1Char(','));
    // The window's table view listens through the Qt model.
    receipt::ReceiptTableModel model(form.vrtgrd1());
    for (auto _ : state) {
        form.btn_clear_checkClick();
        exchange::applyExchangeLines(form, exchange::exchangeLines(bytes, cp1251 ? 1 : 0));
        form.Itogo(receipt::ReceiptForm::RowMessages::Once);
        benchmark::DoNotOptimize(form.e_itogo());
    }
    if (form.vrtgrd1().dataRowCount() != kLines - 8)
        state.SkipWithError("rows missing");
}

void BM_LoadUtf8(benchmark::State &state)
{
    load(state, false);
}
void BM_LoadCp1251(benchmark::State &state)
{
    load(state, true);
}
void BM_HashFile(benchmark::State &state)
{
    const QByteArray bytes = exchangeFile(kLines, false);
    for (auto _ : state)
        benchmark::DoNotOptimize(exchange::contentHash(bytes));
}

} // namespace

BENCHMARK(BM_LoadUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadCp1251)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashFile)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
