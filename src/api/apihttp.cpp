// The API's side of the HTTP front: a request the front hands over read into an ApiRequest and
// answered; the requests that wait for a sale (woken by the queue's changes, timed by one timer at
// the earliest end) or for a report answered later; the refusals of the front told once a minute.
#include "api/apireplies.h"
#include "api/apiserver.h"
#include "api/receiptintake.h"

#include "core/clock.h"
#include "core/protocols.h"
#include "sales/salejson.h"

#include <QHash>
#include "http/jsonresponse.h"

#include <QJsonDocument>
#include <algorithm>

namespace zarvel::api {

using sales::Sale;

namespace {

constexpr int kRefusalsToldEveryMs = 60'000;
const QByteArray kChallenge = "Bearer";

} // namespace

struct ApiServer::Waiter {
    qint64 sale = 0;
    qint64 untilMs = 0; // on the monotonic clock
    http::Responder responder;
    ApiRequest request;
};

ApiServer::ApiServer(ApiContext context, QObject *parent)
    : QObject(parent), m_ctx(std::move(context)), m_waitTimer(m_ctx.scheduler, QStringLiteral("Timer_api_wait"), 1000),
      m_refusedTimer(m_ctx.scheduler, QStringLiteral("Timer_api_refused"), kRefusalsToldEveryMs)
{
    m_intake = std::make_unique<ReceiptIntake>(m_ctx.protocols, m_ctx.systemSeparator, m_ctx.configureForm);
    m_waitTimer.setHandler([this] { checkWaiters(); });
    m_refusedTimer.setHandler([this] { logRefusals(); });
    // A waiting request is answered when its sale changes, never by reading the journal on a tick.
    connect(&m_ctx.queue, &sales::Queue::salesChanged, this, [this] { checkWaiters(); });
    connect(&m_ctx.queue, &sales::Queue::saleFinished, this, [this] { checkWaiters(); });
}

ApiServer::~ApiServer()
{
    logRefusals();
    m_front.reset(); // the network thread stops before the routes it calls go
}

void ApiServer::stopAccepting()
{
    if (m_front)
        m_front->stopAccepting();
}

http::FrontStats ApiServer::frontStats() const
{
    return m_front ? m_front->stats() : http::FrontStats();
}

std::optional<http::Refusal> ApiServer::admit(const http::Request &headers) const
{
    if (!authorized(headers.header("authorization")))
        return http::Refusal{401, QStringLiteral("unauthorized"),
                             QStringLiteral("a valid \"Authorization: Bearer <token>\" is required")};
    return std::nullopt;
}

http::Response ApiServer::refusalResponse(const http::Refusal &refusal) const
{
    return http::jsonResponse(refusal.status, errorBody(refusal.error, refusal.detail), kChallenge);
}

// The refusals the front made before the token was known are counted, not written one by one: a
// client without the token cannot fill the protocol.
void ApiServer::logRefusals()
{
    if (!m_front)
        return;
    const http::FrontStats s = m_front->stats();
    const qint64 refused = s.refused + s.turnedAway + s.timedOut;
    if (refused == m_refusedTold)
        return;
    m_ctx.protocols.writelogAlways(
        QStringLiteral("API: отклонено до разбора запроса: %1 (без верного токена %2, прочие ошибки запроса %3, "
                       "закрыто по времени %4, не принято соединений %5, закрыто простаивавших %6)")
            .arg(refused - m_refusedTold)
            .arg(s.refusedAuth)
            .arg(s.refused - s.refusedAuth)
            .arg(s.timedOut)
            .arg(s.turnedAway)
            .arg(s.evicted));
    m_refusedTold = refused;
}

void ApiServer::answer(const http::Responder &responder, const ApiReply &reply)
{
    if (reply.contentType.isEmpty()) {
        responder.send(http::jsonResponse(reply.status, reply.body, kChallenge));
        return;
    }
    http::Response r;
    r.status = reply.status;
    r.body = reply.text;
    r.headers = {{"Content-Type", reply.contentType}, {"Cache-Control", "no-store"}};
    responder.send(r);
}

void ApiServer::handle(const http::Request &request, http::Responder responder)
{
    ApiRequest r;
    r.method = request.method;
    r.path = request.path;
    r.query = request.query;
    r.authorization = request.header("authorization");
    if (request.headerCount("idempotency-key") > 0) {
        r.idempotencyKey = request.header("idempotency-key").trimmed();
        r.hasIdempotencyKey = true;
    }
    r.contentLength = request.body.size();
    r.body = request.body;
    const ApiReply reply = dispatch(r);
    if (reply.report) {
        answerReport(r, reply, responder);
        return;
    }
    if (reply.waitSale > 0) {
        m_waiters.push_back(std::make_unique<Waiter>(Waiter{reply.waitSale, reply.waitUntilMs, responder, r}));
        timeWaiters();
        return;
    }
    answer(responder, reply);
}

// Answered once the queue has printed it (at once when no pass runs).
void ApiServer::answerReport(const ApiRequest &request, const ApiReply &reply, const http::Responder &responder)
{
    const QString key = QString::fromLatin1(request.idempotencyKey);
    const sales::ReportKind kind = *reply.report;
    m_ctx.queue.requestReport(
        kind,
        [this, request, responder, key, kind](const sales::ReportOutcome &o) {
            const ApiReply done = reportReply(kind, key, o);
            logRequest(request, done);
            answer(responder, done);
        },
        reply.reportEntry);
}

// The one timer of the waits is set to the earliest end among them.
void ApiServer::timeWaiters()
{
    if (m_waiters.empty()) {
        m_waitTimer.setEnabled(false);
        return;
    }
    qint64 earliest = m_waiters.front()->untilMs;
    for (const auto &w : m_waiters)
        earliest = std::min(earliest, w->untilMs);
    const qint64 left = std::max<qint64>(1, earliest - m_ctx.clock.monotonicMs());
    m_waitTimer.setEnabled(false);
    m_waitTimer.setInterval(int(std::min<qint64>(left, 3'600'000)));
    m_waitTimer.setEnabled(true);
}

void ApiServer::checkWaiters()
{
    const qint64 now = m_ctx.clock.monotonicMs();
    // Each sale read once, however many wait for it.
    QHash<qint64, std::optional<Sale>> read;
    const auto saleOf = [&](qint64 id) -> const std::optional<Sale> & {
        auto at = read.find(id);
        if (at == read.end())
            at = read.insert(id, m_ctx.journal().sale(id));
        return *at;
    };
    for (auto it = m_waiters.begin(); it != m_waiters.end();) {
        Waiter &w = **it;
        if (!w.responder.open()) {
            it = m_waiters.erase(it); // the caller went away
            continue;
        }
        ApiReply reply;
        try {
            const std::optional<Sale> &s = saleOf(w.sale);
            if (!s) {
                reply = error(404, QStringLiteral("not_found"), QStringLiteral("no receipt %1").arg(w.sale));
            } else if (isFinal(s->state) || now >= w.untilMs) {
                reply.body = sales::saleJson(*s);
            } else {
                ++it;
                continue;
            }
        } catch (const sales::JournalError &e) {
            reply = error(503, QStringLiteral("journal_unavailable"), e.message());
        }
        logRequest(w.request, reply);
        answer(w.responder, reply);
        it = m_waiters.erase(it);
    }
    timeWaiters();
}

} // namespace zarvel::api
