#pragma once

#include "printing/cashmovement.h"
#include "receipt/money.h"
#include "sales/sale.h"

#include <QString>

namespace zarvel::sales {

// The kind of sale of a cash movement, and back (nothing for a receipt or a correction).
SaleKind saleKindOf(printing::CashMovement movement);
std::optional<printing::CashMovement> cashMovementOf(SaleKind kind);

// A cash movement of `sum` as a new sale of `source` with `key`: its kind, the caption as its type
// ("Внесение" / "Выплата"), the sum as its total (with "." as the journal keeps numbers), no
// positions, no receipt. The content hash is that of the movement and the sum, so that the same
// request made twice under one key is known as the same.
Sale cashSale(printing::CashMovement movement, receipt::Money sum, const QString &source, const QString &key);

} // namespace zarvel::sales
