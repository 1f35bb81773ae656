// The paths of the Web Requests protocol: a request taken, read, taken off; the queue's, the
// server's and the register's state.
#include "webrequests/webrequestsserver.h"

#include "api/acceptrefusal.h"
#include "api/receiptintake.h"
#include "api/receiptrequest.h"
#include "core/clock.h"
#include "core/protocols.h"
#include "fiscal/driverconstants.h"
#include "sales/salesjournal.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSysInfo>
#include <QUrl>

namespace zarvel::webrequests {

namespace {

// Builds an error reply whose body code repeats the HTTP status, so failure(404, text) gives
// status 404 and {"error":{"code":404,"description":text}}.
WebReply failure(int status, const QString &description)
{
    return WebReply{status, errorResult(status, description)};
}

// Writes the time as ISO 8601 with its UTC offset. Giving the copy its own offset turns a local
// time into a fixed-offset one, so a three-hour offset ends the text in +03:00 instead of leaving
// the zone out.
QString dateTimeText(const QDateTime &t)
{
    QDateTime withOffset = t;
    withOffset.setOffsetFromUtc(t.offsetFromUtc());
    return withOffset.toString(Qt::ISODate);
}

// Maps the driver's shift state to the protocol's words; any value other than the three known
// states reads as unknown.
QString shiftText(int state)
{
    switch (state) {
    case fiscal::LIBFPTR_SS_CLOSED:
        return QStringLiteral("closed");
    case fiscal::LIBFPTR_SS_OPENED:
        return QStringLiteral("opened");
    case fiscal::LIBFPTR_SS_EXPIRED:
        return QStringLiteral("expired");
    default:
        return QStringLiteral("unknown");
    }
}

} // namespace

bool WebRequestsServer::callbackAllowed(const QString &url) const
{
    const QString host = QUrl(url).host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback())
        return true;
    for (const QString &allowed : m_settings.callbackHosts) {
        if (allowed == QLatin1String("*") || allowed.compare(host, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Checks one task before it is queued, so a refusal comes back at once, prefixed with the task's
// place: index 2 gives request[2]. An empty result means the task passes.
QString WebRequestsServer::taskRefusal(const Task &task, qsizetype index)
{
    const QString at = QStringLiteral("request[%1]").arg(index);
    // An unset testMode function counts as off.
    const bool testMode = m_ctx.testMode && m_ctx.testMode();
    if (task.does == Task::Does::Cash) {
        // In test mode the cash sum is not checked.
        if (testMode)
            return QString();
        // The refusal's detail field becomes the text, for example request[0].cashSum: followed by
        // that detail.
        const std::optional<api::ApiReply> r = api::cashRefusal(task.cashSum);
        return r ? at + QStringLiteral(".cashSum: ") + r->body.value(QStringLiteral("detail")).toString() : QString();
    }
    // Report tasks carry nothing checked here and always pass.
    if (task.does == Task::Does::Report)
        return QString();
    // Correction tasks are parsed and built as corrections, and every other remaining kind is
    // parsed and built as a receipt.
    const api::RequestKind kind = task.does == Task::Does::Correction ? api::RequestKind::Correction : api::RequestKind::Receipt;
    try {
        // The shared intake parses and builds the task's receipt. A built ApiReply is a refusal
        // and its detail is returned; a thrown RequestError gives its message instead.
        const api::ReceiptRequest parsed = api::parseReceiptRequest(task.receiptBody, m_intake->prepare(), kind);
        std::variant<api::ReceiptIntake::Built, api::ApiReply> built = m_intake->build(parsed, kind, testMode);
        if (const api::ApiReply *r = std::get_if<api::ApiReply>(&built))
            return at + QStringLiteral(": ") + r->body.value(QStringLiteral("detail")).toString();
    } catch (const api::RequestError &e) {
        return at + QStringLiteral(": ") + e.message();
    }
    return QString();
}

// Runs its checks in a fixed order: parse (420 on a TaskError), callback host (420), duplicate
// uuid (409), then each task (420, the first refused task wins). Only after all of them is the
// request stored, so a refused request writes nothing to the journal.
WebReply WebRequestsServer::addRequest(const http::Request &request)
{
    WebRequest parsed;
    try {
        parsed = parseWebRequest(request.body);
    } catch (const TaskError &e) {
        return failure(420, e.text());
    }
    // An empty resultUrl means no callback, and the host check is skipped.
    if (!parsed.resultUrl.isEmpty() && !callbackAllowed(parsed.resultUrl))
        return failure(420, QStringLiteral("callbacks.resultUrl: результат отправляется только на этот компьютер "
                                           "(127.0.0.1, localhost), другие адреса разрешает [webrequests] callback_hosts="));
    sales::SalesJournal &j = m_ctx.journal();
    // A uuid already in the journal counts as a duplicate in any state, a canceled one included.
    if (j.webRequest(parsed.uuid))
        return failure(409, QStringLiteral("Задание с uuid %1 уже есть").arg(parsed.uuid));
    // What the register would refuse is refused now, so that 201 means "will be done unless the
    // register fails".
    for (qsizetype i = 0; i < parsed.tasks.size(); ++i) {
        if (const QString why = taskRefusal(parsed.tasks.at(i), i); !why.isEmpty())
            return failure(420, why);
    }
    // The body is stored re-serialized in compact form, not as the client's bytes.
    const QByteArray body = QJsonDocument::fromJson(request.body).toJson(QJsonDocument::Compact);
    j.addWebRequest(parsed.uuid, body, parsed.resultUrl);
    // The runner is woken only after the entry is written.
    m_runner->wake();
    const TaskRunner::Block block = m_runner->block();
    // number is the journal's unfinished count read after the add. isBlocked and blockedUUID come
    // from the runner's current block.
    return WebReply{201, QJsonObject{{QStringLiteral("number"), j.webRequestCounts().unfinished},
                                     {QStringLiteral("uuid"), parsed.uuid},
                                     {QStringLiteral("isBlocked"), block.blocked},
                                     {QStringLiteral("blockedUUID"), block.uuid}}};
}

// Answers with the results the runner builds from the journal entry; an unknown uuid gets 404.
WebReply WebRequestsServer::getRequest(const QString &uuid)
{
    const std::optional<sales::WebRequestEntry> entry = m_ctx.journal().webRequest(uuid);
    if (!entry)
        return failure(404, QStringLiteral("Задание с uuid %1 не найдено").arg(validUuid(uuid) ? uuid : QStringLiteral("…")));
    return WebReply{200, QJsonObject{{QStringLiteral("results"), m_runner->results(*entry)}}};
}

// Takes a request off only while it is still waiting. A request already canceled answers 200
// again, so a repeated DELETE gets the same answer; any other state gets 409.
WebReply WebRequestsServer::deleteRequest(const QString &uuid)
{
    sales::SalesJournal &j = m_ctx.journal();
    const std::optional<sales::WebRequestEntry> entry = j.webRequest(uuid);
    if (!entry)
        return failure(404, QStringLiteral("Задание с uuid %1 не найдено").arg(validUuid(uuid) ? uuid : QStringLiteral("…")));
    if (entry->state == sales::WebRequestState::Canceled)
        return WebReply{200, QJsonObject()};
    if (entry->state != sales::WebRequestState::Waiting)
        return failure(409, QStringLiteral("Задание %1 уже выполняется или выполнено: его нельзя удалить").arg(uuid));
    // The entry is marked, not removed, so GET still finds it and a later POST with the same uuid
    // gets 409.
    j.markWebRequestCanceled(entry->id);
    m_ctx.protocols.writelogAlways(QStringLiteral("Web Requests: задание %1 удалено из очереди").arg(uuid));
    return WebReply{200, QJsonObject()};
}

// blockReason goes out as null when it is empty, while blockedUUID and blockDescription go out as
// they are.
WebReply WebRequestsServer::queueStatus()
{
    const sales::WebRequestCounts counts = m_ctx.journal().webRequestCounts();
    const TaskRunner::Block block = m_runner->block();
    return WebReply{200, QJsonObject{{QStringLiteral("number"), counts.unfinished},
                                     {QStringLiteral("ready"), counts.finished},
                                     {QStringLiteral("canceled"), counts.canceled},
                                     {QStringLiteral("isBlocked"), block.blocked},
                                     {QStringLiteral("blockReason"), block.reason.isEmpty() ? QJsonValue() : QJsonValue(block.reason)},
                                     {QStringLiteral("blockedUUID"), block.uuid},
                                     {QStringLiteral("blockDescription"), block.description}}};
}

// The os value is fixed at compile time, and any platform other than Windows and macOS reports
// linux. driverVersion is always null.
WebReply WebRequestsServer::serverInfo()
{
#if defined(Q_OS_WIN)
    const QString os = QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
    const QString os = QStringLiteral("macos");
#else
    const QString os = QStringLiteral("linux");
#endif
    return WebReply{200, QJsonObject{{QStringLiteral("serverVersion"), m_ctx.serverVersion},
                                     {QStringLiteral("driverVersion"), QJsonValue()},
                                     {QStringLiteral("os"), os},
                                     {QStringLiteral("currentDateTime"), dateTimeText(m_ctx.clock.now())}}};
}

// The register's status operations, answered from what the register says now (or said last while
// the queue is printing). The answers' wrapper names are those public clients read.
WebReply WebRequestsServer::operation(const QString &name)
{
    // With no register info from the runner, every operation answers 408. When the register is not
    // connected, every operation except queryDeviceStatus answers 503 with the runner's error.
    const std::optional<sales::RegisterInfo> info = m_runner->registerInfo(0);
    if (!info)
        return failure(408, QStringLiteral("ККТ занята печатью: повторите запрос позже"));
    if (!info->connected && name != QLatin1String("queryDeviceStatus"))
        return failure(503, QStringLiteral("Нет связи с ККТ: ") + info->error);
    const QDateTime now = m_ctx.clock.now();
    // Device status is answered even without a connection, and then blocked is true. fiscal,
    // fnFiscal and fnPresent all follow from a non-empty fnSerial, and cashDrawerOpened is always
    // false.
    if (name == QLatin1String("queryDeviceStatus")) {
        return WebReply{200, QJsonObject{{QStringLiteral("deviceStatus"),
                                          QJsonObject{{QStringLiteral("currentDateTime"), dateTimeText(now)},
                                                      {QStringLiteral("shift"), shiftText(info->shiftState)},
                                                      {QStringLiteral("blocked"), !info->connected},
                                                      {QStringLiteral("coverOpened"), info->coverOpened},
                                                      {QStringLiteral("paperPresent"), !info->paperOut},
                                                      {QStringLiteral("fiscal"), !info->fnSerial.isEmpty()},
                                                      {QStringLiteral("fnFiscal"), !info->fnSerial.isEmpty()},
                                                      {QStringLiteral("fnPresent"), !info->fnSerial.isEmpty()},
                                                      {QStringLiteral("cashDrawerOpened"), false}}}}};
    }
    if (name == QLatin1String("queryShiftStatus")) {
        // A negative shiftNumber is sent as null.
        return WebReply{200, QJsonObject{{QStringLiteral("shiftStatus"),
                                          QJsonObject{{QStringLiteral("state"), shiftText(info->shiftState)},
                                                      {QStringLiteral("number"), info->shiftNumber >= 0 ? QJsonValue(info->shiftNumber) : QJsonValue()},
                                                      // When the shift passes 24 hours is not read by this program.
                                                      {QStringLiteral("expiredAt"), QJsonValue()}}}}};
    }
    if (name == QLatin1String("queryOfdExchangeStatus")) {
        // A negative unsent count and an invalid oldestUnsent are sent as null, and
        // notSentFirstDocNumber is always null.
        return WebReply{200, QJsonObject{{QStringLiteral("status"),
                                          QJsonObject{{QStringLiteral("notSentCount"), info->unsent >= 0 ? QJsonValue(info->unsent) : QJsonValue()},
                                                      {QStringLiteral("notSentFirstDocDateTime"),
                                                       info->oldestUnsent.isValid() ? QJsonValue(dateTimeText(info->oldestUnsent)) : QJsonValue()},
                                                      {QStringLiteral("notSentFirstDocNumber"), QJsonValue()}}}}};
    }
    if (name == QLatin1String("queryFnInfo")) {
        // livePhase is fiscalMode whenever fnSerial is non-empty and unknown otherwise.
        // fnValidUntil is written as plain ISO text, not through dateTimeText, and warnings is
        // always null.
        return WebReply{200, QJsonObject{{QStringLiteral("fnInfo"),
                                          QJsonObject{{QStringLiteral("serial"), info->fnSerial},
                                                      {QStringLiteral("livePhase"), info->fnSerial.isEmpty() ? QStringLiteral("unknown") : QStringLiteral("fiscalMode")},
                                                      {QStringLiteral("validity"),
                                                       info->fnValidUntil.isValid() ? QJsonValue(info->fnValidUntil.toString(Qt::ISODate)) : QJsonValue()},
                                                      {QStringLiteral("warnings"), QJsonValue()}}}}};
    }
    // A name that fits the path pattern but matches none of the four operations gets 404 naming
    // it.
    return failure(404, QStringLiteral("Операция %1 не поддерживается").arg(name));
}

} // namespace zarvel::webrequests
