#pragma once

// The receipt walk of the cashier report: the records of the period are taken in table order; a
// receipt's records are kept from its 42 to its 55, and at the 55 they become report lines and
// grid rows by the line rules (sale, return, sale discount, write-off, a dropped ware line).

#include "cashdb/cashreport.h"

#include <vector>

namespace zarvel::cashdb {

class CashReportBuilder {
public:
    explicit CashReportBuilder(CashReport &report) : m_report(report) {}

    // Takes the next record of the period.
    void feed(const CashWorkRow &w);
    // The ware codes of the report's lines, each once.
    QList<qint32> wareCodes() const;

private:
    // Rows are numbered across the period (the work grid's rows); the receipt holds m_first on.
    const CashWorkRow &row(qint64 r) const { return m_receipt[size_t(r - m_first)]; }
    bool exists(qint64 r) const { return r >= m_first && r < m_first + qint64(m_receipt.size()); }
    RmkPayment paymentOf(qint64 r) const { return exists(r) ? row(r).payment : RmkPayment::None; }

    void processRow(qint64 r);
    void processMark(qint64 r);
    void add(qint64 r, CashOperation op, CashNumber q, CashNumber p, CashNumber s, Money amount,
             qint32 wareCode);
    // A discount or write-off line at `r` for the sale row before it, at its discounted price.
    void addForSaleBefore(qint64 r, CashOperation op);
    void dropRowOf(qint64 r);

    CashReport &m_report;
    std::vector<CashWorkRow> m_receipt; // the open receipt's records
    qint64 m_first = 0;                 // row number of its 42
    bool m_open = false;
};

} // namespace zarvel::cashdb
