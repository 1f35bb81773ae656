/*
 * Runs the Web Requests listener: start checks the settings, hashes the user and password and
 * opens an http::Front that calls admit, refusalResponse and handle. handle sends whatever
 * dispatch returns. dispatch checks the Basic credentials, the deviceID parameter and the path,
 * calls one route, and logs every answer except successful GETs. The constructor wires a
 * ReceiptIntake into a TaskRunner and a ResultCallbacks that reads the runner's results, and each
 * finished request makes the callbacks post. Every error answer has the one body shape errorResult
 * builds.
 */
#include "webrequests/webrequestsserver.h"

#include "http/jsonresponse.h"

#include "api/acceptrefusal.h"
#include "api/apiserver.h"
#include "api/receiptintake.h"
#include "api/receiptrequest.h"
#include "core/clock.h"
#include "core/outsidetext.h"
#include "core/protocols.h"
#include "sales/salesjournal.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>

namespace zarvel::webrequests {

namespace {

// The vendor's code in the body of an unauthorised answer.
constexpr int kUnauthorizedCode = 505;

WebReply reply(int status, const QJsonObject &body)
{
    return WebReply{status, body};
}

// A code of 0 makes the body code repeat the status. dispatch passes kUnauthorizedCode, so its 401
// carries 505 in the body.
WebReply failure(int status, const QString &description, int code = 0)
{
    return reply(status, errorResult(code == 0 ? status : code, description));
}

// Passed to jsonResponse with every answer built here, refusals and routed replies alike.
const QByteArray kChallenge = "Basic realm=\"Web Requests\"";

QByteArray sha256(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

} // namespace

QJsonObject errorResult(int code, const QString &description)
{
    return QJsonObject{{QStringLiteral("error"),
                        QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("description"), description}}}};
}

// Order matters here. The runner holds a reference to *m_intake, so the intake is made first, and
// the callbacks reach results through m_runner. Each requestFinished from the runner then makes
// the callbacks post.
WebRequestsServer::WebRequestsServer(WebRequestsContext context, QObject *parent) : QObject(parent), m_ctx(std::move(context))
{
    m_intake = std::make_unique<api::ReceiptIntake>(m_ctx.protocols, m_ctx.systemSeparator, m_ctx.configureForm);
    m_runner = std::make_unique<TaskRunner>(RunnerContext{m_ctx.journal, m_ctx.queue, m_ctx.protocols, m_ctx.clock,
                                                          m_ctx.scheduler, *m_intake, m_ctx.testMode, m_ctx.requestPrint});
    m_callbacks = std::make_unique<ResultCallbacks>(
        m_ctx.journal, m_ctx.protocols, m_ctx.clock, m_ctx.scheduler,
        [this](const sales::WebRequestEntry &entry) { return m_runner->results(entry); });
    connect(m_runner.get(), &TaskRunner::requestFinished, this, [this] { m_callbacks->post(); });
}

WebRequestsServer::~WebRequestsServer()
{
    // The front is reset first so that network calls into the routes stop before the runner,
    // callbacks and intake are destroyed.
    m_front.reset(); // the network thread stops before the routes it calls go
}

// passwordSha256 wins over password when both are set, and a value of blanks only counts as unset.
// m_passwordHash is set before the bind and port checks. m_settings and m_userHash are replaced
// only once those checks pass.
bool WebRequestsServer::start(const WebRequestsSettings &settings, QString *why)
{
    if (settings.user.isEmpty()) {
        *why = QStringLiteral("[webrequests] user= не задан: Web Requests не запущен");
        return false;
    }
    if (!settings.passwordSha256.trimmed().isEmpty()) {
        const std::optional<QByteArray> hash = api::ApiServer::sha256FromHex(settings.passwordSha256);
        if (!hash) {
            *why = QStringLiteral("[webrequests] password_sha256= — не 64 шестнадцатеричных знака: Web Requests не запущен");
            return false;
        }
        m_passwordHash = *hash;
    } else if (!settings.password.isEmpty()) {
        m_passwordHash = sha256(settings.password.toUtf8());
    } else {
        *why = QStringLiteral("[webrequests] password_sha256= (или password=) не задан: Web Requests не запущен");
        return false;
    }
    QHostAddress address;
    if (!address.setAddress(settings.bind)) {
        *why = QStringLiteral("[webrequests] bind=%1 — не IP-адрес: Web Requests не запущен").arg(settings.bind);
        return false;
    }
    if (settings.port < 0 || settings.port > 65535) {
        *why = QStringLiteral("[webrequests] port=%1 вне 0..65535: Web Requests не запущен").arg(settings.port);
        return false;
    }
    m_settings = settings;
    m_userHash = sha256(settings.user.toUtf8());
    http::FrontSettings front;
    // Connection limits below 1 are raised to 1.
    front.maxConnections = qMax(1, settings.maxConnections);
    front.maxPerPeer = qMax(1, settings.maxPerClient);
    front.maxBodyBytes = kMaxBody;
    m_front = std::make_unique<http::Front>(*this, front, this);
    QString frontWhy;
    // A returned port of 0 means listening failed, and the front is dropped so no half-started
    // listener stays.
    m_port = m_front->listen(address, quint16(settings.port), &frontWhy);
    if (m_port == 0) {
        m_front.reset();
        *why = QStringLiteral("Web Requests не запущен: порт %1 на %2 занят или недоступен (%3)")
                   .arg(settings.port)
                   .arg(settings.bind, frontWhy);
        return false;
    }
    m_ctx.protocols.writelogAlways(QStringLiteral("Web Requests слушает %1:%2").arg(settings.bind).arg(m_port));
    // Requests and results left by an earlier run go on.
    m_runner->wake();
    m_callbacks->post();
    return true;
}

