// The import by receipt number and the search for receipts newer than the last printed one on a
// 1,000,000-record TranzT table with 32 KB blocks (composed byte by byte into /tmp on the first
// run, in seconds), with a table of 1,000 wares: building the index of receipt numbers, finding
// newer receipts in an unchanged table and after the workstation appended a receipt, and
// importing one receipt.
#include "cashdb/chequeindex.h"
#include "cashdb/rmkimport.h"
#include "handmadetable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr qint32 kRecords = 1000000;
constexpr int kPerReceipt = 8; // 42, six ware lines, 55

QString folder()
{
    return QStringLiteral("/tmp/zarvel-bench-rmkimport");
}

QList<handmade::Column> tranzColumns()
{
    QList<handmade::Column> c = {{22, 4, "ID"},        {4, 4, "TranzCount"},   {2, 4, "TranzDate"},
                                 {20, 4, "TranzTime"}, {3, 2, "TranzHour"},    {3, 2, "TranzType"},
                                 {3, 2, "POSNumber"},  {4, 4, "ChequeNumber"}, {4, 4, "Seller"},
                                 {4, 4, "WareCode"},   {1, 20, "WareMark"},    {4, 4, "AspectScheme"}};
    for (int i = 1; i <= 5; ++i)
        c << handmade::Column{4, 4, QByteArray("AspectValue") + QByteArray::number(i)};
    c << handmade::Column{6, 8, "Price"} << handmade::Column{6, 8, "Quantity"}
      << handmade::Column{6, 8, "Summ"} << handmade::Column{6, 8, "PriceWD"}
      << handmade::Column{6, 8, "SummWD"} << handmade::Column{4, 4, "ChequeType"}
      << handmade::Column{9, 1, "IsRet"} << handmade::Column{4, 4, "IMID"}
      << handmade::Column{4, 4, "ECRSession"} << handmade::Column{4, 4, "Info"}
      << handmade::Column{1, 40, "InfoStr"} << handmade::Column{1, 30, "Identif"}
      << handmade::Column{4, 4, "Currency"} << handmade::Column{4, 4, "TranzCountRef"}
      << handmade::Column{3, 2, "PrnOnECR"} << handmade::Column{3, 2, "ECRNumber"}
      << handmade::Column{3, 2, "PosID"} << handmade::Column{3, 2, "PosNumb"}
      << handmade::Column{9, 1, "Education"} << handmade::Column{6, 8, "SummDiscPos"}
      << handmade::Column{6, 8, "SummDiscRec"} << handmade::Column{4, 4, "DocKindCode"}
      << handmade::Column{4, 4, "CommentCode"} << handmade::Column{9, 1, "Saved"};
    return c;
}

int offsetOf(const QList<handmade::Column> &columns, const QByteArray &name)
{
    int offset = 0;
    for (const handmade::Column &c : columns) {
        if (c.name == name)
            return offset;
        offset += c.size();
    }
    return -1;
}

// Record i of the table: receipt i / 8 + 1.
QByteArray tranzRecord(const QList<handmade::Column> &columns, int recordSize, qint32 i)
{
    QByteArray r(recordSize, '\0');
    auto put = [&](const char *name, const QByteArray &v) {
        r.replace(offsetOf(columns, name), v.size(), v);
    };
    const qint32 cheque = i / kPerReceipt + 1;
    const int step = i % kPerReceipt;
    const qint32 type = step == 0 ? 42 : step == kPerReceipt - 1 ? 55 : 11;
    QByteArray shortType = handmade::longValue(type).right(2);
    shortType[0] = char(shortType[0] ^ 0x80); // small integer: two bytes, top bit inverted
    put("ID", handmade::longValue(i + 1));
    put("TranzType", shortType);
    put("ChequeNumber", handmade::longValue(cheque));
    put("WareCode", handmade::longValue(type == 11 ? (i % 1000) + 1 : 0));
    put("Quantity", handmade::numberValue(1));
    put("PriceWD", handmade::numberValue(10.5 + i % 100));
    put("Info", handmade::longValue(type == 42 ? 1 : 0));
    put("DocKindCode", handmade::longValue(type == 11 ? 1 : 0));
    return r;
}

// Writes the header and then the blocks one at a time.
void ensureTables()
{
    const QString done = folder() + QStringLiteral("/complete-1000000");
    if (QFileInfo::exists(done))
        return;
    QDir().mkpath(folder());
    std::fprintf(stderr, "composing %d records into %s ...\n", kRecords, qPrintable(folder()));
    handmade::Table t;
    t.blockKb = 32;
    t.columns = tranzColumns();
    const int rs = handmade::recordSize(t);
    const int perBlock = (t.blockKb * 1024 - 6) / rs;
    const int blocks = (kRecords + perBlock - 1) / perBlock;
    QByteArray header = handmade::build(t); // no records: the header alone
    auto *h = reinterpret_cast<uchar *>(header.data());
    qToLittleEndian<qint32>(kRecords, h + 6);
    qToLittleEndian<quint16>(1, h + 14);
    qToLittleEndian<quint16>(quint16(blocks), h + 16);
    QFile f(folder() + QStringLiteral("/TranzT.DB"));
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(header);
    for (int b = 0; b < blocks; ++b) {
        QByteArray block(t.blockKb * 1024, '\0');
        auto *p = reinterpret_cast<uchar *>(block.data());
        const int first = b * perBlock;
        const int count = qMin(perBlock, kRecords - first);
        qToLittleEndian<quint16>(quint16(b + 1 < blocks ? b + 2 : 0), p);
        qToLittleEndian<quint16>(quint16(b), p + 2);
        qToLittleEndian<qint16>(qint16((count - 1) * rs), p + 4);
        for (int r = 0; r < count; ++r)
            block.replace(6 + r * rs, rs, tranzRecord(t.columns, rs, first + r));
        f.write(block);
    }
    f.close();

    handmade::Table wares;
    wares.blockKb = 4;
    wares.columns = {{4, 4, "Code"}, {1, 100, "Name"}};
    for (int code = 1; code <= 1000; ++code)
        wares.records << handmade::longValue(code) + handmade::text("Товар " + QByteArray::number(code), 100);
    QFile w(folder() + QStringLiteral("/SprT.DB"));
    w.open(QIODevice::WriteOnly | QIODevice::Truncate);
    w.write(handmade::build(wares));
    w.close();
    QFile(done).open(QIODevice::WriteOnly);
}

