#pragma once

#include "receipt/printability.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace zarvel::receipt {
class ReceiptForm;
}

namespace zarvel::printing {

// One thing that keeps a receipt from the register, known before anything is sent.
struct ReceiptProblem {
    int row = 0;     // grid row (>= 1) of a row's cell; 0 for a field of the receipt
    int column = -1; // grid column of the cell at fault; -1 for a field
    QString field;   // the field at fault when column < 0: "cb_type_check", "cb_type_raschet",
                     // "e_itogo", "correction", or empty for the receipt as a whole
    QString text;    // as the cashier reads it: "строка 2, столбец «Кол-во», значение «x»: не число"
};

// What printing would refuse of the receipt `form` holds with the receipt type `receiptType` (the
// text of cb_type_check), in this order: the type, a receipt without named rows, every named row
// as printing reads it (receipt::printabilityProblems), a row's "Сумма" that is not its price ×
// quantity as printing reads them (the sum the register is sent), the total "итого" that is not
// the sum of the positions, and a correction's basis. Empty when the receipt may be sent. Pure:
// changes nothing, asks the register nothing. The printer and the local API (before it accepts a
// receipt) use it alike.
QList<ReceiptProblem> receiptProblems(const receipt::ReceiptForm &form, const QString &receiptType);

// The texts of the problems.
QStringList problemTexts(const QList<ReceiptProblem> &problems);

} // namespace zarvel::printing
