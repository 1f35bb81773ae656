#include "cashdb/paradoxcursor.h"

namespace zarvel::cashdb {

namespace {

DataBlock blockHeader(const ParadoxHeader &h, const uchar *bytes)
{
    DataBlock b;
    b.next = readLittleEndian16(bytes);
    b.records = h.recordsInBlock(qint16(readLittleEndian16(bytes + 4)));
    return b;
}

std::optional<DataBlock> readDataBlockHeader(QFile &file, const ParadoxHeader &h, quint16 number)
{
    uchar bytes[kBlockHeaderSize];
    if (!file.seek(h.blockOffset(number)) ||
        file.read(reinterpret_cast<char *>(bytes), kBlockHeaderSize) != kBlockHeaderSize)
        return std::nullopt;
    return blockHeader(h, bytes);
}

} // namespace

std::optional<DataBlock> readDataBlock(QFile &file, const ParadoxHeader &h, quint16 number,
                                       QByteArray &buffer)
{
    buffer.resize(h.blockLength);
    if (!file.seek(h.blockOffset(number)))
        return std::nullopt;
    const qint64 got = file.read(buffer.data(), h.blockLength);
    if (got < kBlockHeaderSize)
        return std::nullopt;
    DataBlock b = blockHeader(h, reinterpret_cast<const uchar *>(buffer.constData()));
    b.wholeRead = (got - kBlockHeaderSize) / h.recordSize;
    return b;
}

ChainCursor::ChainCursor(QFile &file, const ParadoxHeader &h, quint16 first, BlockSet &seen, Read read)
    : m_file(file), m_header(h), m_seen(seen), m_mode(read), m_fileBlocks(h.blocksInFile(file.size())),
      m_first(first)
{
}

std::optional<DataBlock> ChainCursor::read(quint16 number)
{
    if (m_mode == Read::Header)
        return readDataBlockHeader(m_file, m_header, number);
    return readDataBlock(m_file, m_header, number, m_buffer);
}

bool ChainCursor::advance()
{
    const quint16 number = m_block == 0 ? m_first : m_read.next;
    // The workstation may have added blocks since the walk began.
    if (number > m_fileBlocks)
        m_fileBlocks = m_header.blocksInFile(m_file.size());
    if (number == 0 || number > m_fileBlocks || m_seen.contains(number))
        return false;
    const std::optional<DataBlock> got = read(number);
    if (!got) {
        m_read.wholeRead = 0; // the buffer no longer holds the current block
        return false;
    }
    m_seen.insert(number);
    m_block = number;
    m_read = *got;
    return true;
}

bool ChainCursor::reread()
{
    if (m_block == 0)
        return false;
    const std::optional<DataBlock> got = read(m_block);
    if (!got) {
        m_read.wholeRead = 0;
        return false;
    }
    m_read = *got;
    return true;
}

} // namespace zarvel::cashdb
