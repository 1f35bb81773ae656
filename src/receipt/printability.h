#pragma once

// What printing will make of a receipt row, known before printing: the money parser printing reads
// quantities and prices with, and the problems that would stop the printing of a row.

#include "receipt/money.h"

#include <QList>
#include <QString>

namespace zarvel::receipt {

class ReceiptTable;

// A problem that would stop printing of a named row (see ReceiptForm::printabilityProblems).
struct RowProblem {
    int row = 0;     // grid row (>= 1)
    int column = 0;  // grid column of the cell at fault; -1 for a window field (cb_type_raschet)
    QString message; // the conversion error printing would raise
};

// The money parser of printing (MyStrtocurr): every "," and "." of `text` becomes the first
// character of the trimmed `separatorSetting`, then the text is parsed with `systemSeparator`.
// Raises ConvertError. An empty text is a conversion error naming the empty value; a separator
// setting that is blank falls back to the system separator.
Money printedMoney(const QString &separatorSetting, const QString &text, QChar systemSeparator);

// What the problems of a receipt depend on besides its table.
struct PrintSettings {
    QString separatorSetting;  // E_delimitter
    QChar systemSeparator;     // the system's decimal separator
    QString paymentMethodText; // the text of cb_type_raschet
    bool markingMode = false;  // chbx_mark
};

// The problems that would stop printing, per named row (name cell not blank after trimming), in row
// order: quantity and price through printedMoney(E_delimitter trimmed, cell), the payment-object
// code, the payment-method code, and in marking mode a non-empty marking cell that is not a byte
// list.
QList<RowProblem> printabilityProblems(const ReceiptTable &table, const PrintSettings &settings);

} // namespace zarvel::receipt
