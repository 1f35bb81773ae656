// The body of POST /api/v2/requests as any client may send it: read into tasks. A body it takes
// has a uuid of the protocol's form and at least one task; every receipt task's body is a JSON
// object the local API's receipt reader takes as it is or refuses with its own error (never
// anything else); the same body always reads the same.
#include "api/receiptrequest.h"
#include "webrequests/webrequest.h"

#include <cstdint>
#include <cstdlib>

using namespace zarvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    webrequests::WebRequest request;
    try {
        request = webrequests::parseWebRequest(body);
    } catch (const webrequests::TaskError &e) {
        if (e.description().isEmpty())
            std::abort(); // every refusal says why
        return 0;
    }
    if (!webrequests::validUuid(request.uuid) || request.tasks.isEmpty())
        std::abort();
    const webrequests::WebRequest again = webrequests::parseWebRequest(body);
    if (again.tasks.size() != request.tasks.size())
        std::abort();
    for (qsizetype i = 0; i < request.tasks.size(); ++i) {
        const webrequests::Task &t = request.tasks.at(i);
        if (t.receiptBody != again.tasks.at(i).receiptBody || t.cashSum.raw() < 0)
            std::abort();
        if (t.does != webrequests::Task::Does::Receipt && t.does != webrequests::Task::Does::Correction)
            continue;
        try {
            api::parseReceiptRequest(t.receiptBody, QLatin1Char(','),
                                     t.does == webrequests::Task::Does::Correction ? api::RequestKind::Correction
                                                                                   : api::RequestKind::Receipt);
        } catch (const api::RequestError &) {
            // Refused by the receipt's own reader, naming the field: the listener answers 420.
        }
    }
    return 0;
}
