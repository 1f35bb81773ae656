/*
 * Builds rows of the workstation's transaction table from a compact Record and writes them,
 * together with a ware table, through pxfixture::writeTable in code page 866. tranzRow puts each
 * Record field at its column position in a 41-column row. writeTranzT numbers the records from 1
 * and passes the rows on. writeSprT builds 32-column ware rows the same way. Columns that are
 * never set stay null QVariants, so pxlib writes them blank.
 */
#pragma once

// Small "TranzT.DB" and "SprT.DB" tables of the cashier workstation, written with pxlib: one line
// of a test per transaction record.

#include "pxlibfixture.h"

#include <QDate>
#include <QDir>
#include <QTime>
#include <QVariant>

namespace tranzfixture {

// A field left at zero is written as a zero value, not left blank; only an invalid date or time
// gives a blank column.
struct Record {
    int type = 0;        // TranzType
    int doc = 0;         // DocKindCode
    int ware = 0;        // WareCode
    double price = 0;    // Price
    double quantity = 0; // Quantity
    double summ = 0;     // Summ
    QDate date;          // TranzDate
    QTime time;          // TranzTime
    int cheque = 0;      // ChequeNumber
    int info = 0;        // Info
    double priceWD = 0;  // PriceWD
};

// Column positions of the workstation's TranzT layout.
enum TranzColumn {
    ID = 0,
    TranzDate = 2,
    TranzTime = 3,
    TranzType = 5,
    ChequeNumber = 7,
    WareCode = 9,
    Price = 17,
    Quantity = 18,
    Summ = 19,
    PriceWD = 20,
    SummWD = 21,
    Info = 26,
    DocKindCode = 38
};

// Column 1 repeats the id, column 6 is always 1 and column 23 is a logical false. Any column not
// named here stays null and so blank.
inline QVariantList tranzRow(int id, const Record &r)
{
    QVariantList row(41);
    row[ID] = id;
    row[1] = id;
    row[TranzDate] = r.date.isValid() ? QVariant(r.date) : QVariant();
    // Time is stored as milliseconds since midnight: 10:15 gives 10*3600000 + 15*60000 = 36900000.
    // An invalid QTime gives null, so the column stays blank.
    row[TranzTime] = r.time.isValid() ? QVariant(r.time.msecsSinceStartOfDay()) : QVariant();
    row[TranzType] = r.type;
    row[6] = 1;
    row[ChequeNumber] = r.cheque;
    row[WareCode] = r.ware;
    row[Price] = r.price;
    row[Quantity] = r.quantity;
    row[Summ] = r.summ;
    row[PriceWD] = r.priceWD;
    // SummWD is not a Record field; it is derived from the other two. For example, PriceWD 45.5
    // with quantity 2 gives 91.
    row[SummWD] = r.priceWD * r.quantity;
    row[23] = false;
    row[Info] = r.info;
    row[DocKindCode] = r.doc;
    return row;
}

// Ids run from 1 in the order of the list, so a record's id is its position plus one. blockKb is
// passed to pxlib as the table's block size.
inline bool writeTranzT(const QString &folder, const QList<Record> &records, int blockKb = 2)
{
    QList<QVariantList> rows;
    int id = 0;
    for (const Record &r : records)
        rows << tranzRow(++id, r);
    return pxfixture::writeTable(QDir(folder).filePath(QStringLiteral("TranzT.DB")),
                                 pxfixture::tranzTColumns(), rows, {blockKb, 866});
}

// Wares as (code, name) pairs.
inline bool writeSprT(const QString &folder, const QList<QPair<int, QString>> &wares)
{
    QList<QVariantList> rows;
    int id = 0;
    // Ware ids also run from 1. Column 1 takes the code, column 4 the name and column 24 a logical
    // false.
    for (const auto &[code, name] : wares) {
        QVariantList row(32);
        row[0] = ++id;
        row[1] = code;
        row[4] = name;
        row[24] = false;
        rows << row;
    }
    return pxfixture::writeTable(QDir(folder).filePath(QStringLiteral("SprT.DB")), pxfixture::sprTColumns(),
                                 rows, {2, 866});
}

} // namespace tranzfixture
