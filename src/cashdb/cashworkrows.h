#pragma once

// The cashier report's reading of "TranzT.DB": the records of a period as the work grid `sg1`. The
// table is read once, block by block, decoding only the twelve columns the report uses and keeping
// only the records of the period, so a long period costs memory in proportion to its records.

#include "cashdb/cashreportcontrol.h"

#include <QDate>
#include <QString>

#include <functional>
#include <vector>

namespace zarvel::cashdb {

// The payment kind of a receipt (`Info` of its 42 record).
enum class RmkPayment : quint8 { None, Cash, NonCash };
// "нал.", "безнал." or an empty text.
QString paymentText(RmkPayment payment);

// One record of the period in the work grid `sg1`: the columns the report reads, decoded.
struct CashWorkRow {
    qint32 tranzType = 0;
    qint32 docKindCode = 0;
    qint32 wareCode = 0;
    qint32 chequeNumber = 0;
    qint64 day = 0;     // Julian day of `TranzDate`
    qint32 timeMs = -1; // `TranzTime`, -1 when null
    RmkPayment payment = RmkPayment::None;
    double price = 0;
    double quantity = 0;
    double summ = 0;
    double priceWD = 0;
};

// Reads the records of the period from dbFolder/"TranzT.DB" and hands each to `sink`, in table
// order: every record whose date lies in [from, to], with the payment kind of the latest 42 record
// read before it (which may lie before the period). Reports progress up to 950 per mille. Throws
// zarvel::Error with the reader's texts ("Field '<name>' not found" for a table without a column
// the report reads, or with one of another type), CashReportCancelled when cancelled.
void scanCashWorkRows(const QString &dbFolder, QDate from, QDate to, const CashReportControl &control,
                      const std::function<void(const CashWorkRow &)> &sink);

// The same, collected.
std::vector<CashWorkRow> readCashWorkRows(const QString &dbFolder, QDate from, QDate to,
                                          const CashReportControl &control = {});

} // namespace zarvel::cashdb
