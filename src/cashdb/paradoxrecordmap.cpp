#include "cashdb/paradoxrecordmap.h"

#include <algorithm>

namespace zarvel::cashdb {

RecordMap::RecordMap(QFile &file, const ParadoxHeader &h)
    : m_file(file), m_header(h), m_cursor(file, h, h.firstBlock, m_seen, ChainCursor::Read::Header)
{
}

// Walks on by one block. The tail is read again first: the workstation may have added records
// or a block since.
bool RecordMap::extend()
{
    if (m_complete)
        return false;
    qint64 before = 0;
    if (!m_chain.empty()) {
        if (!m_cursor.reread()) {
            m_complete = true;
            return false;
        }
        ChainBlock &tail = m_chain.back();
        tail.records = m_cursor.records();
        before = tail.before + tail.records;
    }
    if (!m_cursor.advance()) {
        m_complete = true;
        return false;
    }
    m_chain.push_back({m_cursor.block(), m_cursor.records(), before});
    return true;
}

int RecordMap::knownBlockOf(qint64 recNo) const
{
    if (m_loaded >= 0 && m_chain[size_t(m_loaded)].holds(recNo))
        return m_loaded;
    if (m_chain.empty() || recNo > knownEnd())
        return -1;
    auto it = std::upper_bound(m_chain.begin(), m_chain.end(), recNo,
                               [](qint64 r, const ChainBlock &c) { return r <= c.before; });
    // `it` is the first block starting at or after recNo; the one before holds it, unless empty
    // blocks lie between.
    while (it != m_chain.begin()) {
        --it;
        if (it->holds(recNo))
            return int(it - m_chain.begin());
        if (recNo > it->before + it->records)
            break;
    }
    return -1;
}

bool RecordMap::locate(qint64 recNo)
{
    if (recNo < 1)
        return false;
    int index = knownBlockOf(recNo);
    while (index < 0) {
        if (!extend())
            return false;
        if (m_chain.back().holds(recNo))
            index = int(m_chain.size()) - 1;
    }
    if (index != m_loaded)
        load(index);
    return true;
}

void RecordMap::load(int index)
{
    m_loaded = index;
    const ChainBlock &c = m_chain[size_t(index)];
    const std::optional<DataBlock> got = readDataBlock(m_file, m_header, c.number, m_block);
    // A short (last or half-written) block holds only the records that are really there.
    m_blockRecords = got ? qMin<qint64>(c.records, got->wholeRead) : 0;
}

const uchar *RecordMap::recordAt(qint64 recNo)
{
    if (!locate(recNo))
        return nullptr;
    const qint64 index = recNo - m_chain[size_t(m_loaded)].before - 1;
    if (index < 0 || index >= m_blockRecords)
        return nullptr;
    return reinterpret_cast<const uchar *>(m_block.constData()) + kBlockHeaderSize +
           index * m_header.recordSize;
}

bool RecordMap::beyondEnd(qint64 recNo) const
{
    return m_complete && (m_chain.empty() || recNo > knownEnd());
}

qint64 RecordMap::readToEnd()
{
    while (extend()) {
    }
    return knownEnd();
}

} // namespace zarvel::cashdb
