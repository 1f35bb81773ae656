#pragma once

#include "printing/printresult.h"
#include "sales/sale.h"

namespace zarvel::sales {

// What became of a sale so far, as a print's result: Printed when done (with its document), NotPrinted
// when failed or passed without the register, Unknown while its outcome is to be settled, Waiting
// while it is queued (with why it waits: its own reason, else `queueWaitText`).
printing::PrintResult saleResult(const Sale &sale, const QString &queueWaitText);

class SalesJournal;
// The same for sale `id` of `journal`; not printed, with why, when the journal cannot be read or
// holds no such sale.
printing::PrintResult saleResultIn(SalesJournal &journal, qint64 id, const QString &queueWaitText);

} // namespace zarvel::sales
