#include "cashdb/chequeindex.h"

#include "cashdb/paradoxblocks.h"
#include "cashdb/paradoxfilestamp.h"
#include "cashdb/paradoxheader.h"
#include "core/error.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QStringDecoder>

#include <climits>
#include <map>
#include <memory>
#include <vector>

namespace zarvel::cashdb {

namespace {

constexpr qint64 kLastDay = 3652059; // 31 December 9999
constexpr int kMsecsPerDay = 86400000;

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
    QByteArray header;
    int recordSize = 0;
    int blockLength = 0;
    int headerSize = 0;
    quint16 firstBlock = 0;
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

QString columnName(const ParadoxHeader &h, const QByteArray &raw)
{
    QStringDecoder decoder(h.extended ? QStringLiteral("CP%1").arg(h.codePage).toLatin1().constData()
                                      : "windows-1251");
    if (!decoder.isValid())
        return QString::fromUtf8(raw);
    return decoder.decode(raw);
}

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
        for (const ParadoxColumn &c : h.columns) {
            if (isDeclaredType(c.type) &&
                columnName(h, c.rawName).compare(wanted, Qt::CaseInsensitive) == 0) {
                if (!accepts(c.type))
                    break;
                return ColumnRef{c.offset, c.type};
            }
        }
        throw Error(QStringLiteral("Field '%1' not found").arg(wanted));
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
    const qint32 day = decodeLong(r + l.date.offset);
    if (day >= 1 && day <= kLastDay)
        t.tranzDate = QDate::fromJulianDay(QDate(1, 1, 1).toJulianDay() - 1 + day);
    const qint32 ms = decodeLong(r + l.time.offset);
    if (ms >= 0 && ms < kMsecsPerDay)
        t.tranzTime = QTime::fromMSecsSinceStartOfDay(ms);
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
    idx->recordSize = h.recordSize;
    idx->blockLength = h.blockLength;
    idx->headerSize = h.headerSize;
    idx->firstBlock = h.firstBlock;
    idx->fileSize = fileSize;
    idx->descriptors = descriptorsOf(h);
    idx->layout = layoutOf(h);
    return idx;
}

bool appendedTo(const Index &idx, const ParadoxHeader &h, qint64 fileSize)
{
    return !idx.chain.empty() && idx.recordSize == h.recordSize && idx.blockLength == h.blockLength &&
           idx.headerSize == h.headerSize && idx.firstBlock == h.firstBlock && h.recordCount >= idx.records &&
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
    if (!QFileInfo(path).isFile())
        throw Error(QStringLiteral("Paradox file \"%1\" does not exist.").arg(path));
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw Error(QStringLiteral("Paradox file \"%1\" cannot be opened: %2").arg(path, file.errorString()));
    // The stamp is taken before reading: a change during the update makes the next one look again.
    const FileStamp stamp = fileStamp(file);
    const ParadoxHeader h = readParadoxHeader(file);
    if (h.encryption != 0)
        throw Error(QStringLiteral("Paradox file \"%1\" is encrypted and cannot be read.").arg(path));
    const qint64 fileSize = file.size();

    const QString key = QFileInfo(path).absoluteFilePath();
    std::shared_ptr<Index> idx = g_indexes.value(key);
    if (idx && stamp.valid && idx->stamp == stamp && idx->header == h.bytes) {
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
    idx->header = h.bytes;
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
    QByteArray buffer(idx->blockLength, Qt::Uninitialized);
    const auto *block = reinterpret_cast<const uchar *>(buffer.constData());
    for (const quint32 pos : it->second) {
        const quint16 blockNumber = idx->chain[pos];
        if (!file.seek(idx->headerSize + qint64(blockNumber - 1) * idx->blockLength))
            continue;
        const qint64 got = file.read(buffer.data(), idx->blockLength);
        const qint64 records = qMin<qint64>(idx->counts[pos], (got - kBlockHeaderSize) / idx->recordSize);
        const uchar *p = block + kBlockHeaderSize;
        for (qint64 i = 0; i < records; ++i, p += idx->recordSize) {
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
