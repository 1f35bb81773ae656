#pragma once

// Where each record of an open table lies, by its number in chain order (from 1), for the
// record-by-record reader. The chain is walked (ChainCursor) only as far as a request needs,
// reading block headers; the block holding the record asked for is the one block kept in memory.
// The workstation may go on appending while the table is open: the last block known is read again
// before the walk goes on from it.

#include "cashdb/paradoxcursor.h"
#include "cashdb/paradoxheader.h"

#include <QByteArray>
#include <QFile>

#include <vector>

namespace zarvel::cashdb {

class RecordMap {
public:
    // `file` and `h` must outlive the map.
    RecordMap(QFile &file, const ParadoxHeader &h);
    RecordMap(const RecordMap &) = delete;
    RecordMap &operator=(const RecordMap &) = delete;

    // The bytes of record `recNo`, nullptr when there is no such record or it is missing from a
    // short (last or half-written) block. Valid until the next call.
    const uchar *recordAt(qint64 recNo);
    // Whether the chain has been walked to its end and `recNo` lies beyond its last record.
    bool beyondEnd(qint64 recNo) const;
    // Walks the chain to its end; the number of its last record, 0 for none.
    qint64 readToEnd();

private:
    struct ChainBlock {
        quint16 number = 0;
        int records = 0;
        qint64 before = 0; // records in the blocks before this one
        bool holds(qint64 recNo) const { return recNo > before && recNo <= before + records; }
    };

    qint64 knownEnd() const { return m_chain.empty() ? 0 : m_chain.back().before + m_chain.back().records; }
    bool extend();
    // The index of the block known to hold recNo, -1 when the blocks read so far do not.
    int knownBlockOf(qint64 recNo) const;
    bool locate(qint64 recNo); // makes the block holding recNo the one in memory
    void load(int index);

    QFile &m_file;
    const ParadoxHeader &m_header;
    BlockSet m_seen;
    ChainCursor m_cursor;
    std::vector<ChainBlock> m_chain;
    bool m_complete = false;
    int m_loaded = -1; // index of the block in memory
    QByteArray m_block;
    qint64 m_blockRecords = 0; // records of the loaded block that are really in the file
};

} // namespace zarvel::cashdb
