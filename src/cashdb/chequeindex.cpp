#include "cashdb/chequeindex.h"

#include "cashdb/paradoxcursor.h"
#include "cashdb/paradoxfield.h"
#include "cashdb/paradoxfilestamp.h"
#include "cashdb/paradoxheader.h"
#include "core/error.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include <map>
#include <memory>
#include <vector>

namespace zarvel::cashdb {

namespace {

struct ColumnRef {
    int offset = -1;
    quint8 type = 0;
};

// Where the columns of a TranzRecord lie in a record.
struct Layout {
    ColumnRef id, date, time, tranzType, cheque, seller, ware, price, quantity, summ, priceWD, summWD,
        chequeType, info, docKind;
};

struct Index {
    FileStamp stamp;
    ParadoxHeader table; // the header as the last update read it
    qint64 fileSize = 0;
    QByteArray descriptors; // type, width and name of every column
    Layout layout;

    std::vector<quint16> chain; // block numbers in chain order
    std::vector<int> counts;    // records indexed in each of them
    std::vector<qint64> before; // records in the blocks before each of them
    BlockSet seen;
    qint64 records = 0;
    std::map<qint64, std::vector<quint32>> cheques; // number -> chain positions holding it

    ChequeIndexStats stats;
};

QMutex g_mutex;
QHash<QString, std::shared_ptr<Index>> g_indexes;

bool isIntegerType(quint8 t)
{
    return t == PxShort || t == PxLong || t == PxAutoInc;
}
bool isNumberType(quint8 t)
{
    return t == PxNumber || t == PxCurrency;
}

Layout layoutOf(const ParadoxHeader &h)
{
    Layout l;
    auto find = [&h](const char *name, bool (*accepts)(quint8)) {
        const QString wanted = QLatin1String(name);
        const ParadoxColumn *c = findColumn(h, wanted);
        if (!c || !accepts(c->type))
            throw Error(QStringLiteral("Field '%1' not found").arg(wanted));
        return ColumnRef{c->offset, c->type};
    };
    auto isDate = [](quint8 t) { return t == PxDate; };
    auto isTime = [](quint8 t) { return t == PxTime; };
    l.id = find("ID", isIntegerType);
    l.date = find("TranzDate", isDate);
    l.time = find("TranzTime", isTime);
    l.tranzType = find("TranzType", isIntegerType);
    l.cheque = find("ChequeNumber", isIntegerType);
    l.seller = find("Seller", isIntegerType);
    l.ware = find("WareCode", isIntegerType);
    l.price = find("Price", isNumberType);
    l.quantity = find("Quantity", isNumberType);
    l.summ = find("Summ", isNumberType);
    l.priceWD = find("PriceWD", isNumberType);
    l.summWD = find("SummWD", isNumberType);
    l.chequeType = find("ChequeType", isIntegerType);
    l.info = find("Info", isIntegerType);
    l.docKind = find("DocKindCode", isIntegerType);
    return l;
}

QByteArray descriptorsOf(const ParadoxHeader &h)
{
    QByteArray d;
    for (const ParadoxColumn &c : h.columns) {
        d += char(c.type);
        d += char(c.width);
        d += c.rawName;
        d += '\0';
    }
    return d;
}

qint64 readInteger(const uchar *record, ColumnRef c)
{
    return c.type == PxShort ? qint64(decodeShort(record + c.offset)) : qint64(decodeLong(record + c.offset));
}

TranzRecord decodeRecord(const Layout &l, const uchar *r, qint64 recNo)
{
    TranzRecord t;
    t.recNo = recNo;
    t.id = readInteger(r, l.id);
    t.tranzDate = decodeDate(r + l.date.offset);
    t.tranzTime = decodeTime(r + l.time.offset);
    t.tranzType = int(readInteger(r, l.tranzType));
    t.chequeNumber = readInteger(r, l.cheque);
    t.seller = readInteger(r, l.seller);
    t.wareCode = readInteger(r, l.ware);
    t.price = decodeNumber(r + l.price.offset);
    t.quantity = decodeNumber(r + l.quantity.offset);
    t.summ = decodeNumber(r + l.summ.offset);
    t.priceWD = decodeNumber(r + l.priceWD.offset);
    t.summWD = decodeNumber(r + l.summWD.offset);
    t.chequeType = readInteger(r, l.chequeType);
    t.info = readInteger(r, l.info);
    t.docKindCode = int(readInteger(r, l.docKind));
    return t;
}

std::shared_ptr<Index> freshIndex(const ParadoxHeader &h, qint64 fileSize)
{
    auto idx = std::make_shared<Index>();
    idx->table = h;
    idx->fileSize = fileSize;
    idx->descriptors = descriptorsOf(h);
    idx->layout = layoutOf(h);
    return idx;
}

bool appendedTo(const Index &idx, const ParadoxHeader &h, qint64 fileSize)
{
    const ParadoxHeader &t = idx.table;
    return !idx.chain.empty() && t.recordSize == h.recordSize && t.blockLength == h.blockLength &&
           t.headerSize == h.headerSize && t.firstBlock == h.firstBlock && h.recordCount >= idx.records &&
           fileSize >= idx.fileSize && idx.descriptors == descriptorsOf(h);
}

// Reads the chain from `number` on, appending to the index, up to the header's record count.
void walk(QFile &file, const ParadoxHeader &h, Index &idx, quint16 number)
{
    const auto visit = [&](quint16 block, const uchar *record, qint64 count) {
        ++idx.stats.blocksRead;
        const auto pos = quint32(idx.chain.size());
        idx.chain.push_back(block);
        idx.counts.push_back(int(count));
        idx.before.push_back(idx.records);
        const uchar *p = record;
        for (qint64 i = 0; i < count; ++i, p += h.recordSize) {
            std::vector<quint32> &positions = idx.cheques[readInteger(p, idx.layout.cheque)];
            if (positions.empty() || positions.back() != pos)
                positions.push_back(pos);
        }
        idx.records += count;
    };
    walkBlockChain(file, h, number, qint64(h.recordCount) - idx.records, idx.seen, visit);
}

// The table's index brought up to date, with the table file open in `file`. Call with g_mutex held.
std::shared_ptr<Index> currentIndex(const QString &dbFolder, QFile &file)
{
    if (dbFolder.isEmpty())
        throw Error(QStringLiteral("Tablename is not set"));
    const QString path = tranzTablePath(dbFolder);
    openParadoxFile(file, path);
    // The stamp is taken before reading: a change during the update makes the next one look again.
    const FileStamp stamp = fileStamp(file);
    const ParadoxHeader h = readReadableHeader(file);
    const qint64 fileSize = file.size();

    const QString key = QFileInfo(path).absoluteFilePath();
    std::shared_ptr<Index> idx = g_indexes.value(key);
    if (idx && stamp.valid && idx->stamp == stamp && idx->table.bytes == h.bytes) {
        idx->stats.blocksRead = 0;
        idx->stats.rebuilt = false;
        return idx;
    }
    if (idx && stamp.valid && idx->stamp.valid && idx->stamp.fileId == stamp.fileId &&
        idx->stamp.volume == stamp.volume && appendedTo(*idx, h, fileSize)) {
        // Read again from the last block known: it may have taken more records.
        const quint16 last = idx->chain.back();
        idx->records -= idx->counts.back();
        idx->chain.pop_back();
        idx->counts.pop_back();
        idx->before.pop_back();
        idx->seen.remove(last);
        idx->stats = {};
        walk(file, h, *idx, last);
    } else {
        idx = freshIndex(h, fileSize);
        idx->stats.rebuilt = true;
        walk(file, h, *idx, h.firstBlock);
    }
    idx->stamp = stamp;
    idx->table = h;
    idx->fileSize = fileSize;
    idx->stats.records = idx->records;
    if (stamp.valid)
        g_indexes.insert(key, idx);
    else
        g_indexes.remove(key);
    return idx;
}

} // namespace

QList<TranzRecord> tranzRecordsOfCheque(const QString &dbFolder, qint64 number)
{
    QMutexLocker lock(&g_mutex);
    QFile file;
    const std::shared_ptr<Index> idx = currentIndex(dbFolder, file);
    QList<TranzRecord> out;
    const auto it = idx->cheques.find(number);
    if (it == idx->cheques.end())
        return out;
    QByteArray buffer;
    for (const quint32 pos : it->second) {
        const std::optional<DataBlock> block = readDataBlock(file, idx->table, idx->chain[pos], buffer);
        if (!block)
            continue;
        const qint64 records = qMin<qint64>(idx->counts[pos], block->wholeRead);
        const uchar *p = reinterpret_cast<const uchar *>(buffer.constData()) + kBlockHeaderSize;
        for (qint64 i = 0; i < records; ++i, p += idx->table.recordSize) {
            if (readInteger(p, idx->layout.cheque) == number)
                out << decodeRecord(idx->layout, p, idx->before[pos] + i + 1);
        }
    }
    return out;
}

QList<qint64> chequeNumbersAfter(const QString &dbFolder, qint64 after)
{
    QMutexLocker lock(&g_mutex);
    QFile file;
    const std::shared_ptr<Index> idx = currentIndex(dbFolder, file);
    QList<qint64> out;
    for (auto it = idx->cheques.upper_bound(after); it != idx->cheques.end(); ++it)
        out << it->first;
    return out;
}

qint64 greatestIndexedCheque(const QString &dbFolder)
{
    QMutexLocker lock(&g_mutex);
    QFile file;
    const std::shared_ptr<Index> idx = currentIndex(dbFolder, file);
    if (idx->cheques.empty())
        return 0;
    return qMax<qint64>(0, idx->cheques.rbegin()->first);
}

ChequeIndexStats chequeIndexStats(const QString &dbFolder)
{
    QMutexLocker lock(&g_mutex);
    const std::shared_ptr<Index> idx =
        g_indexes.value(QFileInfo(tranzTablePath(dbFolder)).absoluteFilePath());
    return idx ? idx->stats : ChequeIndexStats{};
}

void clearChequeIndexes()
{
    QMutexLocker lock(&g_mutex);
    g_indexes.clear();
}

} // namespace zarvel::cashdb
