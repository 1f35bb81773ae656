// The requests of the Web Requests protocol, in the journal beside the sales: a uuid is taken once,
// after a restart too, and a finished request's results are kept until they are purged.

#include "sales/journalconnection.h"

#include "core/clock.h"

#include <QSqlError>
#include <QSqlQuery>

namespace zarvel::sales {

using journaltext::enumFromText;
using journaltext::textValue;
using journaltext::timeFrom;
using journaltext::timeText;
using journaltext::where;

namespace {

const char *const kStateTexts[] = {"waiting", "running", "finished", "canceled"};
const char *const kCallbackTexts[] = {"", "pending", "sent", "failed"};
const char *const kColumns = "id, uuid, body, state, results, callback_url, callback_state, created, updated";
constexpr int kFirstVersion = 7;

} // namespace

QString webRequestStateText(WebRequestState state)
{
    return QString::fromLatin1(kStateTexts[int(state)]);
}

std::optional<WebRequestState> webRequestStateFromText(const QString &text)
{
    return enumFromText<WebRequestState>(kStateTexts, text);
}

QString webCallbackStateText(WebCallbackState state)
{
    return QString::fromLatin1(kCallbackTexts[int(state)]);
}

std::optional<WebCallbackState> webCallbackStateFromText(const QString &text)
{
    return enumFromText<WebCallbackState>(kCallbackTexts, text);
}

qint64 SalesJournal::addWebRequest(const QString &uuid, const QByteArray &body, const QString &callbackUrl)
{
    requireWritable();
    const QString now = timeText(m_clock.now());
    QSqlQuery q(m_db->db());
    q.prepare(QStringLiteral("INSERT INTO web_requests (uuid, body, state, callback_url, callback_state, created, updated) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?)"));
    q.addBindValue(textValue(uuid));
    q.addBindValue(body);
    q.addBindValue(webRequestStateText(WebRequestState::Waiting));
    q.addBindValue(textValue(callbackUrl));
    q.addBindValue(webCallbackStateText(WebCallbackState::None));
    q.addBindValue(now);
    q.addBindValue(now);
    if (!q.exec())
        throw JournalError(QStringLiteral("Не удалось записать задание %1 в журнал %2: %3")
                               .arg(uuid, where(m_path), q.lastError().text()));
    return q.lastInsertId().toLongLong();
}

QList<WebRequestEntry> SalesJournal::selectWebRequests(const QString &whereSql, const QList<QVariant> &values) const
{
    if (!m_db)
        throw JournalError(QStringLiteral("Журнал продаж %1 не открыт").arg(where(m_path)));
    if (m_version < kFirstVersion)
        return {}; // a journal older than the requests (opened for reading) has none
    QSqlQuery q(m_db->db());
    q.prepare(QStringLiteral("SELECT %1 FROM web_requests WHERE %2 ORDER BY id").arg(QLatin1String(kColumns), whereSql));
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec())
        throw JournalError(QStringLiteral("Не удалось прочитать журнал %1: %2").arg(where(m_path), q.lastError().text()));
    QList<WebRequestEntry> list;
    while (q.next()) {
        WebRequestEntry e;
        e.id = q.value(0).toLongLong();
        e.uuid = q.value(1).toString();
        e.body = q.value(2).toByteArray();
        const std::optional<WebRequestState> state = webRequestStateFromText(q.value(3).toString());
        const std::optional<WebCallbackState> callback = webCallbackStateFromText(q.value(6).toString());
        if (!state || !callback)
            throw JournalError(QStringLiteral("Журнал продаж %1 поврежден: задание %2 с неизвестным состоянием")
                                   .arg(where(m_path), e.uuid));
        e.state = *state;
        e.results = q.value(4).toByteArray();
        e.callbackUrl = q.value(5).toString();
        e.callbackState = *callback;
        e.created = timeFrom(q.value(7).toString());
        e.updated = timeFrom(q.value(8).toString());
        list.append(std::move(e));
    }
    return list;
}

