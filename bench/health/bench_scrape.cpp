// What one scrape of GET /metrics costs the program besides the HTTP front: the journal's figures
// (counts by state, the oldest waiting sale, the last print, by aggregate queries), the health
// check and the text, on a journal of 1,000 to 200,000 sales (a year of a busy desk), 2 % of them
// waiting. The register is not asked (its last reading is given). The journal lives in the
// system's temporary folder. Build in Release (-DCMAKE_BUILD_TYPE=Release) and run bench_scrape.
#include "core/clock.h"
#include "health/healthcheck.h"
#include "health/healthmetrics.h"
#include "sales/salesjournal.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace zarvel;

namespace {

// A journal of at least `count` sales: a few recorded through the journal, then copied within
// SQLite (doubling) so that filling it costs no sync per sale.
void fill(const QString &path, const Clock &clock, qint64 count)
{
    {
        sales::SalesJournal j(path, clock);
        j.open();
        for (int i = 0; i < 50; ++i) {
            sales::Sale s;
            s.source = QStringLiteral("file");
            s.key = QStringLiteral("obmen_%1.csv").arg(i);
            s.state = i == 0 ? sales::SaleState::Loaded : sales::SaleState::Done;
            j.add(s);
        }
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench_fill"));
        db.setDatabaseName(path);
        db.open();
        QStringList columns;
        const QSqlRecord record = db.record(QStringLiteral("sales"));
        for (int i = 0; i < record.count(); ++i) {
            if (record.fieldName(i) != QLatin1String("id"))
                columns.append(record.fieldName(i));
        }
        const QString list = columns.join(QLatin1Char(','));
        QSqlQuery q(db);
        for (qint64 n = 50; n < count; n *= 2)
            q.exec(QStringLiteral("INSERT INTO sales (%1) SELECT %1 FROM sales").arg(list));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench_fill"));
}

void BM_Scrape(benchmark::State &state)
{
    QTemporaryDir dir;
    ManualClock clock(QDateTime(QDate(2026, 12, 15), QTime(9, 0)));
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    fill(path, clock, state.range(0));
    sales::SalesJournal journal(path, clock);
    journal.open();
    sales::RegisterInfo reading;
    reading.connected = true;
    reading.shiftState = 1;
    reading.unsent = 3;
    reading.oldestUnsent = clock.now().addDays(-1);
    reading.fnValidUntil = clock.now().date().addYears(1);
    reading.shiftOpened = clock.now().addSecs(-3600);
    reading.readAt = clock.now();
    qint64 bytes = 0;
    for (auto _ : state) {
        health::HealthFacts facts;
        facts.now = clock.now();
        facts.journal = journal.figures();
        facts.reading = reading;
        const QByteArray text = health::metricsText(facts, health::checkHealth(facts, health::HealthSettings()));
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["sales"] = double(journal.figures().byState.value(sales::SaleState::Done) +
                                     journal.figures().byState.value(sales::SaleState::Loaded));
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_Scrape)->Arg(1'000)->Arg(20'000)->Arg(200'000)->Unit(benchmark::kMillisecond);

} // namespace
