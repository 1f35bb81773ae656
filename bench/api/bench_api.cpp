// The API's time to accept a receipt without the register's own time (target: p99 at most 20 ms):
// POST /v1/receipts answered by ApiServer::dispatch — the token checked, the body read, the
// receipt built by the exchange load, the key looked up and the sale recorded in the journal (on a
// disk, with its syncs) — while nothing is printed. A repeated key is measured too. Reports the
// 50th and 99th percentiles. Build in Release and run bench_api.
#include "api/apiserver.h"
#include "app/desk.h"
#include "core/clock.h"
#include "core/headlessdialogs.h"
#include "core/virtualscheduler.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <vector>

using namespace zarvel;

namespace {

const QByteArray kToken = "bench-token";

// A receipt of `items` goods lines.
QByteArray bigBody(int i, int items)
{
    QByteArray list;
    for (int k = 0; k < items; ++k) {
        if (k)
            list += ',';
        list += QStringLiteral("{\"name\":\"Товар %1-%2\",\"quantity\":1,\"price\":\"1.00\",\"payment_object\":1,\"vat\":6}")
                    .arg(i)
                    .arg(k)
                    .toUtf8();
    }
    return "{\"payment_type\":0,\"receipt_type\":1,\"payment_method\":4,\"items\":[" + list + "]}";
}

QByteArray body(int i)
{
    return QStringLiteral("{\"payment_type\":0,\"receipt_type\":1,\"payment_method\":4,\"cash\":\"91.00\","
                          "\"items\":[{\"name\":\"Товар %1\",\"quantity\":2,\"price\":\"45.50\","
                          "\"payment_object\":1,\"vat\":6}]}")
        .arg(i)
        .toUtf8();
}

void accept(benchmark::State &state, bool repeat, int items = 0)
{
    QTemporaryDir dir;
    ManualClock clock(QDateTime(QDate(2026, 12, 15), QTime(9, 0)));
    VirtualScheduler scheduler(clock);
    HeadlessDialogs dialogs;
    app::Desk desk(dialogs, clock, scheduler, dir.filePath(QStringLiteral("Zarvel_simple_a.ini")), dir.path(),
                   QLatin1Char(','));
    desk.settings.driver.emulatorDir = dir.filePath(QStringLiteral("register"));
    desk.settings.journalPath = dir.filePath(QStringLiteral("journal.sqlite"));
    api::ApiServer server(api::ApiContext{
        [&]() -> sales::SalesJournal & { return desk.journal().journal(); }, desk.queue(), desk.protocols(), clock,
        scheduler, QLatin1Char(','), [](receipt::ReceiptForm &) {}, [] { return false; }, [] {}});
    api::ApiSettings settings;
    settings.enabled = true;
    settings.port = 0; // any free port: only dispatch is measured
    settings.token = QString::fromLatin1(kToken);
    QString why;
    if (!server.start(settings, &why)) {
        state.SkipWithError(qPrintable(why));
        return;
    }
    std::vector<double> ms;
    int i = 0;
    for (auto _ : state) {
        api::ApiRequest r;
        r.method = "POST";
        r.path = QStringLiteral("/v1/receipts");
        r.authorization = "Bearer " + kToken;
        const int n = repeat ? 1 : ++i;
        r.idempotencyKey = "order-" + QByteArray::number(n);
        r.hasIdempotencyKey = true;
        r.body = items > 0 ? bigBody(n, items) : body(n);
        r.contentLength = r.body.size();
        QElapsedTimer t;
        t.start();
        const api::ApiReply reply = server.dispatch(r);
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
        if (reply.status != 202 && reply.status != 200) {
            state.SkipWithError("refused");
            return;
        }
    }
    std::sort(ms.begin(), ms.end());
    if (!ms.empty()) {
        state.counters["p50_ms"] = ms[ms.size() / 2];
        state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    }
}

void BM_AcceptNew(benchmark::State &state)
{
    accept(state, false);
}
void BM_AcceptRepeated(benchmark::State &state)
{
    accept(state, true);
}

// A receipt of 1,000 goods: read, built by the exchange load, totalled and recorded.
void BM_AcceptThousandItems(benchmark::State &state)
{
    accept(state, false, 1000);
}

BENCHMARK(BM_AcceptNew)->Unit(benchmark::kMillisecond)->Iterations(1000);
BENCHMARK(BM_AcceptRepeated)->Unit(benchmark::kMillisecond)->Iterations(1000);
BENCHMARK(BM_AcceptThousandItems)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
