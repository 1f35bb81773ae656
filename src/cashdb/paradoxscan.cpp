#include "cashdb/paradoxscan.h"

#include "cashdb/paradoxcursor.h"
#include "cashdb/paradoxfield.h"
#include "cashdb/paradoxfilestamp.h"
#include "cashdb/paradoxheader.h"
#include "core/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

namespace zarvel::cashdb {

namespace {

struct CachedScan {
    FileStamp stamp;
    QByteArray header;
    qint64 value = 0;
};

QMutex g_cacheMutex;
QHash<QString, CachedScan> g_cache;

qint64 scan(QFile &file, const ParadoxHeader &h, const ParadoxColumn &column)
{
    qint64 best = 0;
    BlockSet seen;
    const auto visit = [&](quint16, const uchar *record, qint64 count) {
        const uchar *p = record + column.offset;
        for (qint64 i = 0; i < count; ++i, p += h.recordSize) {
            const qint64 v = column.type == PxShort ? qint64(decodeShort(p)) : qint64(decodeLong(p));
            // Stored zero bytes, a blank value, decode to the smallest number and never win.
            if (v > best)
                best = v;
        }
    };
    walkBlockChain(file, h, h.firstBlock, h.recordCount, seen, visit);
    return best;
}

} // namespace

ColumnMaximum greatestIntegerValue(const QString &tablePath, const QString &column)
{
    QFile file;
    openParadoxFile(file, tablePath);
    // The stamp is taken before reading: a change during the scan makes the next one read again.
    const FileStamp stamp = fileStamp(file);
    const ParadoxHeader h = readReadableHeader(file);

    const ParadoxColumn *found = findColumn(h, column);
    if (!found || !(found->type == PxShort || found->type == PxLong || found->type == PxAutoInc))
        throw Error(QStringLiteral("Field '%1' not found").arg(column));

    const QString key = QFileInfo(tablePath).absoluteFilePath() + QLatin1Char('\n') + column.toLower();
    {
        QMutexLocker lock(&g_cacheMutex);
        const auto it = g_cache.constFind(key);
        if (stamp.valid && it != g_cache.cend() && it->stamp == stamp && it->header == h.bytes)
            return {it->value, true};
    }
    const qint64 value = scan(file, h, *found);
    if (stamp.valid) {
        QMutexLocker lock(&g_cacheMutex);
        g_cache.insert(key, {stamp, h.bytes, value});
    }
    return {value, false};
}

qint64 greatestChequeNumber(const QString &dbFolder)
{
    if (dbFolder.isEmpty())
        throw Error(QStringLiteral("Tablename is not set"));
    return greatestIntegerValue(QDir(dbFolder).filePath(QStringLiteral("TranzT.DB")),
                                QStringLiteral("ChequeNumber"))
        .value;
}

void clearParadoxScanCache()
{
    QMutexLocker lock(&g_cacheMutex);
    g_cache.clear();
}

} // namespace zarvel::cashdb
