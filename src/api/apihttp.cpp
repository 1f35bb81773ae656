// The API's HTTP side: a request of Qt's HTTP server read into an ApiRequest, the answer written,
// and the requests that wait for a sale or a report answered later.
#include "api/apireplies.h"
#include "api/apiserver.h"

#include "core/clock.h"
#include "core/headlessdialogs.h"
#include "receipt/receiptform.h"
#include "sales/salejson.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QUrlQuery>

namespace zarvel::api {

using sales::Sale;

namespace {

constexpr int kWaitTickMs = 200;

} // namespace

struct ApiServer::Waiter {
    qint64 sale = 0;
    qint64 untilMs = 0; // on the monotonic clock
    QHttpServerResponder responder;
    QPointer<QTcpSocket> socket;
    ApiRequest request;
};

ApiServer::ApiServer(ApiContext context, QObject *parent)
    : QAbstractHttpServer(parent), m_ctx(std::move(context)),
      m_waitTimer(m_ctx.scheduler, QStringLiteral("Timer_api_wait"), kWaitTickMs)
{
    m_dialogs = std::make_unique<HeadlessDialogs>();
    m_form = std::make_unique<receipt::ReceiptForm>(*m_dialogs, m_ctx.protocols, m_ctx.systemSeparator);
    m_waitTimer.setHandler([this] { checkWaiters(); });
    connect(&m_ctx.queue, &sales::PrintQueue::salesChanged, this, [this] { checkWaiters(); });
}

ApiServer::~ApiServer() = default;


void ApiServer::answer(QHttpServerResponder &responder, const ApiReply &reply)
{
    const QByteArray bytes = QJsonDocument(reply.body).toJson(QJsonDocument::Compact);
    QHttpServerResponder::HeaderList headers = {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}};
    if (reply.status == 401)
        responder.write(bytes, {{"Content-Type", "application/json"}, {"WWW-Authenticate", "Bearer"}},
                        QHttpServerResponder::StatusCode(reply.status));
    else
        responder.write(bytes, headers, QHttpServerResponder::StatusCode(reply.status));
}

bool ApiServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    ApiRequest r;
    switch (request.method()) {
    case QHttpServerRequest::Method::Get:
        r.method = "GET";
        break;
    case QHttpServerRequest::Method::Post:
        r.method = "POST";
        break;
    case QHttpServerRequest::Method::Put:
        r.method = "PUT";
        break;
    case QHttpServerRequest::Method::Delete:
        r.method = "DELETE";
        break;
    default:
        r.method = "OTHER";
        break;
    }
    r.path = request.url().path();
    const QUrlQuery query = request.query();
    for (const auto &item : query.queryItems(QUrl::FullyDecoded))
        r.query.append(item);
    for (const auto &[name, value] : request.headers()) {
        const QByteArray lower = name.toLower();
        if (lower == "authorization") {
            r.authorization = value;
        } else if (lower == "idempotency-key") {
            r.idempotencyKey = value.trimmed();
            r.hasIdempotencyKey = true;
        } else if (lower == "content-length") {
            bool ok = false;
            r.contentLength = value.trimmed().toLongLong(&ok);
            if (!ok)
                r.contentLength = kMaxBody + 1;
        }
    }
    r.body = request.body();
    QHttpServerResponder responder = makeResponder(request, socket);
    const ApiReply reply = dispatch(r);
    if (reply.report) {
        // Answered once the queue has printed it (at once when no pass runs).
        auto shared = std::make_shared<QHttpServerResponder>(std::move(responder));
        QPointer<QTcpSocket> alive(socket);
        const ApiRequest copy = r;
        m_ctx.queue.requestReport(*reply.report, [this, shared, alive, copy](const sales::ReportOutcome &o) {
            ApiReply done;
            done.status = o.ok ? 200 : o.reached ? 409 : 503;
            done.body = QJsonObject{{QStringLiteral("report"), copy.path.endsWith(QLatin1Char('z')) ? QStringLiteral("z") : QStringLiteral("x")},
                                    {QStringLiteral("ok"), o.ok},
                                    {QStringLiteral("document_number"), o.documentNumber},
                                    {QStringLiteral("fiscal_sign"), o.fiscalSign},
                                    {QStringLiteral("reason"), o.reason}};
            if (!o.ok)
                done.body[QStringLiteral("error")] = o.reached ? QStringLiteral("report_refused") : QStringLiteral("register_unavailable");
            logRequest(copy, done);
            if (alive && alive->isOpen())
                answer(*shared, done);
        });
        return true;
    }
    if (reply.waitSale > 0) {
        auto w = std::make_unique<Waiter>(Waiter{reply.waitSale, reply.waitUntilMs, std::move(responder), socket, r});
        m_waiters.push_back(std::move(w));
        m_waitTimer.setEnabled(true);
        return true;
    }
    answer(responder, reply);
    return true;
}

void ApiServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    QHttpServerResponder responder = makeResponder(request, socket);
    answer(responder, error(404, QStringLiteral("not_found"), QStringLiteral("no such resource")));
}

void ApiServer::checkWaiters()
{
    if (m_waiters.empty()) {
        m_waitTimer.setEnabled(false);
        return;
    }
    const qint64 now = m_ctx.clock.monotonicMs();
    for (auto it = m_waiters.begin(); it != m_waiters.end();) {
        Waiter &w = **it;
        if (!w.socket || !w.socket->isOpen()) {
            it = m_waiters.erase(it); // the caller went away
            continue;
        }
        ApiReply reply;
        try {
            const std::optional<Sale> s = m_ctx.journal().sale(w.sale);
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
    m_waitTimer.setEnabled(!m_waiters.empty());
}

} // namespace zarvel::api
