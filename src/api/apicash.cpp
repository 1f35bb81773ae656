// POST /v1/cash: cash put into the drawer or taken out of it, a sale of source "api" under its
// Idempotency-Key, queued like a receipt.

#include "api/acceptrefusal.h"
#include "api/apiserver.h"
#include "api/cashrequest.h"
#include "sales/cashsale.h"
#include "sales/salejson.h"

namespace zarvel::api {

ApiReply ApiServer::acceptCash(const ApiRequest &request)
{
    if (std::optional<ApiReply> refused = keyRefusal(request))
        return *refused;
    const QString key = QString::fromLatin1(request.idempotencyKey);
    CashRequest parsed;
    try {
        parsed = parseCashRequest(request.body);
    } catch (const RequestError &e) {
        ApiReply r;
        r.status = 400;
        r.body = errorBody(e.error(), e.message());
        if (!e.field().isEmpty())
            r.body[QStringLiteral("field")] = e.field();
        return r;
    }
    sales::SalesJournal &j = m_ctx.journal();
    if (const std::optional<sales::Sale> old = j.findKey(QStringLiteral("api"), key)) {
        ApiReply r;
        if (old->contentHash != parsed.hash) {
            r.status = 409;
            r.body = errorBody(QStringLiteral("idempotency_conflict"),
                               QStringLiteral("the key %1 was used for another document (sale %2)").arg(key).arg(old->id));
            return r;
        }
        r.body = sales::saleJson(*old);
        r.body[QStringLiteral("replayed")] = true;
        return r;
    }
    const bool testMode = m_ctx.testMode && m_ctx.testMode();
    if (!testMode) {
        if (std::optional<ApiReply> unprintable = cashRefusal(parsed.sum))
            return *unprintable;
    }
    sales::Sale s = sales::cashSale(parsed.movement, parsed.sum, QStringLiteral("api"), key);
    s.contentHash = parsed.hash;
    return queued(s, testMode, QStringLiteral("Тестовый режим: документ не передан в ККМ"));
}

} // namespace zarvel::api
