#include "cashdb/cashreceiptwalk.h"

#include "cashdb/rmkrecords.h"

#include <QSet>

namespace zarvel::cashdb {

namespace {

// The quantity text of a row is "0"; a quantity of 99,99 marks a write-off.
bool isZero(double v)
{
    return v == 0.0;
}

bool isWriteOffMark(double v)
{
    return numberText(v, QLatin1Char('.')) == QLatin1String("99.99");
}

// The quantity of a returned ware (`MyCase`): the magnitude of the stored quantity.
Money returnedQuantity(double stored)
{
    const QChar sep = QLatin1Char('.');
    return Money::parse(MyCase(numberText(stored, sep), sep), sep);
}

} // namespace

void CashReportBuilder::feed(const CashWorkRow &w)
{
    const qint64 index = m_report.m_workRows++;
    if (w.tranzType == tranz::OpensReceipt) {
        m_receipt.clear();
        m_first = index;
        m_open = true;
        m_receipt.push_back(w);
    } else if (m_open) {
        m_receipt.push_back(w);
        if (w.tranzType == tranz::ClosesReceipt) {
            // A receipt closed in the period, opened in it too; a 56 before the 55 does not keep it
            // out of the report.
            for (qint64 r = m_first; r <= index; ++r)
                processRow(r);
            m_receipt.clear();
            m_open = false;
        }
    }
}

QList<qint32> CashReportBuilder::wareCodes() const
{
    QSet<qint32> codes;
    for (const CashReportLine &l : m_report.m_lines)
        codes.insert(l.wareCode);
    return QList<qint32>(codes.cbegin(), codes.cend());
}

void CashReportBuilder::add(qint64 r, CashOperation op, CashNumber q, CashNumber p, CashNumber s,
                            Money amount, qint32 wareCode)
{
    const CashWorkRow &w = row(r);
    CashReportLine l;
    l.operation = op;
    l.payment = w.payment;
    l.gridPayment = paymentOf(r + 1);
    l.chequeNumber = w.chequeNumber;
    l.wareCode = wareCode;
    l.day = qint32(w.day);
    l.timeMs = w.timeMs;
    l.quantity = q;
    l.price = p;
    l.amount = s;
    l.amountValue = amount;
    l.workRow = r;
    m_report.m_lines.push_back(l);
    m_report.m_grid.push_back(qint64(m_report.m_lines.size()) - 1);
}

// Removes the grid row of the ware line before `r`. Only a row that line produced goes: a line that
// was never reported (a sale without a payment kind) leaves the rows of earlier lines alone.
void CashReportBuilder::dropRowOf(qint64 r)
{
    if (m_report.m_grid.empty())
        return;
    const CashReportLine &last = m_report.m_lines[size_t(m_report.m_grid.back())];
    if (last.workRow == r - 1)
        m_report.m_grid.pop_back();
}

void CashReportBuilder::processRow(qint64 r)
{
    const CashWorkRow &w = row(r);
    if (w.tranzType == tranz::WareLine && w.docKindCode == dockind::Sale) {
        if (w.payment != RmkPayment::None && exists(r + 1) && !isZero(w.quantity)) {
            add(r, CashOperation::Sale, CashNumber::fromReader(w.quantity), CashNumber::fromReader(w.price),
                CashNumber::fromReader(w.summ), readerNumberMoney(w.summ), w.wareCode);
        }
    } else if (w.tranzType == tranz::DropsWareLine) {
        dropRowOf(r);
    } else if (w.tranzType == tranz::WareLine && w.docKindCode == dockind::Return) {
        const Money q = returnedQuantity(w.quantity);
        const Money p = readerNumberMoney(w.price);
        const Money s = amountInKopecks(p, q);
        add(r, CashOperation::Return, CashNumber::fromMoney(q), CashNumber::fromReader(w.price),
            CashNumber::fromMoney(s), s, w.wareCode);
    } else if (w.tranzType == tranz::WriteOffOrDiscount && w.docKindCode == dockind::Sale && exists(r - 1)) {
        processMark(r);
    }
}

// An 87 after a sale line: a discount of that sale, or with the write-off quantity a write-off.
void CashReportBuilder::processMark(qint64 r)
{
    const CashWorkRow &before = row(r - 1);
    if (isZero(before.price))
        return;
    if (!isWriteOffMark(row(r).quantity)) {
        if (!isZero(before.quantity))
            addForSaleBefore(r, CashOperation::SaleDiscount);
    } else {
        // A write-off: the sale row before it leaves the grid, its line stays in the file.
        dropRowOf(r);
        if (!isZero(before.quantity))
            addForSaleBefore(r, CashOperation::WriteOff);
    }
}

void CashReportBuilder::addForSaleBefore(qint64 r, CashOperation op)
{
    const CashWorkRow &before = row(r - 1);
    const Money q = readerNumberMoney(before.quantity);
    const Money p = readerNumberMoney(before.priceWD);
    const Money s = amountInKopecks(p, q);
    add(r, op, CashNumber::fromReader(before.quantity), CashNumber::fromReader(before.priceWD),
        CashNumber::fromMoney(s), s, row(r).wareCode);
}

} // namespace zarvel::cashdb
