// An exchange file as another program may write it: read in either encoding, its header and goods
// lines applied to a receipt, recomputed, and written back as the archive copy. The first byte
// picks the encoding, the system separator and the tax-system and marking switches; the rest is
// the file.
#include "core/clock.h"
#include "core/error.h"
#include "core/headlessdialogs.h"
#include "core/protocols.h"
#include "exchange/exchangefile.h"
#include "sales/receiptsnapshot.h"
#include "receipt/marking.h"
#include "receipt/receiptform.h"
#include "receipt/receipttable.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

using namespace zarvel;
using namespace zarvel::exchange;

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
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    ManualClock clock;
    Protocols protocols(clock);
    HeadlessDialogs dialogs;
    receipt::ReceiptForm form(dialogs, protocols, (mode & 2) ? QLatin1Char('.') : QLatin1Char(','));
    form.setChbx_sno(mode & 4);
    form.setChbx_mark(mode & 8);
    const QStringList lines = exchangeLines(bytes, mode & 1);
    for (const QString &line : lines) {
        check(!line.contains(QLatin1Char('\n')) && !line.contains(QLatin1Char('\r')));
        splitGoodsLine(line);
    }
    try {
        applyExchangeLines(form, lines);
        form.Itogo(receipt::ReceiptForm::RowMessages::Once);
    } catch (const Error &) {
        // A department that is not a number, a hand-typed sum that is not one: told to the cashier.
    }
    // At most one price-or-quantity message per load (and the correction receipt's). A marking
    // code that cannot be read is told for its own row, once per goods line at most: those
    // messages are not the recomputation's and are counted apart.
    const qsizetype goodsLines =
        std::count_if(lines.begin() + std::min<qsizetype>(8, lines.size()), lines.end(),
                      [](const QString &line) { return !line.trimmed().isEmpty(); });
    const qsizetype markMessages = dialogs.messages.count(receipt::markParseErrorMessage());
    check(markMessages <= goodsLines);
    check(dialogs.messages.size() - markMessages <= 2);
    // The receipt kept in the journal comes back as it was, its numbers with the separator of the
    // computer that reads it back (the journal keeps them with "."), and back again on a computer
    // with the other separator.
    const QByteArray kept = sales::captureReceipt(form, false);
    receipt::ReceiptForm again(dialogs, protocols, form.systemSeparator());
    bool ok = false;
    sales::restoreReceipt(again, kept, &ok);
    check(ok);
    check(sales::captureReceipt(again, false) == kept);
    check(again.vrtgrd1().RowCount() == form.vrtgrd1().RowCount());
    for (int r = 1; r < form.vrtgrd1().RowCount(); ++r) {
        for (int c = 0; c < receipt::ReceiptTable::ColCount; ++c) {
            const QString before = form.vrtgrd1().cell(r, c);
            const QString after = again.vrtgrd1().cell(r, c);
            check(after == before || after == sales::withSeparator(before, form.systemSeparator()));
        }
    }
    receipt::ReceiptForm elsewhere(dialogs, protocols,
                                   form.systemSeparator() == QLatin1Char(',') ? QLatin1Char('.') : QLatin1Char(','));
    sales::restoreReceipt(elsewhere, kept, &ok);
    check(ok && sales::captureReceipt(elsewhere, false) == kept);
    return 0;
}
