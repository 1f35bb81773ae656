#pragma once

#include "api/receiptrequest.h"
#include "core/timer.h"
#include "health/healthfacts.h"
#include "health/healthsettings.h"
#include "http/front.h"
#include "sales/printqueue.h"

#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <functional>
#include <list>
#include <memory>
#include <optional>

namespace zarvel {
class Clock;
class Dialogs;
class Protocols;
class Scheduler;
} // namespace zarvel

namespace zarvel::receipt {
class ReceiptForm;
}

namespace zarvel::api {

class ReceiptIntake;

// `[api]` of the settings file.
struct ApiSettings {
    bool enabled = false;
    int port = 8733;
    QString bind = QStringLiteral("127.0.0.1");
    QString token; // this or tokenSha256 is required: the server does not start without one
    // The token's SHA-256 in hex (`token_sha256=`), so that the settings file need not hold the
    // token itself; used when `token` is empty.
    QString tokenSha256;
    // Names the Host header may give besides the bound address and "localhost" (`hosts=`, comma
    // separated): a page of another site can never reach the API through a name of its own.
    QStringList hosts;
    int maxConnections = 256;   // `max_connections=`: open at once, all clients together
    int maxPerClient = 64;      // `max_connections_per_client=`: open at once from one address
};

// What the API reads from and does to the rest of the program.
struct ApiContext {
    // The journal of sales; throws sales::JournalError when it cannot be used (503).
    std::function<sales::SalesJournal &()> journal;
    sales::Queue &queue;
    Protocols &protocols;
    const Clock &clock;
    Scheduler &scheduler;
    QChar systemSeparator;
    // Gives the API's own receipt the window's reading rules (marking, tax system, VAT switch,
    // decimal separator), so that a receipt loads as an exchange file of this desk would.
    std::function<void(receipt::ReceiptForm &)> configureForm;
    // Test mode ("Тестовый режим"): sales pass without the register, as loads do.
    std::function<bool()> testMode;
    // Asks the queue for a pass (soon, on the event loop: never inside the answer).
    std::function<void()> requestPrint;
    // The facts and thresholds of GET /v1/health and GET /metrics (gathered without asking the
    // register). Optional: without them both answer 404.
    std::function<health::HealthFacts()> healthFacts = {};
    std::function<health::HealthSettings()> healthSettings = {};
};

// One answer of the API: status and JSON body. `waitSale` > 0: the answer waits until that sale
// is final or the monotonic clock reaches `waitUntilMs` (then it is the sale as it is).
struct ApiReply {
    int status = 200;
    QJsonObject body;
    qint64 waitSale = 0;
    qint64 waitUntilMs = 0;
    std::optional<sales::ReportKind> report; // answered by the queue with the report's outcome
    qint64 reportEntry = 0;                   // the report's entry in the journal (0: asked without a key)
    // A body that is not JSON (GET /metrics): sent as it is with this content type.
    QByteArray contentType;
    QByteArray text;
};

// A request as the API reads it (the HTTP layer fills it; the benchmark and the tests too).
struct ApiRequest {
    QByteArray method; // "GET", "POST", ...
    QString path;      // "/v1/receipts/12"
    QList<std::pair<QString, QString>> query;
    QByteArray authorization; // the Authorization header (one: the front refuses two)
    QByteArray idempotencyKey;
    bool hasIdempotencyKey = false;
    qint64 contentLength = -1; // the Content-Length header (-1: none)
    QByteArray body;
};

// The local HTTP/JSON API of the program that owns the register: selling programs send receipts
// (POST /v1/receipts with an Idempotency-Key), correction receipts (POST /v1/corrections) and cash
// movements (POST /v1/cash), read their outcome, the register's state, and ask for X and Z
// reports. What printing would refuse is refused at once (422, naming the field), so that 202
// means "will print unless the register fails". A receipt is loaded by the exchange file's own code and becomes a sale
// of source "api" with the key, queued like every other sale: the queue is the only road to the
// register. The key and a hash of the receipt are in the journal, so a repeated request finds its
// sale after a restart too, and the same key with another receipt is refused (409).
//
// Every request needs "Authorization: Bearer <token>" (the scheme in any case; the token compared
// in constant time, never written anywhere); no CORS headers are sent. The HTTP front
// (http::Front) holds clients to its limits and refuses a request without the token before its
// body is read; such refusals are counted and told once a minute, every admitted request is
// written to the operations protocol with its key and outcome.
class ApiServer : public QObject, public http::Routes {
    Q_OBJECT
public:
    static constexpr qint64 kMaxBody = 1024 * 1024;

