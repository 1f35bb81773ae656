// The clipboard text of "Вставить из Excel" / "Вставить из Access" / Ctrl+V, laid into a receipt
// that already holds two rows, then recomputed, checked for printing, and edited through the Qt
// table model. The first byte picks the start cell and the paste kind; the rest is the text (UTF-8).
#include "core/clock.h"
#include "core/headlessdialogs.h"
#include "core/protocols.h"
#include "receipt/receiptform.h"
#include "receipt/receipttablemodel.h"

#include <cstdint>
#include <cstdlib>

using namespace zarvel;
using namespace zarvel::receipt;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0 || size > 1 << 16)
        return 0;
    const uint8_t mode = data[0];
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    ManualClock clock;
    Protocols protocols(clock);
    protocols.setChbx_protokol(true);
    HeadlessDialogs dialogs;
    ReceiptForm form(dialogs, protocols, (mode & 0x40) ? QLatin1Char('.') : QLatin1Char(','));
    ReceiptTableModel model(form.vrtgrd1());
    form.btn_add_to_checkClick();
    form.btn_add_to_checkClick();
    const int before = form.vrtgrd1().RowCount();
    form.vrtgrd1().setCurrentCell(mode & 0x3, (mode >> 2) & 0xF);
    dialogs.clipboard = text;
    switch (mode >> 7) {
    case 0:
        form.MenuItem1Click();
        break;
    default:
        form.MenuItem3Click();
        break;
    }
    const ReceiptTable &t = form.vrtgrd1();
    // Rows are only ever added by a paste, one per line end at most; the title row stays.
    check(t.RowCount() >= before);
    check(t.RowCount() <= before + int(text.count(QLatin1Char('\n'))) + 1);
    check(t.cell(0, 1) == ReceiptTable::columnTitle(1));
    check(model.rowCount() == t.RowCount() - 1);
    // The totals are money texts (or the old ones when the recomputation failed).
    check(Money::tryParse(form.e_itogo(), form.systemSeparator()).has_value());

    const auto rowsBefore = t.rows();
    (void)form.printabilityProblems();
    check(t.rows() == rowsBefore);

    // Hand edits through the model, then the focus leaves the table.
    if (model.rowCount() > 0)
        model.setData(model.index(model.rowCount() - 1, ColQuantity), text.left(8));
    try {
        form.vrtgrd1Exit();
    } catch (const std::exception &) {
        // A hand-typed sum that does not parse: the conversion error goes to the caller.
    }
    form.vrtgrd1().setCurrentCell(1, 1);
    form.MenuItem2Click();
    form.btn_clear_checkClick();
    check(model.rowCount() == 0);
    return 0;
}
