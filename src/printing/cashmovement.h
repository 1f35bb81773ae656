#pragma once

#include "printing/printresult.h"
#include "receipt/money.h"

namespace zarvel::printing {

struct PrintingContext;

// Cash put into the drawer ("Внесение", `cashIncome`) or taken out of it ("Выплата",
// `cashOutcome`).
enum class CashMovement { In, Out };

// Sends one cash movement of `sum` on the session's driver: the caller's record of it
// (PrintingContext::beforeOpen, with the sum as the intent's total), then the command. Printed
// (no fiscal number: the register's document is no fiscal document) when the register took it;
// NotPrinted with the register's code when it refused it or nothing was sent; Unknown when the
// driver failed while the command was on its way. Never throws.
PrintResult printCashMovement(PrintingContext &ctx, CashMovement movement, receipt::Money sum);

// "Внесение" / "Выплата".
QString cashMovementCaption(CashMovement movement);

} // namespace zarvel::printing
