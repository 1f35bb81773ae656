#pragma once

#include <QByteArray>

namespace zarvel::receipt {
class ReceiptForm;
}

namespace zarvel::exchange {

// The receipt as loaded, kept in the journal so that a sale can be printed from there after a
// restart: the receipt parameters (department, the lists' texts, the amount and total fields, the
// operation number) and every row of the receipt table. Settings (separator, marking mode, tax
// system switch) are not part of it: they are read at print time as for any receipt.
QByteArray captureReceipt(const receipt::ReceiptForm &form, bool writeOff);

// Puts a captured receipt back into the form (rows, lists, fields; no recomputation: the totals
// are those captured). Returns the write-off flag it was captured with. False in `ok` when the
// bytes are not a captured receipt; the form is then left as it was.
bool restoreReceipt(receipt::ReceiptForm &form, const QByteArray &bytes, bool *ok);

} // namespace zarvel::exchange
