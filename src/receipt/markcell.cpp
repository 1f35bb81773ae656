#include "receipt/markcell.h"

#include "core/clock.h"
#include "core/headlessdialogs.h"
#include "core/protocols.h"
#include "receipt/marking.h"
#include "receipt/receiptform.h"

namespace zarvel::receipt {

MarkCell markCell(const QString &code, bool chbxMark)
{
    HeadlessDialogs dialogs;
    ManualClock clock;
    Protocols protocols(clock);
    ReceiptForm form(dialogs, protocols, QLatin1Char(','));
    form.setChbx_mark(chbxMark);
    form.setE_mark(code);
    const int row = form.btn_add_to_checkClick(ReceiptForm::Recompute::No);
    MarkCell result;
    result.cell = form.vrtgrd1().cell(row, ColMark);
    result.messages = dialogs.messages;
    result.ok = !(chbxMark && result.cell == markFailureText());
    return result;
}

} // namespace zarvel::receipt
