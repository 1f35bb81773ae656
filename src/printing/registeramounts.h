#pragma once

#include "fiscal/amount.h"
#include "fiscal/driverconstants.h"
#include "receipt/money.h"

#include <QList>
#include <optional>

namespace zarvel::receipt {
class ReceiptForm;
}

namespace zarvel::printing {

// A sum or quantity of the receipt as the register takes it.
inline fiscal::Amount toAmount(receipt::Money m)
{
    return fiscal::Amount::fromUnits(m.raw());
}

// The register takes VAT amounts in kopecks: a table VAT such as 16,6667 goes as 16,67 (halves
// away from zero).
inline fiscal::Amount toKopecks(receipt::Money m)
{
    const qint64 step = fiscal::Amount::kScale / 100;
    qint64 kopecks = m.raw() / step;
    const qint64 rest = m.raw() % step;
    if (rest * 2 >= step)
        ++kopecks;
    else if (rest * 2 <= -step)
        --kopecks;
    return fiscal::Amount::fromUnits(kopecks * step);
}

// One named row of the receipt as the register gets it: quantity and price as printing reads them
// (MyStrtocurr with E_delimitter), the position's sum (receipt::rowSum of those: exactly the
// table's "Сумма" of a row Itogo computed), the VAT rate's constant and the row's VAT.
struct RegisterPosition {
    int row = 0;
    receipt::Money quantity;
    receipt::Money price;
    receipt::Money sum;
    std::optional<fiscal::Libfptr> taxType; // none: the cell names no rate ("0 - По отделу")
    receipt::Money vat;                     // the table's VAT of the row (0 without a rate)
};

// The receipt VAT of one rate: the VAT of every position at that rate.
struct RegisterTax {
    fiscal::Libfptr type;
    receipt::Money sum;
};

// What the register is sent for the receipt: the positions, the receipt total (the sum of the
// positions' sums) and the receipt VAT per rate, the rates in the order of their first position.
struct RegisterReceipt {
    QList<RegisterPosition> positions;
    receipt::Money total;
    QList<RegisterTax> taxes;
};

// The receipt as printing sends it. Raises ConvertError for a quantity or price it cannot read or a
// sum out of range (ReceiptPrinter::receiptProblems names them first).
RegisterReceipt registerReceipt(const receipt::ReceiptForm &form);

} // namespace zarvel::printing
