// GET /v1/health and GET /metrics: what the journal, the queue and the last reading of the
// register say, judged by the `[health]` thresholds. Neither asks the register.
#include "api/apireplies.h"
#include "api/apiserver.h"

#include "health/healthcheck.h"
#include "health/healthmetrics.h"
#include "health/metricstext.h"

namespace zarvel::api {

health::HealthFacts ApiServer::healthFacts() const
{
    health::HealthFacts facts = m_ctx.healthFacts();
    facts.apiRequests = m_requestsByStatus;
    if (m_front) {
        // The front refuses a request without the token before the routes see it.
        const http::FrontStats s = m_front->stats();
        if (s.refusedAuth > 0)
            facts.apiRequests[401] += s.refusedAuth;
        facts.apiRefusedBeforeRoutes = s.refused - s.refusedAuth + s.turnedAway + s.timedOut;
    }
    return facts;
}

std::optional<ApiReply> ApiServer::healthRefusal(const ApiRequest &request) const
{
    if (request.method != "GET")
        return error(405, QStringLiteral("method_not_allowed"), QStringLiteral("GET"));
    if (!m_ctx.healthFacts)
        return error(404, QStringLiteral("not_found"), QStringLiteral("no such resource: ") + request.path);
    return std::nullopt;
}

ApiReply ApiServer::healthReply(const ApiRequest &request)
{
    if (std::optional<ApiReply> refused = healthRefusal(request))
        return *refused;
    // This request is counted once it is answered: the figures are those of the requests before it.
    const health::HealthFacts facts = healthFacts();
    const health::HealthReport report =
        health::checkHealth(facts, m_ctx.healthSettings ? m_ctx.healthSettings() : health::HealthSettings());
    ApiReply r;
    if (request.path == QLatin1String("/metrics")) {
        r.contentType = health::MetricsText::kContentType;
        r.text = health::metricsText(facts, report);
        return r;
    }
    // A failing program answers 503, so that a plain HTTP check sees it too.
    r.status = report.level == health::HealthLevel::Failing ? 503 : 200;
    r.body = health::healthJson(report, facts);
    return r;
}

} // namespace zarvel::api
