#pragma once

// A receipt of the cashier workstation put into the receipt being composed: the import plan of
// the cashier database (cashdb::importRmkReceipt) applied through the manual entry fields and the
// add command, as the cashier would type it. Shared by the import by number and the automatic
// pickup.

#include "cashdb/rmkimport.h"

#include <QString>

namespace zarvel {
class Dialogs;
class Protocols;
} // namespace zarvel

namespace zarvel::receipt {
class ReceiptForm;
}

namespace zarvel::exchange {

struct RmkLoad {
    cashdb::RmkImport import;
    bool loaded = false;   // RmkReceiptLoaded: at least one position was added, no error
    bool writeOff = false; // WriteOffReceipt
    QString error; // the failure that ended the import (also logged as "Ошибка в данных РМК")
};

// Imports receipt `numberText` (a whole number, trimmed; anything else is an error that ends the
// import) from `dbFolder` into `receipt`, which the caller has cleared. Logs through `protocols`,
// lets pending window events run through `dialogs` before it finishes. Sets the settlement method
// to "4 - Полный расчет" once the records are read, the payment method by the payment rule when
// positions were added, then recomputes the totals and asks for the columns to be fitted.
// Never throws.
RmkLoad loadRmkReceipt(receipt::ReceiptForm &receipt, Protocols &protocols, Dialogs &dialogs,
                       const QString &dbFolder, const QString &numberText, cashdb::ImportFlavor flavor);

} // namespace zarvel::exchange
