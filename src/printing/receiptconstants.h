#pragma once

#include "fiscal/fiscaldriver.h"

#include <QString>
#include <optional>

namespace zarvel::printing {

// The register's constants for the texts of the receipt: the entries of its lists ("1 - Чек
// прихода", "2 - 10%", ...) and the payment object of marked goods. A text is matched after
// trimming; one that names no entry has no constant. (The payment object and method codes of a
// position are read by the receipt model: receipt::paymentObjectCode, paymentMethodCode.)

// The receipt type of a text of cb_type_check ("1 - Чек прихода"); none for a text that names no
// receipt type.
std::optional<fiscal::Libfptr> receiptTypeConstant(const QString &text);
// A correction receipt type: printed with its basis (receipt::Correction), or, typed in the window
// without one, through the driver's own test program.
bool isCorrectionReceipt(fiscal::Libfptr receiptType);

// The tax system (tag 1055) of a text of cb_sno ("1 - Общая").
std::optional<fiscal::Libfptr> taxSystemConstant(const QString &text);

// The VAT rate of a VAT cell of a position and of the receipt ("2 - 10%", "4 - 10/110"); none for
// "0 - По отделу" and texts that name no rate.
std::optional<fiscal::Libfptr> vatRateConstant(const QString &text);
// The first entry of the VAT list with that constant ("13 - 22%"; "2 - 10%" for both 10 % entries).
QString vatRateEntry(fiscal::Libfptr vat);

// The payment type of an entry of cb_sposob (0: "0 - Наличными"), with the line the session
// protocol shows for it; none outside the list.
struct PaymentType {
    fiscal::Libfptr value;
    QString protocolLine;
};
std::optional<PaymentType> paymentTypeOfEntry(int entry);

// The payment object (tag 1212) a marked good goes under at a register working by FFD 1.2, from
// the object of its row: "goods with marking", or for excise goods their marked form.
int markedPaymentObject(int object);

} // namespace zarvel::printing