constexpr qint64 kLastCheque = (kRecords - 1) / kPerReceipt + 1;

void BM_IndexBuild(benchmark::State &state)
{
    ensureTables();
    for (auto _ : state) {
        zarvel::cashdb::clearChequeIndexes();
        if (zarvel::cashdb::greatestIndexedCheque(folder()) != kLastCheque)
            state.SkipWithError("wrong result");
    }
}
BENCHMARK(BM_IndexBuild)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_NewerReceiptsUnchangedTable(benchmark::State &state)
{
    ensureTables();
    zarvel::cashdb::clearChequeIndexes();
    zarvel::cashdb::greatestIndexedCheque(folder());
    for (auto _ : state) {
        if (zarvel::cashdb::chequeNumbersAfter(folder(), kLastCheque - 3).size() != 3)
            state.SkipWithError("wrong result");
    }
}
BENCHMARK(BM_NewerReceiptsUnchangedTable)->Unit(benchmark::kMicrosecond);

// The workstation adds a receipt as a new block at the end of the chain; the search finds it.
void BM_NewerReceiptsAfterAppend(benchmark::State &state)
{
    ensureTables();
    const QString path = folder() + QStringLiteral("/appended/TranzT.DB");
    QDir().mkpath(folder() + QStringLiteral("/appended"));
    QFile::remove(path);
    QFile::copy(folder() + QStringLiteral("/TranzT.DB"), path);
    const QString db = folder() + QStringLiteral("/appended");
    zarvel::cashdb::clearChequeIndexes();
    zarvel::cashdb::greatestIndexedCheque(db);

    QFile f(path);
    f.open(QIODevice::ReadWrite);
    QByteArray header = f.read(2048);
    const QList<handmade::Column> columns = tranzColumns();
    const int rs = qFromLittleEndian<quint16>(header.constData());
    const int blockLength = 32 * 1024;
    qint32 records = qFromLittleEndian<qint32>(header.constData() + 6);
    quint16 last = qFromLittleEndian<quint16>(header.constData() + 16);
    qint64 cheque = kLastCheque;
    for (auto _ : state) {
        state.PauseTiming();
        ++cheque;
        QByteArray block(blockLength, '\0');
        auto *p = reinterpret_cast<uchar *>(block.data());
        qToLittleEndian<quint16>(last, p + 2);
        qToLittleEndian<qint16>(qint16((kPerReceipt - 1) * rs), p + 4);
        for (int r = 0; r < kPerReceipt; ++r)
            block.replace(6 + r * rs, rs, tranzRecord(columns, rs, qint32((cheque - 1) * kPerReceipt + r)));
        f.seek(2048 + qint64(last) * blockLength);
        f.write(block);
        uchar next[2];
        qToLittleEndian<quint16>(quint16(last + 1), next);
        f.seek(2048 + qint64(last - 1) * blockLength);
        f.write(reinterpret_cast<const char *>(next), 2);
        ++last;
        records += kPerReceipt;
        uchar fields[12];
        f.seek(6);
        qToLittleEndian<qint32>(records, fields);
        f.write(reinterpret_cast<const char *>(fields), 4);
        f.seek(16);
        qToLittleEndian<quint16>(last, fields);
        f.write(reinterpret_cast<const char *>(fields), 2);
        f.flush();
        state.ResumeTiming();
        const QList<qint64> newer = zarvel::cashdb::chequeNumbersAfter(db, cheque - 1);
        if (newer.size() != 1 || newer.first() != cheque)
            state.SkipWithError("the new receipt was not found");
    }
    state.counters["blocks_read"] = double(zarvel::cashdb::chequeIndexStats(db).blocksRead);
}
BENCHMARK(BM_NewerReceiptsAfterAppend)->Unit(benchmark::kMicrosecond)->Iterations(500);

void BM_ImportOneReceipt(benchmark::State &state)
{
    ensureTables();
    zarvel::cashdb::clearChequeIndexes();
    zarvel::cashdb::greatestIndexedCheque(folder());
    qint64 number = 1;
    for (auto _ : state) {
        number = (number * 7919) % kLastCheque + 1;
        const auto im =
            zarvel::cashdb::importRmkReceipt(folder(), number, u',', zarvel::cashdb::ImportFlavor::ByNumber);
        if (im.error || im.positions != kPerReceipt - 2)
            state.SkipWithError("wrong result");
    }
}
BENCHMARK(BM_ImportOneReceipt)->Unit(benchmark::kMillisecond);

void BM_ImportWithIndexBuild(benchmark::State &state)
{
    ensureTables();
    for (auto _ : state) {
        zarvel::cashdb::clearChequeIndexes();
        const auto im = zarvel::cashdb::importRmkReceipt(folder(), kLastCheque / 2, u',',
                                                         zarvel::cashdb::ImportFlavor::ByNumber);
        if (im.error || im.positions != kPerReceipt - 2)
            state.SkipWithError("wrong result");
    }
}
BENCHMARK(BM_ImportWithIndexBuild)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