    ApiServer(ApiContext context, QObject *parent = nullptr);
    ~ApiServer() override;

    // Starts listening; false and why when the settings do not allow it or the port is taken.
    bool start(const ApiSettings &settings, QString *why);
    bool listening() const { return m_port != 0; }
    // Takes no new request (an orderly stop); those in progress are answered.
    void stopAccepting();
    // What the front has done (connections, refusals, bytes read).
    http::FrontStats frontStats() const;
    // Requests waiting for a sale to be final (?wait=S).
    int waitingRequests() const { return int(m_waiters.size()); }
    quint16 port() const { return m_port; }

    // Answers one request without the network (the HTTP layer calls it; so do the benchmark and
    // the fuzzer). A reply that waits or a report is completed through the queue.
    ApiReply dispatch(const ApiRequest &request);

    // The token of an Authorization header "Bearer <token>" (the scheme in any case); nothing
    // for another scheme or none.
    static std::optional<QByteArray> bearerToken(const QByteArray &authorization);
    // True when `given` equals the token; the time taken does not depend on where they differ.
    static bool tokenMatches(const QByteArray &given, const QByteArray &token);
    // The same against the token's SHA-256 (32 bytes).
    static bool tokenHashMatches(const QByteArray &given, const QByteArray &tokenHash);
    // A SHA-256 given in the settings as 64 hexadecimal digits; nothing for any other text.
    static std::optional<QByteArray> sha256FromHex(const QString &text);

    // http::Routes: the token checked from the headers (on the front's thread), the error body,
    // a whole request answered.
    std::optional<http::Refusal> admit(const http::Request &headers) const override;
    http::Response refusalResponse(const http::Refusal &refusal) const override;
    void handle(const http::Request &request, http::Responder responder) override;

private:
    struct Waiter;
    bool authorized(const QByteArray &authorization) const;
    // POST /v1/receipts and POST /v1/corrections.
    ApiReply acceptReceipt(const ApiRequest &request, RequestKind kind = RequestKind::Receipt);
    // POST /v1/cash (apidocuments.cpp).
    ApiReply acceptCash(const ApiRequest &request);
    // The Idempotency-Key's refusal (400), nothing when the key may be used.
    static std::optional<ApiReply> keyRefusal(const ApiRequest &request);
    // A sale accepted: queued (or passed in test mode) and a pass asked for; the 202 answer.
    ApiReply queued(sales::Sale sale, bool passes, const QString &passReason);
    ApiReply getReceipt(qint64 id, const ApiRequest &request);
    ApiReply listReceipts(const ApiRequest &request);
    ApiReply registerState();
    // POST /v1/reports/x|z (reportrequests.cpp).
    ApiReply acceptReport(const ApiRequest &request, sales::ReportKind kind);
    // GET /v1/health and GET /metrics (apihealth.cpp).
    ApiReply healthReply(const ApiRequest &request);
    std::optional<ApiReply> healthRefusal(const ApiRequest &request) const;
    health::HealthFacts healthFacts() const;
    // Requests answered by the routes, by status (the metrics).
    void countRequest(int status) { ++m_requestsByStatus[status]; }
    void checkWaiters();
    void timeWaiters();
    void answerReport(const ApiRequest &request, const ApiReply &reply, const http::Responder &responder);
    static void answer(const http::Responder &responder, const ApiReply &reply);
    void logRequest(const ApiRequest &request, const ApiReply &reply);
    void logRefusals();

    ApiContext m_ctx;
    QByteArray m_tokenHash; // SHA-256 of the token
    quint16 m_port = 0;
    std::unique_ptr<ReceiptIntake> m_intake;
    std::list<std::unique_ptr<Waiter>> m_waiters;
    Timer m_waitTimer;    // the earliest end of a wait
    Timer m_refusedTimer; // tells the refusals of the last minute
    qint64 m_refusedTold = 0;
    bool m_printRequested = false;
    QMap<int, qint64> m_requestsByStatus;
    std::unique_ptr<http::Front> m_front; // last: stops before what its routes use
};

// The error body {"error": code, "detail": text}.
QJsonObject errorBody(const QString &error, const QString &detail);
// Printable ASCII without blanks, at most 128 characters: what an Idempotency-Key may be.
bool validKey(const QByteArray &key);
// The answer to a report request once the queue printed it or could not: 200 printed, 503 not
// now (no link, paper, cover, an outcome not known yet: ask again with the same key), 409 refused
// for good.
ApiReply reportReply(sales::ReportKind kind, const QString &key, const sales::ReportOutcome &outcome);

} // namespace zarvel::api
