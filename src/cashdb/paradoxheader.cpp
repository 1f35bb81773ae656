#include "cashdb/paradoxheader.h"

#include "core/error.h"

#include <QFile>
#include <cstring>

namespace zarvel::cashdb {

namespace {

[[noreturn]] void invalidFile()
{
    throw Error(QStringLiteral("No valid Paradox file !"));
}

// Bytes a column of a fixed-size type must take; 0 for types whose width is free.
int fixedSize(quint8 type)
{
    switch (type) {
    case PxDate:
    case PxLong:
    case PxTime:
    case PxAutoInc:
        return 4;
    case PxShort:
        return 2;
    case PxCurrency:
    case PxNumber:
    case PxTimestamp:
        return 8;
    case PxLogical:
        return 1;
    default:
        return 0;
    }
}

} // namespace

bool isDeclaredType(quint8 type)
{
    switch (type) {
    case PxAlpha:
    case PxDate:
    case PxShort:
    case PxLong:
    case PxCurrency:
    case PxNumber:
    case PxLogical:
    case PxMemo:
    case PxBlob:
    case PxFmtMemo:
    case PxOle:
    case PxGraphic:
    case PxTime:
    case PxTimestamp:
    case PxAutoInc:
    case PxBcd:
    case PxBytes:
        return true;
    default:
        return false;
    }
}

bool isBlobType(quint8 type)
{
    return type == PxMemo || type == PxBlob || type == PxFmtMemo || type == PxOle || type == PxGraphic;
}

quint32 ParadoxHeader::blocksInFile(qint64 fileSize) const
{
    if (fileSize <= headerSize)
        return 0;
    const qint64 blocks = (fileSize - headerSize + blockLength - 1) / blockLength;
    return quint32(qMin<qint64>(blocks, 0xFFFF));
}

int ParadoxHeader::recordsInBlock(qint16 addDataSize) const
{
    // An empty block stores minus one record size; anything below zero holds no record.
    if (addDataSize < 0)
        return 0;
    return qMin(addDataSize / recordSize + 1, recordsPerBlock());
}

double decodeNumber(const uchar *p)
{
    quint64 bits = readBigEndian64(p);
    if (bits == 0)
        return 0.0;
    if (bits & 0x8000000000000000ull)
        bits ^= 0x8000000000000000ull;
    else
        bits = ~bits;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

QString tableLevelText(int fileVersion)
{
    if (fileVersion == 3)
        return QStringLiteral("3.0");
    if (fileVersion == 4)
        return QStringLiteral("3.5");
    if (fileVersion >= 5 && fileVersion <= 9)
        return QStringLiteral("4.0");
    if (fileVersion == 10 || fileVersion == 11)
        return QStringLiteral("5.0");
    if (fileVersion == 12)
        return QStringLiteral("7.0");
    return QString();
}

ParadoxHeader readParadoxHeader(QFile &file)
{
    constexpr int kShortDescriptorStart = 88;
    constexpr int kExtendedDescriptorStart = 120;

    ParadoxHeader h;
    uchar start[4];
    if (!file.seek(0) || file.read(reinterpret_cast<char *>(start), 4) != 4)
        invalidFile();
    h.headerSize = readLittleEndian16(start + 2);
    if (h.headerSize < kShortDescriptorStart)
        invalidFile();
    if (!file.seek(0))
        invalidFile();
    h.bytes = file.read(h.headerSize);
    if (h.bytes.size() != h.headerSize)
        invalidFile();
    const auto *b = reinterpret_cast<const uchar *>(h.bytes.constData());

    h.recordSize = readLittleEndian16(b);
    h.fileType = b[4];
    const int blockKb = b[5];
    if (blockKb == 0 || blockKb > 32)
        invalidFile();
    h.blockLength = blockKb * 1024;
    h.recordCount = qint32(readLittleEndian32(b + 6));
    h.firstBlock = readLittleEndian16(b + 14);
    h.lastBlock = readLittleEndian16(b + 16);
    const int columnCount = qint16(readLittleEndian16(b + 33));
    h.fileVersion = b[57];
    h.extended =
        h.fileVersion > 4 && (h.fileType == 0 || h.fileType == 2 || h.fileType == 3 || h.fileType == 5);

    if (h.recordSize <= 0 || h.recordSize > h.blockLength - kBlockHeaderSize)
        invalidFile();
    if (columnCount <= 0)
        invalidFile();
    if (h.recordCount < 0)
        h.recordCount = 0;

    const int descriptorStart = h.extended ? kExtendedDescriptorStart : kShortDescriptorStart;
    if (h.extended) {
        if (h.headerSize < kExtendedDescriptorStart)
            invalidFile();
        h.encryption = readLittleEndian32(b + 92);
        h.codePage = readLittleEndian16(b + 106);
    } else {
        h.encryption = readLittleEndian32(b + 37);
    }

    // Descriptors, then 4 + 4 per column bytes and the table-name area, then the names.
    const qint64 nameAreaWidth = h.fileVersion >= 12 ? 261 : 79;
    const qint64 namesStart =
        descriptorStart + qint64(columnCount) * 2 + 4 + qint64(columnCount) * 4 + nameAreaWidth;
    if (namesStart > h.headerSize)
        invalidFile();

    int offset = 0;
    qint64 namePos = namesStart;
    h.columns.reserve(columnCount);
    for (int i = 0; i < columnCount; ++i) {
        ParadoxColumn c;
        c.type = b[descriptorStart + 2 * i];
        c.width = b[descriptorStart + 2 * i + 1];
        c.size = c.type == PxBcd ? kBcdSize : c.width;
        c.offset = offset;
        const int needed = fixedSize(c.type);
        if (needed != 0 && c.size != needed)
            invalidFile();
        if (isBlobType(c.type) && c.size < kBlobDescriptorSize)
            invalidFile();
        offset += c.size;
        if (offset > h.recordSize)
            invalidFile();
        const char *name = h.bytes.constData() + namePos;
        const void *end = std::memchr(name, 0, size_t(h.headerSize - namePos));
        if (!end)
            invalidFile();
        const qint64 length = static_cast<const char *>(end) - name;
        c.rawName = QByteArray(name, length);
        namePos += length + 1;
        h.columns.append(c);
    }
    return h;
}

} // namespace zarvel::cashdb
