// POST /v1/reports/x and /v1/reports/z: an X or Z report printed by the queue between sales. With
// an Idempotency-Key the report is journaled first, so that the same key never prints it twice
// (after a restart too) and a repeated request gets the first one's outcome.

#include "api/apiserver.h"

namespace zarvel::api {

namespace {

ApiReply replyWith(int status, const QJsonObject &body)
{
    ApiReply r;
    r.status = status;
    r.body = body;
    return r;
}

} // namespace

ApiReply reportReply(sales::ReportKind kind, const QString &key, const sales::ReportOutcome &outcome)
{
    ApiReply r;
    r.status = outcome.ok ? 200 : outcome.passing ? 503 : 409;
    r.body = QJsonObject{{QStringLiteral("report"), sales::reportKindText(kind)},
                         {QStringLiteral("ok"), outcome.ok},
                         {QStringLiteral("document_number"), outcome.documentNumber},
                         {QStringLiteral("fiscal_sign"), outcome.fiscalSign},
                         {QStringLiteral("reason"), outcome.reason}};
    if (!key.isEmpty())
        r.body[QStringLiteral("key")] = key;
    if (!outcome.ok)
        r.body[QStringLiteral("error")] = outcome.passing ? QStringLiteral("register_unavailable")
                                                          : QStringLiteral("report_refused");
    return r;
}

ApiReply ApiServer::acceptReport(const ApiRequest &request, sales::ReportKind kind)
{
    sales::SalesJournal &j = m_ctx.journal(); // a journal that cannot be used: 503, nothing printed
    ApiReply asked;
    asked.report = kind;
    if (!request.hasIdempotencyKey)
        return asked; // printed each time it is asked for, as before keys
    if (!validKey(request.idempotencyKey))
        return replyWith(400, errorBody(QStringLiteral("bad_idempotency_key"),
                                        QStringLiteral("Idempotency-Key: 1 to 128 printable ASCII characters without blanks")));
    const QString key = QString::fromLatin1(request.idempotencyKey);
    if (const std::optional<sales::ReportEntry> old = j.reportByKey(key)) {
        if (old->kind != kind)
            return replyWith(409, errorBody(QStringLiteral("idempotency_conflict"),
                                            QStringLiteral("the key %1 was used for the %2 report")
                                                .arg(key, sales::reportKindText(old->kind).toUpper())));
        if (old->state == sales::ReportState::Done || old->state == sales::ReportState::Failed) {
            sales::ReportOutcome o;
            o.reached = true;
            o.ok = old->state == sales::ReportState::Done;
            o.documentNumber = old->documentNumber;
            o.fiscalSign = old->fiscalSign;
            o.reason = old->reason;
            ApiReply r = reportReply(kind, key, o);
            r.body[QStringLiteral("replayed")] = true;
            return r;
        }
        asked.reportEntry = old->id; // not printed yet, or its outcome was lost: the queue settles it
        return asked;
    }
    asked.reportEntry = j.addReport(key, kind);
    return asked;
}

} // namespace zarvel::api
