#pragma once

// The layout of a Paradox table file, as far as the readers use it: the header, the column
// descriptors and names, the table's code page and the byte order of stored numbers. Shared by the
// table reader, the column scan, the index of receipt numbers and the cashier report; every size,
// offset and number taken from a file is checked against the file before it is used.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringDecoder>
#include <QtGlobal>

class QFile;

namespace zarvel::cashdb {

// Type codes of a column descriptor.
enum ParadoxType : quint8 {
    PxAlpha = 1,
    PxDate = 2,
    PxShort = 3,
    PxLong = 4,
    PxCurrency = 5,
    PxNumber = 6,
    PxLogical = 9,
    PxMemo = 12,
    PxBlob = 13,
    PxFmtMemo = 14,
    PxOle = 15,
    PxGraphic = 16,
    PxTime = 20,
    PxTimestamp = 21,
    PxAutoInc = 22,
    PxBcd = 23,
    PxBytes = 24,
};

// The bytes a BCD column takes in a record, whatever its width byte (which holds its decimals).
constexpr int kBcdSize = 17;
// The blob descriptor at the end of a memo, blob or graphic column.
constexpr int kBlobDescriptorSize = 10;
// The header of a data block: next block, previous block, add-data size.
constexpr int kBlockHeaderSize = 6;

// Whether a type code declares a column (the others still take their bytes and their name).
bool isDeclaredType(quint8 type);
bool isBlobType(quint8 type);

struct ParadoxColumn {
    quint8 type = 0;
    quint8 width = 0;   // the width byte of the descriptor (decimals for BCD)
    int size = 0;       // bytes the column takes in a record
    int offset = 0;     // byte offset within the record
    QByteArray rawName; // as stored, in the table's code page
};

struct ParadoxHeader {
    QByteArray bytes; // the whole header as read
    int recordSize = 0;
    int headerSize = 0;
    int fileType = 0;
    int blockLength = 0; // block size in bytes
    qint32 recordCount = 0;
    quint16 firstBlock = 0;
    quint16 lastBlock = 0;
    int fileVersion = 0;
    bool extended = false;
    int codePage = 0; // DOS code page of the extended header, 0 otherwise
    quint32 encryption = 0;
    QList<ParadoxColumn> columns; // every descriptor, declared or not, in column order

    // Number of whole blocks and partial last block the file holds after the header.
    quint32 blocksInFile(qint64 fileSize) const;
    qint64 blockOffset(quint16 block) const { return headerSize + qint64(block - 1) * blockLength; }
    int recordsPerBlock() const { return (blockLength - kBlockHeaderSize) / recordSize; }
    // Records in a block by its add-data size, limited to what a block can hold.
    int recordsInBlock(qint16 addDataSize) const;
};

// Reads and checks the header of an open table file. Throws zarvel::Error with
// "No valid Paradox file !" for anything that is not a sound Paradox table header.
ParadoxHeader readParadoxHeader(QFile &file);

// Opens the table file `path` read-only and shared (on Windows QFile shares it for reading and
// writing, so the workstation goes on writing it) and unbuffered (the readers keep their own
// block buffers). Throws zarvel::Error: "Tablename is not set" for an empty path,
// "Paradox file "<path>" does not exist." or "... cannot be opened: <reason>".
void openParadoxFile(QFile &file, const QString &path);
// readParadoxHeader, refusing an encrypted table ("Paradox file "<path>" is encrypted and cannot
// be read.").
ParadoxHeader readReadableHeader(QFile &file);

// "3.0", "3.5", "4.0", "5.0", "7.0" by file version; empty for others.
QString tableLevelText(int fileVersion);

// The text of a table: a column name or a text value in the table's code page. A table with an
// extended header names its DOS code page; one without is in the Windows ANSI code page
// (Windows-1251). A code page the conversion does not know passes the bytes through as UTF-8.
class TableText {
public:
    explicit TableText(const ParadoxHeader &h);
    // "CP" and the code page of an extended header (e.g. "CP866"); empty for a table without one.
    const QString &inputEncoding() const { return m_inputEncoding; }
    // The text of `size` bytes; a null text for none.
    QString decode(const char *data, qsizetype size) const;
    QString decode(const QByteArray &bytes) const { return decode(bytes.constData(), bytes.size()); }

private:
    QString m_inputEncoding;
    mutable QStringDecoder m_decoder;
    bool m_passThrough = false;
};

// The first declared column named `name` (case-insensitive), nullptr when there is none.
const ParadoxColumn *findColumn(const ParadoxHeader &h, const QString &name);

// Stored numbers: the block headers are little-endian, the values of a record big-endian.
inline quint16 readBigEndian16(const uchar *p)
{
    return quint16((p[0] << 8) | p[1]);
}
inline quint32 readBigEndian32(const uchar *p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}
inline quint64 readBigEndian64(const uchar *p)
{
    return (quint64(readBigEndian32(p)) << 32) | readBigEndian32(p + 4);
}
inline quint16 readLittleEndian16(const uchar *p)
{
    return quint16(p[0] | (p[1] << 8));
}
inline quint32 readLittleEndian32(const uchar *p)
{
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

} // namespace zarvel::cashdb