std::optional<WebRequestEntry> SalesJournal::webRequest(const QString &uuid) const
{
    const QList<WebRequestEntry> found = selectWebRequests(QStringLiteral("uuid = ?"), {textValue(uuid)});
    return found.isEmpty() ? std::nullopt : std::optional<WebRequestEntry>(found.first());
}

QList<WebRequestEntry> SalesJournal::webRequestsUnfinished() const
{
    return selectWebRequests(QStringLiteral("state IN (?, ?)"), {webRequestStateText(WebRequestState::Waiting),
                                                                 webRequestStateText(WebRequestState::Running)});
}

QList<WebRequestEntry> SalesJournal::webRequestsToCall() const
{
    return selectWebRequests(QStringLiteral("callback_state = ?"), {webCallbackStateText(WebCallbackState::Pending)});
}

WebRequestCounts SalesJournal::webRequestCounts() const
{
    if (!m_db)
        throw JournalError(QStringLiteral("Журнал продаж %1 не открыт").arg(where(m_path)));
    WebRequestCounts counts;
    if (m_version < kFirstVersion)
        return counts;
    QSqlQuery q(m_db->db());
    if (!q.exec(QStringLiteral("SELECT state, count(*) FROM web_requests GROUP BY state")))
        throw JournalError(QStringLiteral("Не удалось прочитать журнал %1: %2").arg(where(m_path), q.lastError().text()));
    while (q.next()) {
        const std::optional<WebRequestState> state = webRequestStateFromText(q.value(0).toString());
        const int n = q.value(1).toInt();
        if (state == WebRequestState::Finished)
            counts.finished += n;
        else if (state == WebRequestState::Canceled)
            counts.canceled += n;
        else
            counts.unfinished += n;
    }
    return counts;
}

void SalesJournal::markWebRequestRunning(qint64 id)
{
    updateState(QStringLiteral("web_requests"), id, webRequestStateText(WebRequestState::Running), QString(), {},
                QStringLiteral("задания"));
}

void SalesJournal::markWebRequestFinished(qint64 id, const QByteArray &results)
{
    // The delivery becomes due with the result, for a request that named an address.
    updateState(QStringLiteral("web_requests"), id, webRequestStateText(WebRequestState::Finished),
                QStringLiteral(", callback_state = CASE WHEN callback_url = '' THEN '' ELSE 'pending' END"),
                {{QStringLiteral("results"), results}}, QStringLiteral("задания"));
}

void SalesJournal::markWebRequestCanceled(qint64 id)
{
    updateState(QStringLiteral("web_requests"), id, webRequestStateText(WebRequestState::Canceled), QString(), {},
                QStringLiteral("задания"));
}

void SalesJournal::markWebRequestCallback(qint64 id, WebCallbackState state)
{
    requireWritable();
    QSqlQuery q(m_db->db());
    q.prepare(QStringLiteral("UPDATE web_requests SET callback_state = ? WHERE id = ?"));
    q.addBindValue(webCallbackStateText(state));
    q.addBindValue(id);
    if (!q.exec())
        throw JournalError(QStringLiteral("Не удалось записать состояние задания в журнал %1: %2")
                               .arg(where(m_path), q.lastError().text()));
}

int SalesJournal::purgeWebRequests(const QDateTime &before)
{
    requireWritable();
    QSqlQuery q(m_db->db());
    q.prepare(QStringLiteral("DELETE FROM web_requests WHERE state IN (?, ?) AND updated < ?"));
    q.addBindValue(webRequestStateText(WebRequestState::Finished));
    q.addBindValue(webRequestStateText(WebRequestState::Canceled));
    q.addBindValue(timeText(before));
    if (!q.exec())
        throw JournalError(QStringLiteral("Не удалось очистить задания в журнале %1: %2").arg(where(m_path), q.lastError().text()));
    return q.numRowsAffected();
}

} // namespace zarvel::sales
