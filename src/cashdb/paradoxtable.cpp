#include "cashdb/paradoxtable.h"

#include "cashdb/paradoxblob.h"
#include "cashdb/paradoxrecordmap.h"
#include "core/error.h"

#include <cmath>

namespace zarvel::cashdb {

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
    try {
        openFile();
    } catch (...) {
        close();
        throw;
    }
    applyFilterAtOpening();
    first();
}

void ParadoxTable::openFile()
{
    openParadoxFile(m_file, m_tableName);
    m_header = readReadableHeader(m_file);
    m_text = std::make_unique<TableText>(m_header);
    m_inputEncoding = m_text->inputEncoding();
    m_blobs = BlobFile::openBeside(m_tableName);

    m_fields.clear();
    for (const ParadoxColumn &c : std::as_const(m_header.columns)) {
        if (!isDeclaredType(c.type))
            continue;
        PxField f;
        f.name = m_text->decode(c.rawName);
        f.kind = fieldKind(c.type);
        f.type = c.type;
        f.width = c.width;
        f.size = c.size;
        f.offset = c.offset;
        m_fields.append(f);
    }

    m_records = std::make_unique<RecordMap>(m_file, m_header);
    m_current = 0;
    m_record = QByteArray();
    m_open = true;
    m_eof = m_bof = true;
}

// A filter text set while the table was closed is parsed now. One that does not parse is
// dropped; while filtered, that closes the table again.
void ParadoxTable::applyFilterAtOpening()
{
    if (m_filterText.isEmpty())
        return;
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

void ParadoxTable::close()
{
    m_open = false;
    m_inputEncoding.clear();
    m_records.reset();
    m_header = ParadoxHeader();
    m_fields.clear();
    m_filter = ParadoxFilter();
    m_text.reset();
    m_blobs.reset();
    m_file.close();
    m_record = QByteArray();
    m_current = 0;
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

// --- navigation ------------------------------------------------------------------------------

qint64 ParadoxTable::findPassing(qint64 from, int step)
{
    for (qint64 r = from; r >= 1; r += step) {
        const uchar *record = m_records->recordAt(r);
        if (!record) {
            // Past the end of the chain, or a record missing from a short block: going forward,
            // skip to the next block that has records; the end of the chain ends the search.
            if (step > 0 && m_records->beyondEnd(r))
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
    const uchar *record = m_records->recordAt(recNo);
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
    const qint64 end = m_records->readToEnd();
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
    const uchar *record = m_records->recordAt(recNo);
    if (!record || !passes(record))
        return false;
    makeCurrent(recNo);
    m_eof = m_bof = false;
    return true;
}

// --- values ----------------------------------------------------------------------------------

const uchar *ParadoxTable::currentRecord() const
{
    if (!m_open || m_current <= 0 || m_record.size() != m_header.recordSize)
        return nullptr;
    return reinterpret_cast<const uchar *>(m_record.constData());
}

QVariant ParadoxTable::value(int column) const
{
    const uchar *record = currentRecord();
    if (!record || column < 0 || column >= m_fields.size() || m_header.recordCount == 0)
        return QVariant();
    return decode(column, record);
}

QVariant ParadoxTable::decode(int column, const uchar *record) const
{
    return decodeField(m_fields.at(column), record, *m_text, m_blobs.get());
}

QByteArray ParadoxTable::blobData(int column) const
{
    const uchar *record = currentRecord();
    if (!record || column < 0 || column >= m_fields.size())
        return QByteArray();
    const PxField &f = m_fields.at(column);
    if (f.kind == FieldKind::Bytes)
        return QByteArray(reinterpret_cast<const char *>(record + f.offset), f.size);
    if (!isBlobType(f.type))
        return QByteArray();
    return readBlobValue(record + f.offset, f.size, f.kind == FieldKind::Graphic, m_blobs.get());
}

// --- typed reads -----------------------------------------------------------------------------

QString ParadoxTable::displayText(const QVariant &value, FieldKind kind)
{
    return fieldDisplayText(value, kind);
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
