#pragma once

#include "fiscal/amount.h"
#include "receipt/money.h"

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

} // namespace zarvel::printing
