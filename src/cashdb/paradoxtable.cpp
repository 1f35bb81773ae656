#include "cashdb/paradoxtable.h"

#include "core/error.h"

#include <QFileInfo>
#include <QLocale>

#include <climits>
#include <cmath>
#include <cstring>

namespace zarvel::cashdb {

namespace {

// Day number of 1 January of year 1 is 1; QDate counts Julian days.
constexpr qint64 kJulianDayBeforeYearOne = 1721425;
constexpr qint64 kLastDay = 3652059; // 31 December 9999
constexpr qint64 kMsecsPerDay = 86400000;

FieldKind kindOf(quint8 type)
{
    switch (type) {
    case PxAlpha:
        return FieldKind::Text;
    case PxDate:
        return FieldKind::Date;
    case PxShort:
        return FieldKind::SmallInt;
    case PxLong:
        return FieldKind::Integer;
    case PxCurrency:
        return FieldKind::Currency;
    case PxNumber:
        return FieldKind::Number;
    case PxLogical:
        return FieldKind::Logical;
    case PxMemo:
    case PxFmtMemo:
        return FieldKind::Memo;
    case PxBlob:
    case PxOle:
        return FieldKind::Blob;
    case PxGraphic:
        return FieldKind::Graphic;
    case PxTime:
        return FieldKind::Time;
    case PxTimestamp:
        return FieldKind::DateTime;
    case PxAutoInc:
        return FieldKind::AutoInc;
    case PxBcd:
        return FieldKind::Bcd;
    default:
        return FieldKind::Bytes;
    }
}

QDate dateFromDayNumber(qint64 day)
{
    if (day < 1 || day > kLastDay)
        return QDate();
    return QDate::fromJulianDay(kJulianDayBeforeYearOne + day);
}

// A BCD value: the first byte holds the sign (0x80 set for a positive value) and the number of
// decimals in its low six bits; 32 nibbles of digits follow, the last `decimals` of them after the
// point. A negative value is stored with every bit inverted.
QString decodeBcd(const uchar *p, int decimals)
{
    uchar bytes[kBcdSize];
    std::memcpy(bytes, p, kBcdSize);
    bool zero = true;
    for (uchar b : bytes)
        zero = zero && b == 0;
    if (zero)
        return QString();
    const bool negative = !(bytes[0] & 0x80);
    if (negative) {
        for (uchar &b : bytes)
            b = uchar(~b);
    }
    decimals = qBound(0, decimals, 32);
    QString digits;
    digits.reserve(34);
    for (int i = 0; i < 32; ++i) {
        const int nibble = (i % 2 == 0) ? (bytes[1 + i / 2] >> 4) : (bytes[1 + i / 2] & 0x0F);
        if (nibble > 9)
            return QString();
        digits += QLatin1Char(char('0' + nibble));
    }
    QString whole = digits.left(32 - decimals);
    QString fraction = digits.right(decimals);
    while (whole.size() > 1 && whole.startsWith(QLatin1Char('0')))
        whole.remove(0, 1);
    if (whole.isEmpty())
        whole = QStringLiteral("0");
    while (fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    QString text = fraction.isEmpty() ? whole : whole + QLatin1Char('.') + fraction;
    if (negative && text != QLatin1String("0"))
        text.prepend(QLatin1Char('-'));
    return text;
}

} // namespace

ParadoxTable::ParadoxTable() : m_targetEncoding(QStringLiteral("UTF8"))
{
}

ParadoxTable::~ParadoxTable() = default;

void ParadoxTable::setTableName(const QString &path)
{
    if (m_open)
        close();
    m_tableName = path;
}

QString ParadoxTable::tableLevel() const
{
    return m_open ? tableLevelText(m_header.fileVersion) : QString();
}

void ParadoxTable::setTargetEncoding(const QString &name)
{
    const QString upper = name.trimmed().toUpper();
    m_targetEncoding = (upper.isEmpty() || upper == QLatin1String("UTF-8")) ? QStringLiteral("UTF8") : upper;
}

void ParadoxTable::setActive(bool active)
{
    if (active && !m_open)
        open();
    else if (!active && m_open)
        close();
}

void ParadoxTable::open()
{
    if (m_open)
        return;
    if (m_tableName.isEmpty())
        throw Error(QStringLiteral("Tablename is not set"));
    if (!QFileInfo(m_tableName).isFile())
        throw Error(QStringLiteral("Paradox file \"%1\" does not exist.").arg(m_tableName));

    try {
        // Read-only; on Windows QFile shares the file for reading and writing, so the workstation
        // goes on working with it. Unbuffered: the reader keeps its own block buffer.
        m_file.setFileName(m_tableName);
        if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            throw Error(QStringLiteral("Paradox file \"%1\" cannot be opened: %2")
                            .arg(m_tableName, m_file.errorString()));
        m_header = readParadoxHeader(m_file);
        if (m_header.encryption != 0)
            throw Error(
                QStringLiteral("Paradox file \"%1\" is encrypted and cannot be read.").arg(m_tableName));

        if (m_header.extended) {
            m_inputEncoding = QStringLiteral("CP%1").arg(m_header.codePage);
            m_decoder = std::make_unique<QStringDecoder>(m_inputEncoding.toLatin1().constData());
        } else {
            // No code page in the header: the Windows ANSI code page of the workstation.
            m_inputEncoding.clear();
            m_decoder = std::make_unique<QStringDecoder>("windows-1251");
        }
        // A code page the conversion does not know passes the bytes through.
        m_passThrough = !m_decoder->isValid();

        const QFileInfo info(m_tableName);
        for (const QString &ext : {QStringLiteral("mb"), QStringLiteral("MB")}) {
            const QString blobPath =
                info.path() + QLatin1Char('/') + info.completeBaseName() + QLatin1Char('.') + ext;
            if (QFileInfo(blobPath).isFile()) {
                auto blob = std::make_unique<QFile>(blobPath);
                if (blob->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
                    m_blobFile = std::move(blob);
                break;
            }
        }

        m_fields.clear();
        for (const ParadoxColumn &c : std::as_const(m_header.columns)) {
            if (!isDeclaredType(c.type))
                continue;
            PxField f;
            f.name = decodeText(c.rawName.constData(), c.rawName.size());
            f.kind = kindOf(c.type);
            f.type = c.type;
            f.width = c.width;
            f.size = c.size;
            f.offset = c.offset;
            m_fields.append(f);
        }

        m_fileBlocks = m_header.blocksInFile(m_file.size());
        m_seen.assign(65536 / 8, 0);
        clearPosition();
        m_open = true;
        m_eof = m_bof = true;
    } catch (...) {
        close();
        throw;
    }

    if (!m_filterText.isEmpty()) {
        try {
            parseFilter();
        } catch (const Error &) {
            m_filterText.clear();
            m_filter = ParadoxFilter();
            if (m_filtered) {
                close();
                throw Error(QStringLiteral("Operation cannot be performed on an inactive dataset"));
            }
        }
    }
    first();
}

void ParadoxTable::close()
{
    m_open = false;
    m_inputEncoding.clear();
    m_header = ParadoxHeader();
    m_fields.clear();
    m_filter = ParadoxFilter();
    m_decoder.reset();
    m_blobFile.reset();
    m_file.close();
    m_chain.clear();
    m_chain.shrink_to_fit();
    m_seen.clear();
    m_seen.shrink_to_fit();
    m_block = QByteArray();
    m_record = QByteArray();
    m_current = 0;
    m_chainIndex = -1;
    m_blockRecords = 0;
    m_eof = m_bof = true;
}

void ParadoxTable::setFilter(const QString &text)
{
    if (text == m_filterText)
        return;
    if (!m_open) {
        m_filterText = text;
        return;
    }
    const QString previous = m_filterText;
    m_filterText = text;
    try {
        parseFilter();
    } catch (...) {
        m_filterText = previous;
        throw;
    }
    if (m_filtered)
        first();
}

void ParadoxTable::setFilterEquals(const QString &column, qint64 value)
{
    setFilter(QStringLiteral("[%1]=%2").arg(column).arg(value));
}

void ParadoxTable::setFiltered(bool on)
{
    if (on == m_filtered)
        return;
    m_filtered = on;
    if (m_open)
        first();
}

void ParadoxTable::parseFilter()
{
    m_filter = ParadoxFilter::parse(m_filterText, [this](const QString &name) {
        ParadoxFilter::Column column;
        column.index = fieldIndex(name);
        if (column.index >= 0) {
            switch (m_fields.at(column.index).kind) {
            case FieldKind::SmallInt:
            case FieldKind::Integer:
            case FieldKind::AutoInc:
            case FieldKind::Currency:
            case FieldKind::Number:
                column.kind = ParadoxFilter::ColumnClass::Number;
                break;
            case FieldKind::Text:
            case FieldKind::Memo:
                column.kind = ParadoxFilter::ColumnClass::Text;
                break;
            case FieldKind::Logical:
                column.kind = ParadoxFilter::ColumnClass::Logical;
                break;
            default:
                break;
            }
        }
        return column;
    });
}

bool ParadoxTable::passes(const uchar *record) const
{
    if (!m_filtered || m_filter.isEmpty())
        return true;
    return m_filter.accepts([this, record](int column) { return decode(column, record); });
}

qint64 ParadoxTable::recordCount() const
{
    return m_open ? m_header.recordCount : 0;
}

int ParadoxTable::fieldIndex(const QString &name) const
{
    for (int i = 0; i < m_fields.size(); ++i) {
        if (m_fields.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

int ParadoxTable::indexOf(const QString &name) const
{
    const int i = fieldIndex(name);
    if (i < 0)
        throw Error(QStringLiteral("Field '%1' not found").arg(name));
    return i;
}

const PxField &ParadoxTable::fieldByName(const QString &name) const
{
    return m_fields.at(indexOf(name));
}

// --- the block chain -------------------------------------------------------------------------

void ParadoxTable::clearPosition()
{
    m_chain.clear();
    std::fill(m_seen.begin(), m_seen.end(), quint8(0));
    m_chainComplete = false;
    m_chainIndex = -1;
    m_block = QByteArray();
    m_blockRecords = 0;
    m_current = 0;
    m_record = QByteArray();
}

bool ParadoxTable::readBlockHeader(quint16 block, quint16 *next, int *records) const
{
    if (block == 0 || block > m_fileBlocks)
        return false;
    uchar h[kBlockHeaderSize];
    auto &file = const_cast<QFile &>(m_file);
    if (!file.seek(m_header.blockOffset(block)) ||
        file.read(reinterpret_cast<char *>(h), kBlockHeaderSize) != kBlockHeaderSize)
        return false;
    *next = readLittleEndian16(h);
    *records = m_header.recordsInBlock(qint16(readLittleEndian16(h + 4)));
    return true;
}

// Reads the next block of the chain into m_chain. The blocks of a table come from its header
// (first block) and the next-block numbers; a number outside the file, or one already seen (a
// loop), ends the chain.
bool ParadoxTable::extendChain()
{
    if (m_chainComplete)
        return false;
    quint16 block = 0;
    qint64 before = 0;
    if (m_chain.empty()) {
        block = m_header.firstBlock;
    } else {
        // The tail is read again: the workstation may have added records or a block since.
        ChainBlock &tail = m_chain.back();
        int records = 0;
        if (!readBlockHeader(tail.number, &block, &records)) {
            m_chainComplete = true;
            return false;
        }
        tail.records = records;
        before = tail.before + tail.records;
    }
    // The workstation may have added blocks since the table was opened.
    if (block > m_fileBlocks)
        m_fileBlocks = m_header.blocksInFile(m_file.size());
    if (block == 0 || block > m_fileBlocks || (m_seen[block / 8] & (1u << (block % 8)))) {
        m_chainComplete = true;
        return false;
    }
    quint16 next = 0;
    int records = 0;
    if (!readBlockHeader(block, &next, &records)) {
        m_chainComplete = true;
        return false;
    }
    m_seen[block / 8] |= quint8(1u << (block % 8));
    m_chain.push_back({block, records, before});
    return true;
}

bool ParadoxTable::locate(qint64 recNo)
{
    if (recNo < 1)
        return false;
    // Blocks read so far: find the one holding recNo.
    int index = -1;
    if (m_chainIndex >= 0) {
        const ChainBlock &c = m_chain[size_t(m_chainIndex)];
        if (recNo > c.before && recNo <= c.before + c.records)
            index = m_chainIndex;
    }
    if (index < 0 && !m_chain.empty() && recNo <= m_chain.back().before + m_chain.back().records) {
        auto it = std::upper_bound(m_chain.begin(), m_chain.end(), recNo,
                                   [](qint64 r, const ChainBlock &c) { return r <= c.before; });
        // `it` is the first block starting at or after recNo; the one before holds it, unless
        // empty blocks lie between.
        while (it != m_chain.begin()) {
            --it;
            if (recNo > it->before && recNo <= it->before + it->records) {
                index = int(it - m_chain.begin());
                break;
            }
            if (recNo > it->before + it->records)
                break;
        }
    }
    while (index < 0) {
        if (!extendChain())
            return false;
        const ChainBlock &c = m_chain.back();
        if (recNo > c.before && recNo <= c.before + c.records)
            index = int(m_chain.size()) - 1;
    }
    if (index != m_chainIndex) {
        m_chainIndex = index;
        const ChainBlock &c = m_chain[size_t(index)];
        if (!m_file.seek(m_header.blockOffset(c.number))) {
            m_block.clear();
        } else {
            m_block.resize(m_header.blockLength);
            const qint64 got = m_file.read(m_block.data(), m_header.blockLength);
            m_block.resize(qMax<qint64>(got, 0));
        }
        // A short (last or half-written) block holds only the records that are really there.
        const qint64 inFile = m_block.size() >= kBlockHeaderSize
                                  ? (m_block.size() - kBlockHeaderSize) / m_header.recordSize
                                  : 0;
        m_blockRecords = int(qMin<qint64>(c.records, inFile));
    }
    return true;
}

const uchar *ParadoxTable::recordAt(qint64 recNo)
{
    if (!locate(recNo))
        return nullptr;
    const ChainBlock &c = m_chain[size_t(m_chainIndex)];
    const qint64 index = recNo - c.before - 1;
    if (index < 0 || index >= m_blockRecords)
        return nullptr;
    return reinterpret_cast<const uchar *>(m_block.constData()) + kBlockHeaderSize +
           index * m_header.recordSize;
}

qint64 ParadoxTable::findPassing(qint64 from, int step)
{
    for (qint64 r = from; r >= 1; r += step) {
        const uchar *record = recordAt(r);
        if (!record) {
            // Past the end of the chain, or a record missing from a short block: going forward,
            // skip to the next block that has records; the end of the chain ends the search.
            if (step < 0)
                continue;
            if (m_chainComplete && (m_chain.empty() || r > m_chain.back().before + m_chain.back().records))
                return 0;
            continue;
        }
        if (passes(record))
            return r;
    }
    return 0;
}

void ParadoxTable::makeCurrent(qint64 recNo)
{
    const uchar *record = recordAt(recNo);
    m_current = recNo;
    m_record = QByteArray(reinterpret_cast<const char *>(record), m_header.recordSize);
}

void ParadoxTable::first()
{
    if (!m_open)
        return;
    m_current = 0;
    m_record.clear();
    const qint64 r = findPassing(1, +1);
    if (r > 0)
        makeCurrent(r);
    m_bof = true;
    m_eof = r == 0;
}

void ParadoxTable::next()
{
    if (!m_open || m_eof)
        return;
    const qint64 r = m_current > 0 ? findPassing(m_current + 1, +1) : 0;
    if (r > 0) {
        makeCurrent(r);
        m_bof = false;
    } else {
        m_eof = true;
    }
}

void ParadoxTable::prior()
{
    if (!m_open || m_bof)
        return;
    const qint64 r = m_current > 1 ? findPassing(m_current - 1, -1) : 0;
    if (r > 0) {
        makeCurrent(r);
        m_eof = false;
    } else {
        m_bof = true;
    }
}

void ParadoxTable::last()
{
    if (!m_open)
        return;
    while (extendChain()) {
    }
    const qint64 end = m_chain.empty() ? 0 : m_chain.back().before + m_chain.back().records;
    const qint64 r = end > 0 ? findPassing(end, -1) : 0;
    if (r > 0) {
        makeCurrent(r);
    } else {
        m_current = 0;
        m_record.clear();
        m_bof = true;
    }
    m_eof = true;
}

bool ParadoxTable::setRecNo(qint64 recNo)
{
    if (!m_open)
        return false;
    const uchar *record = recordAt(recNo);
    if (!record || !passes(record))
        return false;
    makeCurrent(recNo);
    m_eof = m_bof = false;
    return true;
}

// --- values ----------------------------------------------------------------------------------

QString ParadoxTable::decodeText(const char *data, qsizetype size) const
{
    if (size <= 0)
        return QString();
    if (m_passThrough || !m_decoder)
        return QString::fromUtf8(data, size);
    QStringDecoder &d = *m_decoder;
    d.resetState();
    return d.decode(QByteArrayView(data, size));
}

QVariant ParadoxTable::value(int column) const
{
    if (!m_open || column < 0 || column >= m_fields.size() || m_current <= 0 ||
        m_record.size() != m_header.recordSize || m_header.recordCount == 0)
        return QVariant();
    return decode(column, reinterpret_cast<const uchar *>(m_record.constData()));
}

QVariant ParadoxTable::decode(int column, const uchar *record) const
{
    const PxField &f = m_fields.at(column);
    const uchar *p = record + f.offset;
    switch (f.kind) {
    case FieldKind::Text: {
        const char *s = reinterpret_cast<const char *>(p);
        const void *zero = std::memchr(s, 0, size_t(f.size));
        const qsizetype length = zero ? static_cast<const char *>(zero) - s : f.size;
        const QString text = decodeText(s, length);
        return text.isEmpty() ? QVariant() : QVariant(text);
    }
    case FieldKind::Date: {
        const qint32 day = decodeLong(p);
        const QDate date = day == INT_MIN ? QDate() : dateFromDayNumber(day);
        return date.isValid() ? QVariant(date) : QVariant();
    }
    case FieldKind::SmallInt:
        return int(decodeShort(p));
    case FieldKind::Integer:
    case FieldKind::AutoInc:
        return int(decodeLong(p));
    case FieldKind::Currency:
    case FieldKind::Number:
        return decodeNumber(p);
    case FieldKind::Logical:
        return !(p[0] == 0x00 || p[0] == 0x80);
    case FieldKind::Time: {
        const qint32 ms = decodeLong(p);
        if (ms < 0 || ms >= kMsecsPerDay)
            return QVariant();
        return QTime::fromMSecsSinceStartOfDay(ms);
    }
    case FieldKind::DateTime: {
        const double ms = decodeNumber(p);
        if (!std::isfinite(ms) || ms < double(kMsecsPerDay) || ms >= double(kLastDay + 1) * kMsecsPerDay)
            return QVariant();
        qint64 whole = qint64(std::llround(ms));
        const QDate date = dateFromDayNumber(whole / kMsecsPerDay);
        if (!date.isValid())
            return QVariant();
        return QDateTime(date, QTime::fromMSecsSinceStartOfDay(int(whole % kMsecsPerDay)), Qt::UTC);
    }
    case FieldKind::Bcd: {
        const QString text = decodeBcd(p, f.width);
        return text.isEmpty() ? QVariant() : QVariant(text);
    }
    case FieldKind::Bytes:
        return QByteArray(reinterpret_cast<const char *>(p), f.size);
    case FieldKind::Memo: {
        const QByteArray data = readBlob(f, record);
        const QString text = decodeText(data.constData(), data.size());
        return text.isEmpty() ? QVariant() : QVariant(text);
    }
    case FieldKind::Blob: {
        const QByteArray data = readBlob(f, record);
        return data.isEmpty() ? QVariant() : QVariant(data);
    }
    case FieldKind::Graphic:
        return readBlob(f, record);
    }
    return QVariant();
}

QByteArray ParadoxTable::blobData(int column) const
{
    if (!m_open || column < 0 || column >= m_fields.size() || m_current <= 0 ||
        m_record.size() != m_header.recordSize)
        return QByteArray();
    const PxField &f = m_fields.at(column);
    const auto *record = reinterpret_cast<const uchar *>(m_record.constData());
    if (f.kind == FieldKind::Bytes)
        return QByteArray(reinterpret_cast<const char *>(record + f.offset), f.size);
    if (!isBlobType(f.type))
        return QByteArray();
    return readBlob(f, record);
}

// The last 10 bytes of a blob column: address (index in the low byte, block offset in the rest),
// length, modification number. A short blob lives in the column itself.
QByteArray ParadoxTable::readBlob(const PxField &f, const uchar *record) const
{
    const uchar *descriptor = record + f.offset + f.size - kBlobDescriptorSize;
    const quint32 address = readLittleEndian32(descriptor);
    const qint32 length = qint32(readLittleEndian32(descriptor + 4));
    if (length <= 0)
        return QByteArray();
    if (length <= f.size - kBlobDescriptorSize)
        return QByteArray(reinterpret_cast<const char *>(record + f.offset), length);
    if (!m_blobFile)
        return QByteArray();

    QFile &mb = *m_blobFile;
    const qint64 mbSize = mb.size();
    const quint32 index = address & 0xFF;
    const qint64 blockOffset = address & ~quint32(0xFF);
    qint64 start = 0;
    if (index == 0xFF) {
        start = blockOffset + 9;
    } else {
        const qint64 entry = blockOffset + 12 + qint64(index) * 5;
        uchar first = 0;
        if (entry + 5 > mbSize || !mb.seek(entry) || mb.read(reinterpret_cast<char *>(&first), 1) != 1)
            return QByteArray();
        start = blockOffset + qint64(first) * 16;
    }
    if (start + length > mbSize || !mb.seek(start))
        return QByteArray();
    QByteArray data = mb.read(length);
    if (data.size() != length)
        return QByteArray();
    if (f.kind == FieldKind::Graphic && index == 0xFF) {
        // A picture stored in a block of its own: a length-prefixed "bmp" ahead of the image
        // without its first 8 bytes.
        QByteArray out("\x03\x00\x00\x00"
                       "bmp",
                       7);
        out += data.mid(8);
        return out;
    }
    return data;
}

// --- typed reads -----------------------------------------------------------------------------

QString ParadoxTable::displayText(const QVariant &value, FieldKind kind)
{
    if (value.isNull())
        return QString();
    switch (kind) {
    case FieldKind::Currency:
    case FieldKind::Number:
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case FieldKind::Date:
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case FieldKind::Time:
        return value.toTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    case FieldKind::DateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    case FieldKind::Logical:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case FieldKind::Blob:
    case FieldKind::Graphic:
    case FieldKind::Bytes:
        return QString::fromLatin1(value.toByteArray().toHex());
    default:
        return value.toString();
    }
}

QString ParadoxTable::asString(const QString &name) const
{
    const int i = indexOf(name);
    return displayText(value(i), m_fields.at(i).kind);
}

qint64 ParadoxTable::asInteger(const QString &name) const
{
    const int i = indexOf(name);
    const QVariant v = value(i);
    if (v.isNull())
        return 0;
    switch (m_fields.at(i).kind) {
    case FieldKind::SmallInt:
    case FieldKind::Integer:
    case FieldKind::AutoInc:
        return v.toLongLong();
    case FieldKind::Currency:
    case FieldKind::Number: {
        const double d = v.toDouble();
        if (!std::isfinite(d) || std::fabs(d) > 9.2e18)
            throw ConvertError(QStringLiteral("\"%1\" is not a valid integer value")
                                   .arg(displayText(v, m_fields.at(i).kind)));
        return std::llround(d);
    }
    case FieldKind::Logical:
        return v.toBool() ? -1 : 0;
    default: {
        bool ok = false;
        const QString text = displayText(v, m_fields.at(i).kind);
        const qint64 n = text.trimmed().toLongLong(&ok);
        if (!ok)
            throw ConvertError(QStringLiteral("\"%1\" is not a valid integer value").arg(text));
        return n;
    }
    }
}

double ParadoxTable::asFloat(const QString &name) const
{
    const int i = indexOf(name);
    const QVariant v = value(i);
    if (v.isNull())
        return 0.0;
    switch (m_fields.at(i).kind) {
    case FieldKind::Text:
    case FieldKind::Memo:
    case FieldKind::Bcd: {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok);
        if (!ok)
            throw ConvertError(
                QStringLiteral("\"%1\" is not a valid floating point value").arg(v.toString()));
        return d;
    }
    case FieldKind::Logical:
        return v.toBool() ? -1.0 : 0.0;
    default:
        return v.toDouble();
    }
}

QDate ParadoxTable::asDate(const QString &name) const
{
    return asDateTime(name).date();
}

QTime ParadoxTable::asTime(const QString &name) const
{
    const int i = indexOf(name);
    const QVariant v = value(i);
    if (m_fields.at(i).kind == FieldKind::Time)
        return v.toTime();
    return asDateTime(name).time();
}

QDateTime ParadoxTable::asDateTime(const QString &name) const
{
    const int i = indexOf(name);
    const QVariant v = value(i);
    if (v.isNull())
        return QDateTime();
    switch (m_fields.at(i).kind) {
    case FieldKind::Date:
        return QDateTime(v.toDate(), QTime(0, 0), Qt::UTC);
    case FieldKind::DateTime:
        return v.toDateTime();
    case FieldKind::Time:
        // A time of day alone is a time on the day the date-and-time count starts from.
        return QDateTime(QDate(1899, 12, 30), v.toTime(), Qt::UTC);
    default:
        return QDateTime();
    }
}

bool ParadoxTable::asBoolean(const QString &name) const
{
    const QVariant v = value(name);
    return !v.isNull() && v.toBool();
}

} // namespace zarvel::cashdb
