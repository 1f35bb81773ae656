#pragma once

// ParadoxTable: the read-only reader of the cashier workstation's Paradox tables ("TranzT.DB",
// "SprT.DB"). It opens a table shared, so that the workstation goes on writing it, never writes,
// locks or indexes anything, and walks the records in the order of the block chain.
//
// Navigation follows the usual dataset rules: first() leaves bof() true, last() leaves eof() true,
// next() past the last passing record sets eof() and keeps the current record, prior() before the
// first sets bof(). With a filter that keeps no record (or an empty table) there is no current
// record and every value is null.

#include "cashdb/paradoxfilter.h"
#include "cashdb/paradoxheader.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringDecoder>
#include <QTime>
#include <QVariant>

#include <memory>
#include <vector>

namespace zarvel::cashdb {

// The kind of value a column delivers.
enum class FieldKind {
    Text,     // QString
    Date,     // QDate
    SmallInt, // int
    Integer,  // int
    Currency, // double
    Number,   // double
    Logical,  // bool
    Memo,     // QString (memo and formatted memo)
    Blob,     // QByteArray (binary blob and OLE)
    Graphic,  // QByteArray
    Time,     // QTime
    DateTime, // QDateTime (Qt::UTC, the stored wall-clock time)
    AutoInc,  // int
    Bcd,      // QString, the decimal text
    Bytes,    // QByteArray
};

// One declared column of the open table.
struct PxField {
    QString name; // converted from the table's code page
    FieldKind kind = FieldKind::Text;
    quint8 type = 0;  // type code of the descriptor
    quint8 width = 0; // width byte of the descriptor (decimals for BCD)
    int size = 0;     // bytes in the record
    int offset = 0;   // byte offset in the record
};

class ParadoxTable {
public:
    ParadoxTable();
    ~ParadoxTable();
    ParadoxTable(const ParadoxTable &) = delete;
    ParadoxTable &operator=(const ParadoxTable &) = delete;

    // Path of the table file. Setting it closes an open table first.
    void setTableName(const QString &path);
    QString tableName() const { return m_tableName; }

    // "3.0", "3.5", "4.0", "5.0" or "7.0" by the file version; empty when closed or unknown.
    QString tableLevel() const;
    // "CP" and the DOS code page of an extended header (e.g. "CP866"); empty for a table without
    // one, whose text is in the Windows ANSI code page (Windows-1251).
    QString inputEncoding() const { return m_inputEncoding; }
    // Code page name of delivered text, stored upper-cased; "utf8" by default. Values are delivered
    // as QString, so it only names the form text leaves the reader in.
    QString targetEncoding() const { return m_targetEncoding; }
    void setTargetEncoding(const QString &name);

    // Throws zarvel::Error: "Tablename is not set", "Paradox file "<name>" does not exist.",
    // "No valid Paradox file !", an encrypted table, or a filter that does not parse while
    // filtered ("Operation cannot be performed on an inactive dataset"). A failed open leaves the
    // table closed.
    void open();
    void close();
    bool isOpen() const { return m_open; }
    void setActive(bool active);

    // Filter text such as "ChequeNumber=5". On an open table a new text is parsed at once and a
    // text that does not parse throws, leaving the previous filter; on a closed table it is parsed
    // at opening.
    void setFilter(const QString &text);
    // The filter "column = value" for a number the program holds, such as a receipt number the
    // cashier typed: no typed text ever becomes part of the expression.
    void setFilterEquals(const QString &column, qint64 value);
    QString filter() const { return m_filterText; }
    void setFiltered(bool on);
    bool filtered() const { return m_filtered; }

    void first();
    void next();
    void prior();
    void last();
    bool eof() const { return m_eof; }
    bool bof() const { return m_bof; }
    // Makes record `recNo` (1-based, in chain order) current; false when there is no such record
    // or it does not pass the filter.
    bool setRecNo(qint64 recNo);
    // Number of the current record, -1 when there is none.
    qint64 recNo() const { return m_current > 0 ? m_current : -1; }
    // The header's count of all records, whatever the filter; 0 when closed.
    qint64 recordCount() const;

    const QList<PxField> &fields() const { return m_fields; }
    // Index of a column by name (case-insensitive), -1 when there is none.
    int fieldIndex(const QString &name) const;
    // The column by name; throws zarvel::Error when there is none.
    const PxField &fieldByName(const QString &name) const;

    // Value of a column of the current record; null when there is no current record.
    QVariant value(int column) const;
    QVariant value(const QString &name) const { return value(indexOf(name)); }
    bool isNull(const QString &name) const { return value(name).isNull(); }
    // Typed reads by column name. A null value reads as empty text, 0, an invalid date or false.
    // asInteger throws zarvel::ConvertError for a text that is no whole number.
    QString asString(const QString &name) const;
    qint64 asInteger(const QString &name) const;
    double asFloat(const QString &name) const;
    QDate asDate(const QString &name) const;
    QTime asTime(const QString &name) const;
    // Dates and times are the stored wall-clock values; date-times carry Qt::UTC so that no time
    // zone or daylight-saving rule shifts them.
    QDateTime asDateTime(const QString &name) const;
    bool asBoolean(const QString &name) const;
    // The raw data of a memo, blob or graphic column (a graphic stored whole carries the "bmp"
    // prefix), or the stored bytes of a bytes column.
    QByteArray blobData(int column) const;

    // The canonical text of a value, as the table dump prints it (without escaping).
    static QString displayText(const QVariant &value, FieldKind kind);

private:
    struct ChainBlock {
        quint16 number = 0;
        int records = 0;
        qint64 before = 0; // records in the blocks before this one
    };

    int indexOf(const QString &name) const;
    void parseFilter();
    bool passes(const uchar *record) const;
    QVariant decode(int column, const uchar *record) const;
    QByteArray readBlob(const PxField &f, const uchar *record) const;
    QString decodeText(const char *data, qsizetype size) const;

    // Block chain walking. Blocks are numbered from 1; a chain that loops or leaves the file ends.
    bool readBlockHeader(quint16 block, quint16 *next, int *records) const;
    bool extendChain();
    bool locate(qint64 recNo);           // makes the block holding recNo current
    const uchar *recordAt(qint64 recNo); // the record's bytes, nullptr when not there
    void clearPosition();
    // Search from `from` in `step` direction (+1/-1) for a record passing the filter; 0 if none.
    qint64 findPassing(qint64 from, int step);
    void makeCurrent(qint64 recNo);

    QString m_tableName;
    QString m_targetEncoding;
    QString m_inputEncoding;
    QString m_filterText;
    bool m_filtered = false;

    bool m_open = false;
    QFile m_file;
    std::unique_ptr<QFile> m_blobFile;
    ParadoxHeader m_header;
    QList<PxField> m_fields;
    ParadoxFilter m_filter;
    mutable std::unique_ptr<QStringDecoder> m_decoder;
    bool m_passThrough = false;

    std::vector<ChainBlock> m_chain;
    std::vector<quint8> m_seen; // one bit per block number, to stop a chain that loops
    bool m_chainComplete = false;
    quint32 m_fileBlocks = 0;
    int m_chainIndex = -1;
    QByteArray m_block;
    int m_blockRecords = 0; // records of the loaded block that are really in the file

    qint64 m_current = 0;
    QByteArray m_record;
    bool m_eof = true;
    bool m_bof = true;
};

} // namespace zarvel::cashdb
