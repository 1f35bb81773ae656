// The totals of the cashier report and its sales and returns per day: which grid rows count, and
// how.

#include "cashdb/cashreport.h"

#include <map>

namespace zarvel::cashdb {

bool CashReport::replacedByDiscount(size_t gridRow) const
{
    if (gridRow + 1 >= m_grid.size())
        return false;
    const CashReportLine &l = m_lines[size_t(m_grid[gridRow])];
    const CashReportLine &next = m_lines[size_t(m_grid[gridRow + 1])];
    return l.operation == CashOperation::Sale && next.operation == CashOperation::SaleDiscount &&
           next.workRow == l.workRow + 1;
}

void CashReport::sumTotals()
{
    CashTotals &t = m_totals;
    for (size_t g = 0; g < m_grid.size(); ++g) {
        // A discounted sale counts once, at its discounted amount: its "ПРОДАЖА (скидка)" row
        // stands for it in the totals (both rows stay in the grid and the file).
        if (replacedByDiscount(g))
            continue;
        const CashReportLine &l = m_lines[size_t(m_grid[g])];
        const bool cash = l.gridPayment == RmkPayment::Cash;
        if (l.operation == CashOperation::Sale || l.operation == CashOperation::SaleDiscount) {
            t.sales += l.amountValue;
            if (cash)
                t.cash += l.amountValue;
        } else if (l.operation == CashOperation::Return) {
            t.returns += l.amountValue;
            if (cash)
                t.cash -= l.amountValue;
        }
    }
    t.revenue = t.sales - t.returns;
    t.noncash = t.revenue - t.cash;
}

std::vector<CashDay> CashReport::days() const
{
    std::map<qint64, CashDay> byDay;
    for (size_t g = 0; g < m_grid.size(); ++g) {
        if (replacedByDiscount(g))
            continue;
        const CashReportLine &l = m_lines[size_t(m_grid[g])];
        const bool sale = l.operation == CashOperation::Sale || l.operation == CashOperation::SaleDiscount;
        const bool ret = l.operation == CashOperation::Return;
        if (!sale && !ret)
            continue;
        CashDay &d = byDay[l.day];
        d.date = l.day > 0 ? QDate::fromJulianDay(l.day) : QDate();
        (sale ? d.sales : d.returns) += l.amountValue;
    }
    std::vector<CashDay> out;
    out.reserve(byDay.size());
    for (const auto &[day, d] : byDay)
        out.push_back(d);
    return out;
}

} // namespace zarvel::cashdb
