#pragma once

// ParadoxTable: the read-only reader of the cashier workstation's Paradox tables ("TranzT.DB",
// "SprT.DB"). It opens a table shared, so that the workstation goes on writing it, never writes,
// locks or indexes anything, and walks the records in the order of the block chain.
//
// Navigation follows the usual dataset rules: first() leaves bof() true, last() leaves eof() true,
// next() past the last passing record sets eof() and keeps the current record, prior() before the
// first sets bof(). With a filter that keeps no record (or an empty table) there is no current
// record and every value is null.
//
// The dataset itself: opening, the filter, navigation and typed reads. The records are found by
// RecordMap (paradoxrecordmap.h) along the block chain, their values decoded by paradoxfield.h,
// long memos and blobs read by paradoxblob.h.

#include "cashdb/paradoxfield.h"
#include "cashdb/paradoxfilter.h"
#include "cashdb/paradoxheader.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QList>
#include <QString>
#include <QTime>
#include <QVariant>

#include <memory>

namespace zarvel::cashdb {

class BlobFile;
class RecordMap;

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
    int indexOf(const QString &name) const;
    void openFile();
    void applyFilterAtOpening();
    void parseFilter();
    bool passes(const uchar *record) const;
    QVariant decode(int column, const uchar *record) const;
    // The current record's bytes, nullptr when there is none.
    const uchar *currentRecord() const;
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
    ParadoxHeader m_header;
    std::unique_ptr<TableText> m_text;
    std::unique_ptr<BlobFile> m_blobs;
    std::unique_ptr<RecordMap> m_records;
    QList<PxField> m_fields;
    ParadoxFilter m_filter;

    qint64 m_current = 0;
    QByteArray m_record;
    bool m_eof = true;
    bool m_bof = true;
};

} // namespace zarvel::cashdb
