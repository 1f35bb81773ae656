#pragma once

#include "sales/sale.h"

#include <QByteArray>
#include <QString>

namespace zarvel::receipt {
class ReceiptForm;
}

namespace zarvel::sales {

// The receipt as loaded, kept in the journal so that a sale can be printed from there after a
// restart: the receipt parameters (department, the lists' texts, the amount and total fields, the
// operation number), how printing reads the rows (the marking mode, the tax system switch, the
// separator) and every row of the receipt table. A snapshot written before those were kept
// leaves the form's own.
// `email`: the buyer's address the sale's own source gave (the receipt is sent there
// electronically, whatever the settings say); empty for none.
QByteArray captureReceipt(const receipt::ReceiptForm &form, bool writeOff, const QString &email = QString());
// The buyer's address captured with the receipt; empty when none.
QString receiptEmail(const QByteArray &bytes);

// Puts a captured receipt back into the form (rows, lists, fields; no recomputation: the totals
// are those captured). Returns the write-off flag it was captured with. False in `ok` when the
// bytes are not a captured receipt; the form is then left as it was.
bool restoreReceipt(receipt::ReceiptForm &form, const QByteArray &bytes, bool *ok);

// The kind of sale the receipt makes: a correction when it is of a correction type and holds its
// basis, else a receipt.
SaleKind saleKindOf(const receipt::ReceiptForm &form);
// A number of the receipt as written with either decimal separator, with `to` as its separator
// (the receipt's numbers have no thousands separators). The journal keeps numbers with ".".
QString withSeparator(const QString &number, QChar to);

// The receipt on the screen as a new sale of `source` (key, content hash and path as given): its
// kind, type, total, named rows and the captured receipt.
Sale saleOfReceipt(const receipt::ReceiptForm &form, bool writeOff, const QString &source, const QString &key,
                   const QString &contentHash, const QString &path);

} // namespace zarvel::sales
