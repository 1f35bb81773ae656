#pragma once

// The walk along a table's chain of data blocks: the one place that decides which block comes
// next and where the chain ends. Blocks are numbered from 1; the header names the first, each
// block's header the next. A number outside the file or one already visited (a chain that loops)
// ends the chain, and so does a block that cannot be read, so a damaged or half-written table
// gives fewer records, never a fault. Both readers walk with it: the record-by-record reader
// (ParadoxTable, through RecordMap) and the readers that go through a whole table (the column
// scan, the index of receipt numbers and the cashier report, through walkBlockChain).

#include "cashdb/paradoxheader.h"

#include <QByteArray>
#include <QFile>

#include <optional>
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

// What a read of one data block found.
struct DataBlock {
    quint16 next = 0;     // the next block of the chain, 0 at its end
    int records = 0;      // records by the block's header
    qint64 wholeRead = 0; // records that stand whole in the bytes read (a short block holds fewer)
};

// Reads block `number` whole into `buffer` (resized to the block length); nothing when not even
// its header could be read.
std::optional<DataBlock> readDataBlock(QFile &file, const ParadoxHeader &h, quint16 number,
                                       QByteArray &buffer);

// One walk along the chain, one block at a time.
class ChainCursor {
public:
    // What a step reads: only the block's header (a reader that loads blocks itself when it needs
    // their records), or the whole block.
    enum class Read { Header, Whole };

    // A walk of `file` that starts at block `first` and marks every block it reads in `seen`.
    ChainCursor(QFile &file, const ParadoxHeader &h, quint16 first, BlockSet &seen, Read read = Read::Whole);

    // Steps to the next block of the chain and reads it: the first block, then the one the
    // current block links to. False at the end of the chain, the cursor staying where it was.
    bool advance();
    // Reads the current block again, for a reader that comes back to the end of the chain later:
    // the workstation may have added records or linked a block since. False when it cannot be read.
    bool reread();

    quint16 block() const { return m_block; }
    // The current block's records by its header.
    int records() const { return m_read.records; }
    // The records of a block read whole that stand whole in it, and the first of them.
    qint64 wholeRecords() const { return qMin<qint64>(m_read.records, m_read.wholeRead); }
    const uchar *firstRecord() const
    {
        return reinterpret_cast<const uchar *>(m_buffer.constData()) + kBlockHeaderSize;
    }

private:
    std::optional<DataBlock> read(quint16 number);

    QFile &m_file;
    const ParadoxHeader &m_header;
    BlockSet &m_seen;
    Read m_mode;
    quint32 m_fileBlocks = 0;
    quint16 m_first = 0;
    quint16 m_block = 0; // 0 before the first step
    DataBlock m_read;
    QByteArray m_buffer;
};

// Walks the chain of `file` from block `first` and calls `visit(number, firstRecord, count)` for
// each block read: its number, its first record and how many of its records count. The walk takes
// at most `remaining` records (the header's count, as a walk of the table sees it) and stops where
// the chain ends (see ChainCursor). Each block read is added to `seen`.
template <typename Visit>
void walkBlockChain(QFile &file, const ParadoxHeader &h, quint16 first, qint64 remaining, BlockSet &seen,
                    Visit &&visit)
{
    ChainCursor cursor(file, h, first, seen);
    while (remaining > 0 && cursor.advance()) {
        const qint64 records = qMin(cursor.wholeRecords(), remaining);
        visit(cursor.block(), cursor.firstRecord(), records);
        remaining -= records;
    }
}

} // namespace zarvel::cashdb
