#pragma once

// The fast scan the automatic pickup runs on every poll: the greatest value of one integer column
// over all records of a table. It reads each block of the chain once, whole, decodes only the one
// column and keeps no more than one block in memory. The result is kept per table and column; a
// table whose file identity, size, write time and header are unchanged since the last scan is not
// read again.

#include <QString>

namespace zarvel::cashdb {

struct ColumnMaximum {
    qint64 value = 0;       // the greatest value, 0 when no record holds a greater one
    bool fromCache = false; // the table had not changed since the last scan
};

// Throws zarvel::Error with the reader's texts ("Tablename is not set", "Paradox file "…" does
// not exist.", "No valid Paradox file !", an encrypted table) or "Field '…' not found" for a
// column the table does not have or that is not an integer column.
ColumnMaximum greatestIntegerValue(const QString &tablePath, const QString &column);

// The greatest `ChequeNumber` of `dbFolder`/"TranzT.DB"; 0 for an empty table.
qint64 greatestChequeNumber(const QString &dbFolder);

// Forgets every remembered result.
void clearParadoxScanCache();

} // namespace zarvel::cashdb
