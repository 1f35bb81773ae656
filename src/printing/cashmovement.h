#pragma once

#include "printing/printresult.h"
#include "receipt/money.h"

namespace zarvel::printing {

struct PrintingContext;

// Cash put into the drawer ("Внесение", `cashIncome`) or taken out of it ("Выплата",
// `cashOutcome`).
enum class CashMovement { In, Out };

// Sends one cash movement of `sum` on the session's driver. A cash movement is no fiscal document:
// whether it was made is told by the register's count of documents, so the caller's record of it
// (PrintingContext::beforeOpen) holds the sum as the intent's total and the count the register has
// just before the movement itself (PrintIntent::documentCounter; a closed shift is opened by the
// register with a document of its own first). Printed (no fiscal number) when the register took it
// or its count moved past that one after a failed answer; NotPrinted, with the register's code, when
// nothing was sent or the count shows it was not made; Unknown when the count could not be read
// after the command was on its way. Never throws.
PrintResult printCashMovement(PrintingContext &ctx, CashMovement movement, receipt::Money sum);

// "Внесение" / "Выплата".
QString cashMovementCaption(CashMovement movement);

// What the register would refuse of a cash movement's sum (empty when it may be sent): none or
// below zero, finer than a kopeck, more than the register counts. The printing, the command line,
// the window and the local API (before it accepts one) use it alike.
QString cashSumProblem(receipt::Money sum);

} // namespace zarvel::printing
