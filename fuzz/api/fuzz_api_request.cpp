// The body of POST /v1/receipts or /v1/corrections as any client may send it: read as a receipt
// request; a body it takes becomes exchange lines that the exchange load then applies (refusing
// list texts), and the same body always gives the same lines and hash. The first byte picks the
// decimal separator (bit 0) and a correction (bit 2).
#include "api/receiptrequest.h"
#include "core/clock.h"
#include "core/error.h"
#include "core/headlessdialogs.h"
#include "core/protocols.h"
#include "exchange/exchangefile.h"
#include "receipt/receiptform.h"

#include <cstdint>
#include <cstdlib>

using namespace zarvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0 || size > 1 << 16)
        return 0;
    const QChar separator = (data[0] & 1) ? QLatin1Char('.') : QLatin1Char(',');
    const api::RequestKind kind = (data[0] & 4) ? api::RequestKind::Correction : api::RequestKind::Receipt;
    const QByteArray body(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    api::ReceiptRequest request;
    try {
        request = api::parseReceiptRequest(body, separator, kind);
    } catch (const api::RequestError &e) {
        if (e.error().isEmpty())
            std::abort(); // every refusal names its kind
        return 0;
    }
    const api::ReceiptRequest again = api::parseReceiptRequest(body, separator, kind);
    const qsizetype header = kind == api::RequestKind::Correction ? 11 : 8;
    if (again.lines != request.lines || again.hash != request.hash || request.lines.size() < header)
        std::abort();
    ManualClock clock;
    Protocols protocols(clock);
    HeadlessDialogs dialogs;
    receipt::ReceiptForm form(dialogs, protocols, separator);
    try {
        exchange::applyExchangeLines(form, request.lines);
        form.Itogo(receipt::ReceiptForm::RowMessages::Once);
    } catch (const Error &) {
        // Refused for its content (a list text, a number): the API answers 400.
    }
    return 0;
}
