// The body of POST /v1/cash as any client may send it: read as a cash request; a body it takes
// has a sum of at most four decimals that is not below zero, and the same body always gives the
// same movement, sum and hash.
#include "api/cashrequest.h"

#include <cstdint>
#include <cstdlib>

using namespace zarvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    api::CashRequest request;
    try {
        request = api::parseCashRequest(body);
    } catch (const api::RequestError &e) {
        if (e.error().isEmpty())
            std::abort(); // every refusal names its kind
        return 0;
    }
    const api::CashRequest again = api::parseCashRequest(body);
    if (again.movement != request.movement || again.sum.raw() != request.sum.raw() || again.hash != request.hash ||
        request.sum.raw() < 0 || request.hash.size() != 64)
        std::abort();
    return 0;
}
