#include "printing/registeramounts.h"

#include "printing/receiptconstants.h"
#include "receipt/receiptform.h"
#include "receipt/rowamounts.h"

namespace zarvel::printing {

using receipt::Money;

RegisterReceipt registerReceipt(const receipt::ReceiptForm &form)
{
    RegisterReceipt r;
    const receipt::ReceiptTable &grid = form.vrtgrd1();
    const QString separator = form.E_delimitter().trimmed();
    for (int i = 1; i < grid.RowCount(); ++i) {
        if (grid.cell(i, receipt::ColName).trimmed().isEmpty())
            continue;
        RegisterPosition p;
        p.row = i;
        p.quantity = form.MyStrtocurr(separator, grid.cell(i, receipt::ColQuantity));
        p.price = form.MyStrtocurr(separator, grid.cell(i, receipt::ColPrice));
        p.sum = receipt::rowSum(p.price, p.quantity);
        const QString vatCell = grid.cell(i, receipt::ColNds);
        p.taxType = vatRateConstant(vatCell);
        if (const std::optional<receipt::VatRate> rate = receipt::vatRateOf(vatCell))
            p.vat = receipt::rowVat(p.sum, *rate);
        r.total += p.sum;
        if (p.taxType) {
            auto same = std::find_if(r.taxes.begin(), r.taxes.end(),
                                     [&](const RegisterTax &t) { return t.type == *p.taxType; });
            if (same == r.taxes.end())
                r.taxes.append({*p.taxType, p.vat});
            else
                same->sum += p.vat;
        }
        r.positions.append(p);
    }
    return r;
}

} // namespace zarvel::printing
