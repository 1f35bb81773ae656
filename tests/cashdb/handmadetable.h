/*
 * Builds Paradox table files in memory from a Table description and encodes single field values in
 * their stored byte form. build writes record size, counts, block numbers, column types and names
 * into a zeroed header at fixed offsets, then appends one block per group of records, each block
 * pointing at the next. longValue, numberValue and text give the raw bytes that callers join into
 * each record of Table::records.
 */
#pragma once

// Paradox tables composed byte by byte, for the cases no writer at hand produces: old file
// versions, blobs, damaged headers and block chains.

#include <QByteArray>
#include <QList>
#include <QtEndian>

#include <cstring>

namespace handmade {

struct Column {
    quint8 type = 1;
    quint8 width = 0;
    QByteArray name;
    // Type 23 always takes 17 bytes whatever width says; every other type takes exactly width
    // bytes.
    int size() const { return type == 23 ? 17 : width; }
};

struct Table {
    int fileVersion = 12;
    int fileType = 2;
    int blockKb = 1;
    int codePage = 866;
    quint32 encryption = 0;
    QList<Column> columns;
    QList<QByteArray> records; // raw records of the record size
    // Also the size of the zero-filled header buffer, so every offset build writes, names
    // included, must fall below it.
    int headerSize = 2048;
};

inline int recordSize(const Table &t)
{
    int n = 0;
    for (const Column &c : t.columns)
        n += c.size();
    return n;
}

// Header, then the blocks 1..n in file order, chained 1 -> 2 -> ... -> n.
inline QByteArray build(const Table &t)
{
    const int rs = recordSize(t);
    const int blockLength = t.blockKb * 1024;
    // Each block starts with a 6-byte prefix; with blockKb 1 and 10-byte records, (1024 - 6) / 10
    // = 101 records fit per block, and 250 records then need 3 blocks.
    const int perBlock = (blockLength - 6) / rs;
    const int blocks = (int(t.records.size()) + perBlock - 1) / perBlock;
    QByteArray h(t.headerSize, '\0');
    auto *b = reinterpret_cast<uchar *>(h.data());
    // Versions above 4 put encryption and code page at later offsets and start the column list at
    // 120 instead of 88.
    const bool extended = t.fileVersion > 4;
    qToLittleEndian<quint16>(quint16(rs), b);
    qToLittleEndian<quint16>(quint16(t.headerSize), b + 2);
    b[4] = uchar(t.fileType);
    b[5] = uchar(t.blockKb);
    qToLittleEndian<qint32>(qint32(t.records.size()), b + 6);
    qToLittleEndian<quint16>(quint16(blocks > 0 ? 1 : 0), b + 14);
    qToLittleEndian<quint16>(quint16(blocks), b + 16);
    qToLittleEndian<qint16>(qint16(t.columns.size()), b + 33);
    b[57] = uchar(t.fileVersion);
    int pos = 88;
    if (extended) {
        qToLittleEndian<quint32>(t.encryption, b + 92);
        qToLittleEndian<quint16>(quint16(t.codePage), b + 106);
        pos = 120;
    } else {
        qToLittleEndian<quint32>(t.encryption, b + 37);
    }
    for (const Column &c : t.columns) {
        b[pos++] = c.type;
        b[pos++] = c.width;
    }
    // Skips a zero-filled gap after the type and width pairs: 4 bytes, plus 4 per column, plus 261
    // for version 12 and above or 79 below; each name then follows with one zero byte after it.
    pos += 4 + 4 * int(t.columns.size()) + (t.fileVersion >= 12 ? 261 : 79);
    for (const Column &c : t.columns) {
        std::memcpy(b + pos, c.name.constData(), size_t(c.name.size()));
        pos += int(c.name.size()) + 1;
    }
    QByteArray file = h;
    for (int i = 0; i < blocks; ++i) {
        QByteArray block(blockLength, '\0');
        auto *p = reinterpret_cast<uchar *>(block.data());
        const int first = i * perBlock;
        const int count = qMin(perBlock, int(t.records.size()) - first);
        // Prefix: the next block number (0 on the last block), then i, then the offset of the
        // block's last record, (count - 1) * rs; 3 records of 10 bytes give 20.
        qToLittleEndian<quint16>(quint16(i + 1 < blocks ? i + 2 : 0), p);
        qToLittleEndian<quint16>(quint16(i), p + 2);
        qToLittleEndian<qint16>(qint16((count - 1) * rs), p + 4);
        for (int r = 0; r < count; ++r)
            std::memcpy(p + 6 + r * rs, t.records[first + r].constData(), size_t(rs));
        file += block;
    }
    return file;
}

// Stored values: big-endian with the top bit inverted; an 8-byte number negative with all bits
// inverted.
inline QByteArray longValue(qint32 v)
{
    QByteArray out(4, '\0');
    // Flipping the top bit makes byte order follow numeric order: 1 becomes 80 00 00 01 and -1
    // becomes 7F FF FF FF.
    qToBigEndian<quint32>(quint32(v) ^ 0x80000000u, out.data());
    return out;
}

inline QByteArray numberValue(double v)
{
    quint64 bits;
    std::memcpy(&bits, &v, 8);
    // Positive doubles get the sign bit set and negative ones have every bit inverted, so
    // comparing the bytes compares the values.
    bits = (bits & 0x8000000000000000ull) ? ~bits : bits | 0x8000000000000000ull;
    QByteArray out(8, '\0');
    qToBigEndian<quint64>(bits, out.data());
    return out;
}

inline QByteArray text(const QByteArray &bytes, int width)
{
    // The result is always exactly width bytes: longer input is cut, shorter input is padded with
    // zero bytes.
    QByteArray out = bytes.left(width);
    out.append(width - out.size(), '\0');
    return out;
}

} // namespace handmade
