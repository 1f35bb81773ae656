// The cashier report on a 1,000,000-record "TranzT.DB" (32 KB blocks) and a 10,000-ware
// "SprT.DB", both composed block by block into /tmp on the first run (a few seconds): receipts of
// eight records (42, six ware lines, 55) over 200 days, every ware line a sale or a return of one
// of the 10,000 wares. Measures the whole calculation for the whole table and for one month, and
// the peak resident memory of each (the "maxrss_mb" counter).
#include "cashdb/cashreport.h"
#include "cashdb/cashreportfile.h"

#include "handmadetable.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

namespace {

using namespace zarvel::cashdb;

constexpr qint64 kRecords = 1000000;
constexpr int kWares = 10000;
const QDate kFirstDay(2024, 1, 1);
constexpr qint64 kRecordsPerDay = 5000;

QString folder()
{
    return QStringLiteral("/tmp/zarvel-bench-cashreport");
}

handmade::Column column(quint8 type, quint8 width, const char *name)
{
    return {type, width, QByteArray(name)};
}

QList<handmade::Column> tranzColumns()
{
    QList<handmade::Column> c = {
        column(22, 4, "ID"),           column(4, 4, "TranzCount"),   column(2, 4, "TranzDate"),
        column(20, 4, "TranzTime"),    column(3, 2, "TranzHour"),    column(3, 2, "TranzType"),
        column(3, 2, "POSNumber"),     column(4, 4, "ChequeNumber"), column(4, 4, "Seller"),
        column(4, 4, "WareCode"),      column(1, 20, "WareMark"),    column(4, 4, "AspectScheme"),
        column(4, 4, "AspectValue1"),  column(4, 4, "AspectValue2"), column(4, 4, "AspectValue3"),
        column(4, 4, "AspectValue4"),  column(4, 4, "AspectValue5"), column(6, 8, "Price"),
        column(6, 8, "Quantity"),      column(6, 8, "Summ"),         column(6, 8, "PriceWD"),
        column(6, 8, "SummWD"),        column(4, 4, "ChequeType"),   column(9, 1, "IsRet"),
        column(4, 4, "IMID"),          column(4, 4, "ECRSession"),   column(4, 4, "Info"),
        column(1, 40, "InfoStr"),      column(1, 30, "Identif"),     column(4, 4, "Currency"),
        column(4, 4, "TranzCountRef"), column(3, 2, "PrnOnECR"),     column(3, 2, "ECRNumber"),
        column(3, 2, "PosID"),         column(3, 2, "PosNumb"),      column(9, 1, "Education"),
        column(6, 8, "SummDiscPos"),   column(6, 8, "SummDiscRec"),  column(4, 4, "DocKindCode"),
        column(4, 4, "CommentCode"),   column(9, 1, "Saved")};
    return c;
}

QList<handmade::Column> waresColumns()
{
    return {column(22, 4, "ID"), column(4, 4, "Code"), column(1, 100, "Name")};
}

// Writes the header for `records` records and then the blocks one by one.
void writeTable(const QString &path, const QList<handmade::Column> &columns, qint64 records,
                const std::function<void(qint64, uchar *, const QList<int> &)> &fill)
{
    handmade::Table t;
    t.blockKb = 32;
    t.columns = columns;
    const int rs = handmade::recordSize(t);
    QList<int> offsets;
    int offset = 0;
    for (const handmade::Column &c : columns) {
        offsets << offset;
        offset += c.size();
    }
    const int blockLength = t.blockKb * 1024;
    const int perBlock = (blockLength - 6) / rs;
    const qint64 blocks = (records + perBlock - 1) / perBlock;
    QByteArray header = handmade::build(t);
    auto *h = reinterpret_cast<uchar *>(header.data());
    qToLittleEndian<qint32>(qint32(records), h + 6);
    qToLittleEndian<quint16>(quint16(blocks > 0 ? 1 : 0), h + 14);
    qToLittleEndian<quint16>(quint16(blocks), h + 16);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(header) != header.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
    QByteArray block(blockLength, '\0');
    for (qint64 b = 0; b < blocks; ++b) {
        block.fill('\0');
        auto *p = reinterpret_cast<uchar *>(block.data());
        const qint64 first = b * perBlock;
        const int count = int(qMin<qint64>(perBlock, records - first));
        qToLittleEndian<quint16>(quint16(b + 1 < blocks ? b + 2 : 0), p);
        qToLittleEndian<quint16>(quint16(b), p + 2);
        qToLittleEndian<qint16>(qint16((count - 1) * rs), p + 4);
        for (int r = 0; r < count; ++r)
            fill(first + r, p + 6 + r * rs, offsets);
        f.write(block);
    }
}

void put(uchar *p, const QByteArray &bytes)
{
    std::memcpy(p, bytes.constData(), size_t(bytes.size()));
}

void putShort(uchar *p, int v)
{
    qToBigEndian<quint16>(quint16(v) ^ 0x8000u, p);
}

void ensureTables()
{
    const QString done = folder() + QStringLiteral("/complete-1000000-10000");
    if (QFileInfo::exists(done))
        return;
    QDir().mkpath(folder());
    std::fprintf(stderr, "writing the tables into %s ...\n", qPrintable(folder()));
    writeTable(folder() + QStringLiteral("/TranzT.DB"), tranzColumns(), kRecords,
               [](qint64 i, uchar *r, const QList<int> &o) {
                   const qint64 receipt = i / 8;
                   const int step = int(i % 8);
                   const int type = step == 0 ? 42 : step == 7 ? 55 : 11;
                   const int ware = int((i * 7919) % kWares) + 1;
                   const bool giveBack = type == 11 && i % 50 == 1;
                   const double price = 10.5 + double(ware % 300);
                   const double quantity = giveBack ? -1.0 : double(1 + i % 3);
                   put(r + o[0], handmade::longValue(qint32(i + 1)));
                   put(r + o[2],
                       handmade::longValue(qint32(kFirstDay.toJulianDay() - 1721425 + i / kRecordsPerDay)));
                   put(r + o[3], handmade::longValue(qint32((i * 997) % 86400000)));
                   putShort(r + o[5], type);
                   put(r + o[7], handmade::longValue(qint32(receipt + 1)));
                   put(r + o[9], handmade::longValue(type == 11 ? ware : 0));
                   put(r + o[17], handmade::numberValue(type == 11 ? price : 0));
                   put(r + o[18], handmade::numberValue(type == 11 ? quantity : 0));
                   put(r + o[19], handmade::numberValue(type == 11 ? price * quantity : 0));
                   put(r + o[20], handmade::numberValue(type == 11 ? price : 0));
                   put(r + o[21], handmade::numberValue(type == 11 ? price * quantity : 0));
                   put(r + o[26], handmade::longValue(type == 42 ? int(1 + receipt % 2) : 0));
                   put(r + o[38], handmade::longValue(type == 11 ? (giveBack ? 2 : 1) : 0));
               });
    writeTable(folder() + QStringLiteral("/SprT.DB"), waresColumns(), kWares,
               [](qint64 i, uchar *r, const QList<int> &o) {
                   put(r + o[0], handmade::longValue(qint32(i + 1)));
                   put(r + o[1], handmade::longValue(qint32(i + 1)));
                   // "Товар" and the number in code page 866.
                   put(r + o[2],
                       handmade::text(QByteArray("\x92\xAE\xA2\xA0\xE0 ") + QByteArray::number(i + 1), 100));
               });
    QFile f(done);
    f.open(QIODevice::WriteOnly);
}

double maxRssMb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

CashReportInput input(QDate from, QDate to)
{
    CashReportInput in;
    in.dbFolder = folder();
    in.from = from;
    in.to = to;
    in.fromText = dateEditText(from);
    in.toText = dateEditText(to);
    in.title = QStringLiteral("Отчет");
    return in;
}

void run(benchmark::State &state, const CashReportInput &in)
{
    ensureTables();
    qint64 lines = 0;
    for (auto _ : state) {
        const CashReport report = computeCashReport(in);
        lines = qint64(report.lines().size());
        benchmark::DoNotOptimize(report.totals());
    }
    state.counters["lines"] = double(lines);
    state.counters["maxrss_mb"] = maxRssMb();
}

// Runs first, so its peak memory is not the whole table's.
void BM_CashReport_OneMonth(benchmark::State &state)
{
    run(state, input(QDate(2024, 3, 1), QDate(2024, 3, 31)));
}
BENCHMARK(BM_CashReport_OneMonth)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CashReport_WholeTable(benchmark::State &state)
{
    run(state, input(kFirstDay, kFirstDay.addDays(400)));
}
BENCHMARK(BM_CashReport_WholeTable)->Unit(benchmark::kMillisecond)->UseRealTime();

// The saved file of the whole table (texts made for every line, Windows-1251).
void BM_CashReport_FileBytes(benchmark::State &state)
{
    ensureTables();
    const CashReport report = computeCashReport(input(kFirstDay, kFirstDay.addDays(400)));
    for (auto _ : state)
        benchmark::DoNotOptimize(cashReportFileBytes(report).bytes.size());
    state.counters["lines"] = double(report.lines().size());
}
BENCHMARK(BM_CashReport_FileBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
