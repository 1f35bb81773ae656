#include "api/apiserver.h"

#include "api/apireplies.h"
#include "api/receiptintake.h"
#include "api/receiptrequest.h"
#include "core/clock.h"
#include "core/outsidetext.h"
#include "core/protocols.h"
#include "sales/salejson.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimer>
#include <QUrlQuery>
#include <algorithm>

namespace zarvel::api {

using sales::Sale;
using sales::SaleState;

namespace {

const QString kSource = QStringLiteral("api");
constexpr int kMaxWaitS = 600;

} // namespace

// Printable ASCII without blanks, at most 128 characters: what a key may be (it is written to the
// protocol and kept in the journal as it is).
bool validKey(const QByteArray &key)
{
    if (key.isEmpty() || key.size() > 128)
        return false;
    for (const char c : key) {
        if (c < 0x21 || c > 0x7e)
            return false;
    }
    return true;
}

namespace {

QString shiftStateText(int state)
{
    switch (state) {
    case fiscal::LIBFPTR_SS_CLOSED:
        return QStringLiteral("closed");
    case fiscal::LIBFPTR_SS_OPENED:
        return QStringLiteral("opened");
    case fiscal::LIBFPTR_SS_EXPIRED:
        return QStringLiteral("expired");
    default:
        return QString();
    }
}

} // namespace

QJsonObject errorBody(const QString &error, const QString &detail)
{
    return QJsonObject{{QStringLiteral("error"), error}, {QStringLiteral("detail"), detail}};
}

bool isFinal(SaleState s)
{
    return s == SaleState::Done || s == SaleState::Failed || s == SaleState::Test;
}

ApiReply error(int status, const QString &code, const QString &detail)
{
    ApiReply r;
    r.status = status;
    r.body = errorBody(code, detail);
    return r;
}

std::optional<QByteArray> ApiServer::bearerToken(const QByteArray &authorization)
{
    const QByteArray value = authorization.trimmed();
    const qsizetype blank = value.indexOf(' ');
    if (blank < 0 || QByteArrayView(value).first(blank).compare("bearer", Qt::CaseInsensitive) != 0)
        return std::nullopt;
    return value.mid(blank + 1).trimmed();
}

bool ApiServer::authorized(const QByteArray &authorization) const
{
    const std::optional<QByteArray> token = bearerToken(authorization);
    return !m_tokenHash.isEmpty() && token && tokenHashMatches(*token, m_tokenHash);
}

bool ApiServer::tokenMatches(const QByteArray &given, const QByteArray &token)
{
    if (token.isEmpty())
        return false;
    return tokenHashMatches(given, QCryptographicHash::hash(token, QCryptographicHash::Sha256));
}

bool ApiServer::tokenHashMatches(const QByteArray &given, const QByteArray &tokenHash)
{
    // The given token hashed first: the comparison runs over 32 bytes whatever the lengths.
    const QByteArray a = QCryptographicHash::hash(given, QCryptographicHash::Sha256);
    if (tokenHash.size() != a.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a.at(i) ^ tokenHash.at(i));
    return diff == 0;
}

std::optional<QByteArray> ApiServer::sha256FromHex(const QString &text)
{
    const QByteArray hex = text.trimmed().toLatin1();
    const auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
    if (hex.size() != 64 || !std::all_of(hex.begin(), hex.end(), isHex))
        return std::nullopt;
    return QByteArray::fromHex(hex);
}

bool ApiServer::start(const ApiSettings &settings, QString *why)
{
    QByteArray hash;
    if (!settings.token.trimmed().isEmpty()) {
        hash = QCryptographicHash::hash(settings.token.trimmed().toUtf8(), QCryptographicHash::Sha256);
    } else if (!settings.tokenSha256.trimmed().isEmpty()) {
        const std::optional<QByteArray> given = sha256FromHex(settings.tokenSha256);
        if (!given) {
            *why = QStringLiteral("[api] token_sha256= — не 64 шестнадцатеричных знака: API не запущен");
            return false;
        }
        hash = *given;
    } else {
        *why = QStringLiteral("[api] token= не задан: API не запущен");
        return false;
    }
    QHostAddress address;
    if (!address.setAddress(settings.bind)) {
        *why = QStringLiteral("[api] bind=%1 — не IP-адрес: API не запущен").arg(settings.bind);
        return false;
    }
    if (settings.port < 0 || settings.port > 65535) {
        *why = QStringLiteral("[api] port=%1 вне 0..65535: API не запущен").arg(settings.port);
        return false;
    }
    m_tokenHash = hash;
    http::FrontSettings front;
    front.maxConnections = qMax(1, settings.maxConnections);
    front.maxPerPeer = qMax(1, settings.maxPerClient);
    front.maxBodyBytes = kMaxBody;
    front.extraHosts = settings.hosts;
    front.singleHeaders.append("idempotency-key");
    m_front = std::make_unique<http::Front>(*this, front, this);
    QString frontWhy;
    m_port = m_front->listen(address, quint16(settings.port), &frontWhy);
    if (m_port == 0) {
        m_front.reset();
        *why = QStringLiteral("API не запущен: порт %1 на %2 занят или недоступен (%3)").arg(settings.port).arg(settings.bind, frontWhy);
        return false;
    }
    m_refusedTimer.setEnabled(true);
    m_ctx.protocols.writelogAlways(QStringLiteral("API слушает %1:%2").arg(settings.bind).arg(m_port));
    return true;
}

void ApiServer::logRequest(const ApiRequest &request, const ApiReply &reply)
{
    countRequest(reply.status);
    // The method and the path are the client's: escaped and cut, they never make a line of their own.
    QString line = QStringLiteral("API %1 %2").arg(outsideText(QString::fromLatin1(request.method), 16),
                                                  outsideText(request.path, 200));
    if (request.hasIdempotencyKey && validKey(request.idempotencyKey))
        line += QStringLiteral(" ключ ") + QString::fromLatin1(request.idempotencyKey);
    line += QStringLiteral(": ") + QString::number(reply.status);
    if (const QJsonValue id = reply.body.value(QStringLiteral("id")); id.isDouble())
        line += QStringLiteral(" продажа ") + QString::number(qint64(id.toDouble()));
    if (const QJsonValue e = reply.body.value(QStringLiteral("error")); e.isString())
        line += QLatin1Char(' ') + e.toString();
    m_ctx.protocols.writelogAlways(line);
}

ApiReply ApiServer::dispatch(const ApiRequest &request)
{
    ApiReply reply;
    try {
        if (!authorized(request.authorization)) {
            reply = error(401, QStringLiteral("unauthorized"), QStringLiteral("a valid \"Authorization: Bearer <token>\" is required"));
        } else if (request.contentLength > kMaxBody || request.body.size() > kMaxBody) {
            reply = error(413, QStringLiteral("too_large"), QStringLiteral("the body is larger than 1 MB"));
        } else {
            static const QRegularExpression receiptPath(QStringLiteral("^/v1/receipts/([0-9]{1,18})$"));
            const QRegularExpressionMatch m = receiptPath.match(request.path);
            const bool get = request.method == "GET";
            const bool post = request.method == "POST";
            if (request.path == QLatin1String("/v1/receipts")) {
                reply = post  ? acceptReceipt(request)
                        : get ? listReceipts(request)
                              : error(405, QStringLiteral("method_not_allowed"), QStringLiteral("GET or POST"));
            } else if (request.path == QLatin1String("/v1/corrections")) {
                reply = post ? acceptReceipt(request, RequestKind::Correction)
                             : error(405, QStringLiteral("method_not_allowed"), QStringLiteral("POST"));
            } else if (request.path == QLatin1String("/v1/cash")) {
                reply = post ? acceptCash(request) : error(405, QStringLiteral("method_not_allowed"), QStringLiteral("POST"));
            } else if (m.hasMatch()) {
                reply = get ? getReceipt(m.captured(1).toLongLong(), request)
                            : error(405, QStringLiteral("method_not_allowed"), QStringLiteral("GET"));
            } else if (request.path == QLatin1String("/v1/health") || request.path == QLatin1String("/metrics")) {
                reply = healthReply(request);
            } else if (request.path == QLatin1String("/v1/register")) {
                reply = get ? registerState() : error(405, QStringLiteral("method_not_allowed"), QStringLiteral("GET"));
            } else if (request.path == QLatin1String("/v1/reports/x") || request.path == QLatin1String("/v1/reports/z")) {
                if (!post) {
                    reply = error(405, QStringLiteral("method_not_allowed"), QStringLiteral("POST"));
                } else {
                    reply = acceptReport(request, request.path.endsWith(QLatin1Char('z')) ? sales::ReportKind::Z
                                                                                          : sales::ReportKind::X);
                }
            } else {
                reply = error(404, QStringLiteral("not_found"), QStringLiteral("no such resource: ") + request.path);
            }
        }
    } catch (const sales::JournalError &e) {
        reply = error(503, QStringLiteral("journal_unavailable"), e.message());
    }
    // A monitor asks for the health and the metrics every few seconds: counted, not written to
    // the protocol (a refusal is written).
    const bool monitoring = request.path == QLatin1String("/metrics") || request.path == QLatin1String("/v1/health");
    if (monitoring && reply.status < 300)
        countRequest(reply.status);
    else if (!reply.report && reply.waitSale == 0)
        logRequest(request, reply);
    return reply;
}

std::optional<ApiReply> ApiServer::keyRefusal(const ApiRequest &request)
{
    if (!request.hasIdempotencyKey)
        return error(400, QStringLiteral("missing_idempotency_key"), QStringLiteral("the header Idempotency-Key is required"));
    if (!validKey(request.idempotencyKey))
        return error(400, QStringLiteral("bad_idempotency_key"),
                     QStringLiteral("Idempotency-Key: 1 to 128 printable ASCII characters without blanks"));
    return std::nullopt;
}

ApiReply ApiServer::acceptReceipt(const ApiRequest &request, RequestKind kind)
{
    if (std::optional<ApiReply> refused = keyRefusal(request))
        return *refused;
    const QString key = QString::fromLatin1(request.idempotencyKey);
    ReceiptRequest parsed;
    try {
        // Amounts are written with the system's decimal separator, as the totals read them.
        parsed = parseReceiptRequest(request.body, m_intake->prepare(), kind);
    } catch (const RequestError &e) {
        ApiReply r = error(400, e.error(), e.message());
        if (!e.field().isEmpty())
            r.body[QStringLiteral("field")] = e.field();
        return r;
    }
    sales::SalesJournal &j = m_ctx.journal();
    if (const std::optional<Sale> old = j.findKey(kSource, key)) {
        if (old->contentHash != parsed.hash)
            return error(409, QStringLiteral("idempotency_conflict"),
                         QStringLiteral("the key %1 was used for another receipt (sale %2)").arg(key).arg(old->id));
        ApiReply r;
        r.status = 200;
        r.body = sales::saleJson(*old);
        r.body[QStringLiteral("replayed")] = true;
        return r;
    }
    std::variant<ReceiptIntake::Built, ApiReply> built = m_intake->build(parsed, kind, m_ctx.testMode && m_ctx.testMode());
    if (ApiReply *refused = std::get_if<ApiReply>(&built))
        return *refused;
    ReceiptIntake::Built &b = std::get<ReceiptIntake::Built>(built);
    b.sale.source = kSource;
    b.sale.key = key;
    ApiReply r = queued(b.sale, b.passes, b.passReason);
    if (!b.messages.isEmpty())
        r.body[QStringLiteral("messages")] = QJsonArray::fromStringList(b.messages);
    return r;
}

ApiReply ApiServer::queued(Sale s, bool passes, const QString &passReason)
{
    sales::SalesJournal &j = m_ctx.journal();
    qint64 id = 0;
    if (passes) {
        // Passed without the register, as a load of the same receipt would be.
        s.state = SaleState::Test;
        s.reason = passReason;
        id = j.add(s);
    } else {
        id = m_ctx.queue.enqueue(s);
        if (m_ctx.requestPrint && !m_printRequested) {
            // One pass for every sale accepted meanwhile, after the answers went out.
            m_printRequested = true;
            QTimer::singleShot(0, this, [this] {
                m_printRequested = false;
                m_ctx.requestPrint();
            });
        }
    }
    ApiReply r;
    r.status = 202;
    const std::optional<Sale> stored = j.sale(id);
    r.body = sales::saleJson(stored ? *stored : s);
    return r;
}

ApiReply ApiServer::getReceipt(qint64 id, const ApiRequest &request)
{
    const std::optional<Sale> s = m_ctx.journal().sale(id);
    if (!s || s->source != kSource)
        return error(404, QStringLiteral("not_found"), QStringLiteral("no receipt %1").arg(id));
    ApiReply r;
    r.body = sales::saleJson(*s);
    for (const auto &[name, value] : request.query) {
        if (name != QLatin1String("wait"))
            return error(400, QStringLiteral("bad_field"), QStringLiteral("unknown parameter ") + name);
        bool ok = false;
        const int seconds = value.toInt(&ok);
        if (!ok || seconds < 0 || seconds > kMaxWaitS)
            return error(400, QStringLiteral("bad_field"), QStringLiteral("wait: whole seconds from 0 to %1").arg(kMaxWaitS));
        if (seconds > 0 && !isFinal(s->state)) {
            r.waitSale = id;
            r.waitUntilMs = m_ctx.clock.monotonicMs() + qint64(seconds) * 1000;
        }
    }
    return r;
}

ApiReply ApiServer::listReceipts(const ApiRequest &request)
{
    QDate day = m_ctx.clock.now().date();
    std::optional<SaleState> state;
    for (const auto &[name, value] : request.query) {
        if (name == QLatin1String("day")) {
            day = QDate::fromString(value, QStringLiteral("yyyy-MM-dd"));
            if (!day.isValid())
                return error(400, QStringLiteral("bad_field"), QStringLiteral("day: YYYY-MM-DD"));
        } else if (name == QLatin1String("state")) {
            state = sales::saleStateFromText(value);
            if (!state)
                return error(400, QStringLiteral("bad_field"), QStringLiteral("state: loaded, printing, unknown, done, failed, test"));
        } else {
            return error(400, QStringLiteral("bad_field"), QStringLiteral("unknown parameter ") + name);
        }
    }
    QJsonArray list;
    for (const Sale &s : m_ctx.journal().day(day)) {
        if (s.source == kSource && (!state || s.state == *state))
            list.append(sales::saleJson(s));
    }
    ApiReply r;
    r.body = QJsonObject{{QStringLiteral("day"), day.toString(Qt::ISODate)}, {QStringLiteral("receipts"), list}};
    return r;
}

ApiReply ApiServer::registerState()
{
    sales::SalesJournal &j = m_ctx.journal();
    const QList<Sale> pending = j.pending();
    ApiReply r;
    QJsonObject o{{QStringLiteral("waiting_sales"), int(pending.size())},
                  {QStringLiteral("queue"), m_ctx.queue.halted() ? m_ctx.queue.haltReason() : m_ctx.queue.waitText()},
                  {QStringLiteral("halted"), m_ctx.queue.halted()},
                  {QStringLiteral("shift_number"), QJsonValue()},
                  {QStringLiteral("unsent"), QJsonValue()}};
    const std::optional<sales::RegisterInfo> info = m_ctx.queue.readRegister();
    if (!info) {
        o[QStringLiteral("busy")] = true;
        o[QStringLiteral("connected")] = QJsonValue();
    } else {
        o[QStringLiteral("busy")] = false;
        o[QStringLiteral("connected")] = info->connected;
        if (!info->error.isEmpty())
            o[QStringLiteral("error")] = info->error;
        const QString shift = shiftStateText(info->shiftState);
        o[QStringLiteral("shift_state")] = shift.isEmpty() ? QJsonValue() : QJsonValue(shift);
        if (info->lastDocument >= 0)
            o[QStringLiteral("last_document")] = QJsonObject{{QStringLiteral("document_number"), info->lastDocument},
                                                             {QStringLiteral("fiscal_sign"), info->lastFiscalSign}};
        else
            o[QStringLiteral("last_document")] = QJsonValue();
        if (info->shiftNumber >= 0)
            o[QStringLiteral("shift_number")] = info->shiftNumber;
        if (info->unsent >= 0)
            o[QStringLiteral("unsent")] = info->unsent;
    }
    r.body = o;
    return r;
}

} // namespace zarvel::api
