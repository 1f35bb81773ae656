// The greatest-ChequeNumber scan of the automatic pickup on a 1,000,000-record TranzT table with
// 32 KB blocks written by pxlib (generated once into /tmp), side by side with pxlib's
// record-by-record retrieval, one plain read of the file, the cached scan and a walk with the
// general reader.
#include "cashdb/paradoxscan.h"
#include "cashdb/paradoxtable.h"
#include "pxlibfixture.h"

extern "C" {
#include <paradox.h>
}

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

constexpr qint64 kRecords = 1000000;

QString folder()
{
    return QStringLiteral("/tmp/zarvel-bench-paradox");
}

QString table()
{
    return folder() + QStringLiteral("/TranzT.DB");
}

// Receipts of about eight lines, cheque numbers rising, the greatest not at the end.
void ensureTable()
{
    const QString done = folder() + QStringLiteral("/complete-1000000-32k");
    if (QFileInfo::exists(done))
        return;
    QDir().mkpath(folder());
    QFile::remove(done);
    std::fprintf(stderr, "writing %lld records with pxlib into %s ...\n", kRecords, qPrintable(table()));
    const bool ok = pxfixture::writeTable(table(), pxfixture::tranzTColumns(), kRecords,
                                          [](qint64 i) {
                                              QVariantList row(41);
                                              row[0] = int(i + 1);
                                              row[1] = int(i + 1);
                                              row[2] = QDate(2024, 1, 1).addDays(i / 5000);
                                              row[3] = int((i * 997) % 86400000);
                                              row[5] = i % 8 == 0 ? 42 : 11;
                                              row[6] = 1;
                                              row[7] = i == kRecords / 2 ? 999999 : int(i / 8 + 1);
                                              row[9] = int(i % 5000);
                                              row[10] = QStringLiteral("Товар %1").arg(i % 100);
                                              row[17] = 10.5 + double(i % 100);
                                              row[18] = 1.0;
                                              row[19] = 10.5 + double(i % 100);
                                              row[23] = false;
                                              row[26] = 1;
                                              return row;
                                          },
                                          {32, 866});
    if (!ok) {
        std::fprintf(stderr, "pxlib could not write the table\n");
        std::exit(1);
    }
    QFile f(done);
    f.open(QIODevice::WriteOnly);
}

void warmPageCache()
{
    QFile f(table());
    f.open(QIODevice::ReadOnly);
    QByteArray buf(1 << 20, Qt::Uninitialized);
    while (f.read(buf.data(), buf.size()) > 0) {
    }
}

void BM_ScanGreatestChequeNumber(benchmark::State &state)
{
    ensureTable();
    warmPageCache();
    qint64 value = 0;
    for (auto _ : state) {
        zarvel::cashdb::clearParadoxScanCache();
        value = zarvel::cashdb::greatestChequeNumber(folder());
    }
    if (value != 999999)
        state.SkipWithError("wrong result");
    state.SetBytesProcessed(state.iterations() * QFileInfo(table()).size());
}
BENCHMARK(BM_ScanGreatestChequeNumber)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ScanUnchangedTable(benchmark::State &state)
{
    ensureTable();
    zarvel::cashdb::clearParadoxScanCache();
    zarvel::cashdb::greatestChequeNumber(folder());
    for (auto _ : state) {
        const auto r = zarvel::cashdb::greatestIntegerValue(table(), QStringLiteral("ChequeNumber"));
        if (!r.fromCache || r.value != 999999)
            state.SkipWithError("not from the cache");
    }
}
BENCHMARK(BM_ScanUnchangedTable)->Unit(benchmark::kMicrosecond);

void BM_PlainReadOfTheFile(benchmark::State &state)
{
    ensureTable();
    warmPageCache();
    QByteArray buf(1 << 20, Qt::Uninitialized);
    for (auto _ : state) {
        QFile f(table());
        f.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        qint64 total = 0;
        for (qint64 n; (n = f.read(buf.data(), buf.size())) > 0;)
            total += n;
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * QFileInfo(table()).size());
}
BENCHMARK(BM_PlainReadOfTheFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_PxlibRecordByRecord(benchmark::State &state)
{
    ensureTable();
    warmPageCache();
    for (auto _ : state) {
        pxdoc_t *px = PX_new();
        PX_open_file(px, table().toLocal8Bit().constData());
        const int records = PX_get_num_records(px);
        const int fields = PX_get_num_fields(px);
        long best = 0;
        for (int r = 0; r < records; ++r) {
            pxval_t **values = PX_retrieve_record(px, r);
            if (!values)
                continue;
            if (!values[7]->isnull && values[7]->value.lval > best)
                best = values[7]->value.lval;
            for (int i = 0; i < fields; ++i) {
                if (values[i]->type == pxfAlpha && !values[i]->isnull)
                    px->free(px, values[i]->value.str.val);
                px->free(px, values[i]);
            }
            px->free(px, values);
        }
        PX_close(px);
        PX_delete(px);
        if (best != 999999)
            state.SkipWithError("wrong result");
    }
}
BENCHMARK(BM_PxlibRecordByRecord)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ReaderWalk(benchmark::State &state)
{
    ensureTable();
    warmPageCache();
    for (auto _ : state) {
        zarvel::cashdb::ParadoxTable t;
        t.setTableName(table());
        t.open();
        const int column = t.fieldIndex(QStringLiteral("ChequeNumber"));
        qint64 best = 0;
        for (t.first(); !t.eof(); t.next())
            best = std::max<qint64>(best, t.value(column).toLongLong());
        if (best != 999999)
            state.SkipWithError("wrong result");
    }
}
BENCHMARK(BM_ReaderWalk)->Unit(benchmark::kMillisecond)->Iterations(1);

// Peak resident memory of the process, to show the scan holds no more than a block or two.
void BM_ScanMemory(benchmark::State &state)
{
    ensureTable();
    auto peak = [] {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("VmHWM:", 0) == 0)
                return std::stol(line.substr(6));
        }
        return 0L;
    };
    // Reset the high-water mark to the present size, then scan.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = peak();
    for (auto _ : state) {
        zarvel::cashdb::clearParadoxScanCache();
        benchmark::DoNotOptimize(zarvel::cashdb::greatestChequeNumber(folder()));
    }
    state.counters["peak_growth_kB"] = double(peak() - before);
}
BENCHMARK(BM_ScanMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
