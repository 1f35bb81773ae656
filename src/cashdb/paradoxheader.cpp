#include "cashdb/paradoxheader.h"

#include "core/error.h"

#include <QFile>
#include <QFileInfo>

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

namespace {

constexpr int kShortDescriptorStart = 88;
constexpr int kExtendedDescriptorStart = 120;

// The whole header as stored: its size is in its first four bytes.
QByteArray readHeaderBytes(QFile &file)
{
    uchar start[4];
    if (!file.seek(0) || file.read(reinterpret_cast<char *>(start), 4) != 4)
        invalidFile();
    const int headerSize = readLittleEndian16(start + 2);
    if (headerSize < kShortDescriptorStart)
        invalidFile();
    if (!file.seek(0))
        invalidFile();
    QByteArray bytes = file.read(headerSize);
    if (bytes.size() != headerSize)
        invalidFile();
    return bytes;
}

// The column descriptors from `descriptorStart` on and the names after the table-name area.
void readColumns(ParadoxHeader &h, int descriptorStart, int columnCount)
{
    const auto *b = reinterpret_cast<const uchar *>(h.bytes.constData());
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
}

} // namespace

ParadoxHeader readParadoxHeader(QFile &file)
{
    ParadoxHeader h;
    h.bytes = readHeaderBytes(file);
    h.headerSize = int(h.bytes.size());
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
    readColumns(h, descriptorStart, columnCount);
    return h;
}

void openParadoxFile(QFile &file, const QString &path)
{
    if (path.isEmpty())
        throw Error(QStringLiteral("Tablename is not set"));
    if (!QFileInfo(path).isFile())
        throw Error(QStringLiteral("Paradox file \"%1\" does not exist.").arg(path));
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw Error(QStringLiteral("Paradox file \"%1\" cannot be opened: %2").arg(path, file.errorString()));
}

ParadoxHeader readReadableHeader(QFile &file)
{
    ParadoxHeader h = readParadoxHeader(file);
    if (h.encryption != 0)
        throw Error(
            QStringLiteral("Paradox file \"%1\" is encrypted and cannot be read.").arg(file.fileName()));
    return h;
}

TableText::TableText(const ParadoxHeader &h)
    : m_inputEncoding(h.extended ? QStringLiteral("CP%1").arg(h.codePage) : QString()),
      // No code page in the header: the Windows ANSI code page of the workstation.
      m_decoder(h.extended ? m_inputEncoding.toLatin1().constData() : "windows-1251"),
      m_passThrough(!m_decoder.isValid())
{
}

QString TableText::decode(const char *data, qsizetype size) const
{
    if (size <= 0)
        return QString();
    if (m_passThrough)
        return QString::fromUtf8(data, size);
    m_decoder.resetState();
    return m_decoder.decode(QByteArrayView(data, size));
}

const ParadoxColumn *findColumn(const ParadoxHeader &h, const QString &name)
{
    const TableText text(h);
    for (const ParadoxColumn &c : h.columns) {
        if (isDeclaredType(c.type) && text.decode(c.rawName).compare(name, Qt::CaseInsensitive) == 0)
            return &c;
    }
    return nullptr;
}

} // namespace zarvel::cashdb
