#include "sales/saleresult.h"

#include "sales/salesjournal.h"

namespace zarvel::sales {

printing::PrintResult saleResult(const Sale &sale, const QString &queueWaitText)
{
    printing::PrintResult r;
    r.reason = sale.reason;
    r.expectedNumber = sale.expectedNumber;
    r.saleId = sale.id;
    switch (sale.state) {
    case SaleState::Done:
        r = printing::printedResult(sale.documentNumber, sale.fiscalSign);
        r.saleId = sale.id;
        return r;
    case SaleState::Failed:
    case SaleState::Test:
        r.status = printing::PrintStatus::NotPrinted;
        break;
    case SaleState::Unknown:
    case SaleState::Printing:
    case SaleState::Held:
        r.status = printing::PrintStatus::Unknown;
        break;
    case SaleState::Open:
    case SaleState::Loaded:
        r.status = printing::PrintStatus::Waiting;
        if (r.reason.isEmpty())
            r.reason = queueWaitText;
        break;
    }
    return r;
}

printing::PrintResult saleResultIn(SalesJournal &journal, qint64 id, const QString &queueWaitText)
{
    std::optional<Sale> s;
    try {
        s = journal.sale(id);
    } catch (const JournalError &e) {
        return printing::notPrintedResult(e.message());
    }
    if (!s)
        return printing::notPrintedResult(QStringLiteral("продажи нет в журнале"));
    return saleResult(*s, queueWaitText);
}

} // namespace zarvel::sales