void WebRequestsServer::stopAccepting()
{
    if (m_front)
        m_front->stopAccepting();
}

// The scheme matches in any case, the decode is strict (any base64 error gives nothing), and the
// split is at the first colon, so the password may hold colons: the base64 of a:b:c gives user a
// and password b:c. A value with no blank or no colon gives nothing.
std::optional<std::pair<QByteArray, QByteArray>> WebRequestsServer::basicCredentials(const QByteArray &authorization)
{
    const QByteArray value = authorization.trimmed();
    const qsizetype blank = value.indexOf(' ');
    if (blank < 0 || QByteArrayView(value).first(blank).compare("basic", Qt::CaseInsensitive) != 0)
        return std::nullopt;
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(value.mid(blank + 1).trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const qsizetype colon = decoded.decoded.indexOf(':');
    if (colon < 0)
        return std::nullopt;
    return std::pair{decoded.decoded.left(colon), decoded.decoded.mid(colon + 1)};
}

bool WebRequestsServer::authorized(const QByteArray &authorization) const
{
    const std::optional<std::pair<QByteArray, QByteArray>> given = basicCredentials(authorization);
    // Until start has set a password hash, every request is unauthorized.
    if (!given || m_passwordHash.isEmpty())
        return false;
    // Both compared whole, in constant time: neither tells where it differs, nor which was wrong.
    const bool user = api::ApiServer::tokenHashMatches(given->first, m_userHash);
    const bool password = api::ApiServer::tokenHashMatches(given->second, m_passwordHash);
    // A bitwise & is used so both comparisons always run, whichever one fails.
    return user & password;
}

// Refuses with 401 when the Authorization header fails; dispatch checks it again for the requests
// that reach it.
std::optional<http::Refusal> WebRequestsServer::admit(const http::Request &headers) const
{
    if (!authorized(headers.header("authorization")))
        return http::Refusal{401, QStringLiteral("unauthorized"), QStringLiteral("unauthorized")};
    return std::nullopt;
}

http::Response WebRequestsServer::refusalResponse(const http::Refusal &refusal) const
{
    // A 401 refusal carries 505 in its body, and every other status carries itself.
    return http::jsonResponse(refusal.status, errorResult(refusal.status == 401 ? kUnauthorizedCode : refusal.status, refusal.detail),
                              kChallenge);
}

void WebRequestsServer::handle(const http::Request &request, http::Responder responder)
{
    const WebReply answer = dispatch(request);
    responder.send(http::jsonResponse(answer.status, answer.body, kChallenge));
}

// The order is authorization, then the deviceID parameter (absent or default only), then the path.
// A path that fits with the wrong method gets 405 naming the allowed method. A request path takes
// 1 to 64 non-slash characters as the uuid; an operation path takes 1 to 40 letters as the name,
// as in /api/v2/operations/queryFnInfo.
WebReply WebRequestsServer::dispatch(const http::Request &request)
{
    WebReply answer;
    const QString path = request.path;
    static const QRegularExpression one(QStringLiteral("^/api/v2/requests/([^/]{1,64})$"));
    static const QRegularExpression op(QStringLiteral("^/api/v2/operations/([A-Za-z]{1,40})$"));
    try {
        const auto device = std::find_if(request.query.begin(), request.query.end(),
                                         [](const auto &q) { return q.first == QLatin1String("deviceID"); });
        const QRegularExpressionMatch m = one.match(path);
        const QRegularExpressionMatch o = op.match(path);
        if (!authorized(request.header("authorization")))
            answer = failure(401, QStringLiteral("unauthorized"), kUnauthorizedCode);
        else if (device != request.query.end() && device->second != QLatin1String("default"))
            answer = failure(404, QStringLiteral("Устройство %1 не найдено: здесь одна ККТ (default)").arg(outsideText(device->second, 64)));
        else if (path == QLatin1String("/api/v2/requests"))
            answer = request.method == "POST" ? addRequest(request) : failure(405, QStringLiteral("POST"));
        else if (m.hasMatch() && request.method == "GET")
            answer = getRequest(m.captured(1));
        else if (m.hasMatch() && request.method == "DELETE")
            answer = deleteRequest(m.captured(1));
        else if (m.hasMatch())
            answer = failure(405, QStringLiteral("GET или DELETE"));
        else if (path == QLatin1String("/api/v2/getRequestsQueueStatus"))
            answer = request.method == "GET" ? queueStatus() : failure(405, QStringLiteral("GET"));
        else if (path == QLatin1String("/api/v2/serverInfo"))
            answer = request.method == "GET" ? serverInfo() : failure(405, QStringLiteral("GET"));
        else if (o.hasMatch())
            answer = request.method == "POST" ? operation(o.captured(1)) : failure(405, QStringLiteral("POST"));
        else
            answer = failure(404, QStringLiteral("Нет такого пути: ") + outsideText(path, 200));
    } catch (const sales::JournalError &e) {
        // A journal failure in any route becomes 503 with the journal's message.
        answer = failure(503, e.message());
    }
    // The polls of a request's state are not written: a client asks every second or two.
    if (request.method == "GET" && answer.status < 400)
        return answer;
    // Method, path and error description go through outsideText with limits of 16, 200 and 300
    // before they are logged.
    QString line = QStringLiteral("Web Requests %1 %2: %3")
                       .arg(outsideText(QString::fromLatin1(request.method), 16), outsideText(path, 200))
                       .arg(answer.status);
    if (answer.status >= 400)
        line += QLatin1Char(' ') +
                outsideText(answer.body.value(QStringLiteral("error")).toObject().value(QStringLiteral("description")).toString(), 300);
    m_ctx.protocols.writelogAlways(line);
    return answer;
}

} // namespace zarvel::webrequests
