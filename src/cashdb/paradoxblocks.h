#pragma once

// The walk along a table's chain of data blocks, one block in memory at a time, for the readers
// that go through a whole table without the record-by-record reader: the fast column scan, the
// index of receipt numbers and the cashier report.

#include "cashdb/paradoxheader.h"

#include <QByteArray>
#include <QFile>

#include <vector>

namespace zarvel::cashdb {

// The blocks a walk has visited, to stop at a chain that loops.
class BlockSet {
public:
    bool contains(quint16 block) const { return m_bits[block / 8] & (1u << (block % 8)); }
    void insert(quint16 block) { m_bits[block / 8] |= quint8(1u << (block % 8)); }
    void remove(quint16 block) { m_bits[block / 8] &= quint8(~(1u << (block % 8))); }

private:
    std::vector<quint8> m_bits = std::vector<quint8>(65536 / 8, 0);
};

// Reads the chain of `file` from block `first` on and calls `visit(number, records, count)` for each
// block read: its number, its first record and how many of its records count. The walk takes at most
// `remaining` records (the header's count, as a walk of the table sees it) and stops at the chain's
// end, at a block outside the file or one already in `seen` (a chain that loops), and at a block
// that cannot be read. Each block read is added to `seen`.
template <typename Visit>
void walkBlockChain(QFile &file, const ParadoxHeader &h, quint16 first, qint64 remaining, BlockSet &seen,
                    Visit &&visit)
{
    const quint32 fileBlocks = h.blocksInFile(file.size());
    QByteArray buffer(h.blockLength, Qt::Uninitialized);
    const auto *block = reinterpret_cast<const uchar *>(buffer.constData());
    quint16 number = first;
    while (number != 0 && remaining > 0) {
        if (number > fileBlocks || seen.contains(number))
            break;
        if (!file.seek(h.blockOffset(number)))
            break;
        const qint64 got = file.read(buffer.data(), h.blockLength);
        if (got < kBlockHeaderSize)
            break;
        seen.insert(number);
        const quint16 next = readLittleEndian16(block);
        qint64 records = h.recordsInBlock(qint16(readLittleEndian16(block + 4)));
        records = qMin<qint64>(records, (got - kBlockHeaderSize) / h.recordSize);
        records = qMin(records, remaining);
        visit(number, block + kBlockHeaderSize, records);
        remaining -= records;
        number = next;
    }
}

} // namespace zarvel::cashdb
