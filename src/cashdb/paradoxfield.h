#pragma once

// Field decoding: the values a Paradox record stores, read from their bytes. Shared by the table
// reader (every kind of column, as QVariant) and the readers that decode a few columns of every
// record (the column scan, the index of receipt numbers, the cashier report).

#include "cashdb/paradoxheader.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <QVariant>

namespace zarvel::cashdb {

class BlobFile;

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

// One declared column of an open table.
struct PxField {
    QString name; // converted from the table's code page
    FieldKind kind = FieldKind::Text;
    quint8 type = 0;  // type code of the descriptor
    quint8 width = 0; // width byte of the descriptor (decimals for BCD)
    int size = 0;     // bytes in the record
    int offset = 0;   // byte offset in the record
};

// The kind of value a column of type code `type` delivers (Bytes for a code the reader does not
// know).
FieldKind fieldKind(quint8 type);

// A short and a long integer: big-endian with the top bit inverted.
inline qint16 decodeShort(const uchar *p)
{
    return qint16(readBigEndian16(p) ^ 0x8000u);
}
inline qint32 decodeLong(const uchar *p)
{
    return qint32(readBigEndian32(p) ^ 0x80000000u);
}
// An 8-byte number: a positive value (and zero) is stored with its sign bit set, a negative one
// with every bit inverted. Eight zero bytes (a blank value) read as 0.
double decodeNumber(const uchar *p);

// A date is stored as a long, the day number counted from 1 January of year 1 as day 1; a time as
// a long, the milliseconds since midnight.
inline constexpr qint64 kJulianDayBeforeDayOne = 1721425;
inline constexpr qint64 kLastDayNumber = 3652059; // 31 December 9999
inline constexpr qint64 kMsecsPerDay = 86400000;

// The Julian day of a stored date; 0 for a blank date or a day outside the years 1 to 9999.
inline qint64 decodeJulianDay(const uchar *p)
{
    const qint32 day = decodeLong(p);
    return day >= 1 && day <= kLastDayNumber ? day + kJulianDayBeforeDayOne : 0;
}
// The milliseconds since midnight of a stored time; -1 for a blank time or one outside the day.
inline qint32 decodeMsecsOfDay(const uchar *p)
{
    const qint32 ms = decodeLong(p);
    return ms < 0 || ms >= kMsecsPerDay ? -1 : ms;
}
// The same as dates and times; invalid when blank or out of range.
QDate decodeDate(const uchar *p);
QTime decodeTime(const uchar *p);
// A timestamp: an 8-byte number of milliseconds since the start of day 1, as a wall-clock
// date-time in Qt::UTC.
QDateTime decodeTimestamp(const uchar *p);
// A BCD value as its decimal text ("-12.5"), `decimals` digits after the point at most; empty for
// a blank value or one with a digit that is not decimal.
QString decodeBcd(const uchar *p, int decimals);

// The value of column `f` of a record: texts and memos through `text`, memos, blobs and graphics
// through `blobs` (nullptr when the table has no blob file). A blank value is null.
QVariant decodeField(const PxField &f, const uchar *record, const TableText &text, const BlobFile *blobs);

// The canonical text of a value, as the table dump prints it (without escaping).
QString fieldDisplayText(const QVariant &value, FieldKind kind);

} // namespace zarvel::cashdb
