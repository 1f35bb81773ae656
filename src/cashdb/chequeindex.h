#pragma once

// Where the records of each receipt number lie in the workstation's "TranzT.DB". The workstation
// only ever appends to that table, so the index is built once per table by one read of every
// block (one column decoded) and afterwards brought up to date by reading only the blocks from
// the last one it knew: a receipt's records and the receipts newer than a given number are then
// found without walking the table.
//
// The index is kept per table for the whole process. A table that changed in a way an append does
// not explain (another block size or record layout, fewer records, a shorter file, another file)
// is indexed again from the start.

#include "cashdb/rmkrecords.h"

#include <QList>
#include <QString>

namespace zarvel::cashdb {

struct ChequeIndexStats {
    qint64 records = 0;    // records indexed
    qint64 blocksRead = 0; // blocks read by the last update
    bool rebuilt = false;  // the last update started from the first block
};

// The records whose `ChequeNumber` is `number`, in table order, read from `dbFolder`/"TranzT.DB".
// Throws zarvel::Error with the reader's texts for a table that cannot be read, or
// "Field '<name>' not found" for a table without a column the program reads.
QList<TranzRecord> tranzRecordsOfCheque(const QString &dbFolder, qint64 number);

// The receipt numbers greater than `after` that the table holds, ascending.
QList<qint64> chequeNumbersAfter(const QString &dbFolder, qint64 after);

// The greatest receipt number of the table, 0 when there is none greater.
qint64 greatestIndexedCheque(const QString &dbFolder);

// What the last update of the table's index did (for tests and benchmarks).
ChequeIndexStats chequeIndexStats(const QString &dbFolder);

// Forgets every index.
void clearChequeIndexes();

} // namespace zarvel::cashdb
