#pragma once

// Test tables written and read back by pxlib, the independent Paradox library.

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>

namespace pxfixture {

struct Column {
    QString name;
    int type = 0; // Paradox type code
    int width = 0;
};

struct Options {
    int blockKb = 2;
    int codePage = 866; // code page of the header and of the text written
};

// The two tables of the cashier workstation, with their column types and widths.
QList<Column> tranzTColumns();
QList<Column> sprTColumns();

// Writes a table with pxlib. Each row holds one value per column: QString for text (encoded in
// the code page), int/qint64 for integer kinds and time (milliseconds), double for numbers, QDate
// for dates, QDateTime for date-times, bool for logical; a null QVariant leaves the column blank.
// Blob columns are left blank. Returns false when pxlib fails.
bool writeTable(const QString &path, const QList<Column> &columns, const QList<QVariantList> &rows,
                const Options &options);
// The same for `count` rows made one at a time by `rowAt` (for large tables).
bool writeTable(const QString &path, const QList<Column> &columns, qint64 count,
                const std::function<QVariantList(qint64)> &rowAt, const Options &options);

// Reads a table with pxlib: per record the values as pxlib decodes them (null for pxlib's null),
// dates as QDate, times as milliseconds, date-times as QDateTime, text as the raw stored bytes.
struct Table {
    QList<Column> columns;
    int codePage = 0;
    QList<QVariantList> rows;
};
bool readTable(const QString &path, Table *out);

} // namespace pxfixture
