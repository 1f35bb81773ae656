#include "api/apiserver.h"

#include "api/acceptrefusal.h"
#include "api/receiptrequest.h"
#include "core/clock.h"
#include "core/headlessdialogs.h"
#include "core/protocols.h"
#include "exchange/exchangefile.h"
#include "receipt/receiptform.h"
#include "sales/receiptsnapshot.h"
#include "sales/salejson.h"
#include "printing/printsnothing.h"

#include <QCryptographicHash>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <algorithm>

namespace zarvel::api {

using sales::Sale;
using sales::SaleState;

namespace {

const QString kSource = QStringLiteral("api");
constexpr int kWaitTickMs = 200;
constexpr int kMaxWaitS = 600;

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

} // namespace

// A key is written to the protocol and kept in the journal as it is.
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

bool ApiServer::start(const ApiSettings &settings, QString *why)
{
    QByteArray hash;
    if (!settings.token.trimmed().isEmpty()) {
        hash = QCryptographicHash::hash(settings.token.trimmed().toUtf8(), QCryptographicHash::Sha256);
    } else if (!settings.tokenSha256.trimmed().isEmpty()) {
        const QByteArray hex = settings.tokenSha256.trimmed().toLatin1();
        const auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
        if (hex.size() != 64 || !std::all_of(hex.begin(), hex.end(), isHex)) {
            *why = QStringLiteral("[api] token_sha256= — не 64 шестнадцатеричных знака: API не запущен");
            return false;
        }
        hash = QByteArray::fromHex(hex);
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
    m_port = listen(address, quint16(settings.port));
    if (m_port == 0) {
        *why = QStringLiteral("API не запущен: порт %1 на %2 занят или недоступен").arg(settings.port).arg(settings.bind);
        return false;
    }
    m_ctx.protocols.writelogAlways(QStringLiteral("API слушает %1:%2").arg(settings.bind).arg(m_port));
    return true;
}

void ApiServer::logRequest(const ApiRequest &request, const ApiReply &reply)
{
    QString line = QStringLiteral("API %1 %2").arg(QString::fromLatin1(request.method), request.path);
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
        if (m_tokenHash.isEmpty() ||
            !tokenHashMatches(request.authorization.startsWith("Bearer ") ? request.authorization.mid(7).trimmed()
                                                                           : QByteArray(),
                              m_tokenHash)) {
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
    if (!reply.report && reply.waitSale == 0)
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
    receipt::ReceiptForm &form = *m_form;
    if (m_ctx.configureForm)
        m_ctx.configureForm(form);
    ReceiptRequest parsed;
    try {
        // Amounts are written with the system's decimal separator, as the totals read them.
        parsed = parseReceiptRequest(request.body, form.systemSeparator(), kind);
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

    form.vrtgrd1().setRowCount(1);
    form.btn_clear_checkClick();
    form.setE_numberoper(QString());
    auto &dialogs = static_cast<HeadlessDialogs &>(*m_dialogs);
    dialogs.messages.clear();
    try {
        exchange::applyExchangeLines(form, parsed.lines);
        form.Itogo(receipt::ReceiptForm::RowMessages::Once);
    } catch (const ConvertError &e) {
        return error(400, QStringLiteral("refused"), e.message());
    }
    const printing::PrintsNothing nothing = printing::printsNothing(m_ctx.testMode && m_ctx.testMode(), form);
    if (!nothing) {
        if (std::optional<ApiReply> unprintable = receiptRefusal(form))
            return *unprintable;
    }

    Sale s;
    s.kind = kind == RequestKind::Correction ? sales::SaleKind::Correction : sales::SaleKind::Receipt;
    s.source = kSource;
    s.key = key;
    s.contentHash = parsed.hash;
    s.receiptType = form.cb_type_check().text();
    s.total = sales::withSeparator(form.e_itogo(), QLatin1Char('.'));
    s.positions = form.vrtgrd1().namedRowCount();
    s.receipt = sales::captureReceipt(form, false, parsed.email);
    ApiReply r = queued(s, bool(nothing), nothing ? nothing.reason() : QString());
    if (!dialogs.messages.isEmpty())
        r.body[QStringLiteral("messages")] = QJsonArray::fromStringList(dialogs.messages);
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

// ---- HTTP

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
        const QString key = QString::fromLatin1(r.idempotencyKey);
        const sales::ReportKind kind = *reply.report;
        m_ctx.queue.requestReport(
            kind,
            [this, shared, alive, copy, key, kind](const sales::ReportOutcome &o) {
                const ApiReply done = reportReply(kind, key, o);
                logRequest(copy, done);
                if (alive && alive->isOpen())
                    answer(*shared, done);
            },
            reply.reportEntry);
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
