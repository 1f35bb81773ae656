/*
 * Delivers each finished web request's result to its callback address by HTTP POST, and schedules
 * the retries. post() asks the journal which entries still need a callback and sends those whose
 * Try is neither in flight nor waiting out a pause; timeNext() then arms the one timer for the
 * earliest waiting Try. Each reply comes back through answered(), which records Sent or Failed in
 * the journal or stores a new due time taken from the entry's Backoff. The m_tries map is the
 * state these methods share: an entry's inFlight flag keeps post() from sending it twice while its
 * reply is outstanding.
 */
#include "webrequests/resultcallbacks.h"

#include "core/clock.h"
#include "core/outsidetext.h"
#include "core/protocols.h"
#include "sales/salesjournal.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace zarvel::webrequests {

namespace {

// Given to setTransferTimeout, so a stalled callback ends in an error reply instead of keeping its
// Try in flight.
constexpr int kPostTimeoutMs = 10'000;

} // namespace

ResultCallbacks::ResultCallbacks(std::function<sales::SalesJournal &()> journal, Protocols &protocols, const Clock &clock,
                                 Scheduler &scheduler, std::function<QJsonArray(const sales::WebRequestEntry &)> results,
                                 QObject *parent)
    : QObject(parent), m_journal(std::move(journal)), m_protocols(protocols), m_clock(clock), m_results(std::move(results)),
      m_timer(scheduler, QStringLiteral("Timer_webrequests_callbacks"), 1000)
{
    // The timer fires once for each arming: the handler disables it before post(), and post() ends
    // in timeNext(), which arms it again only when some Try is waiting.
    m_timer.setHandler([this] {
        m_timer.setEnabled(false);
        post();
    });
}

ResultCallbacks::~ResultCallbacks() = default;

// Only entries whose reply is outstanding are counted; entries waiting out a pause stay in m_tries
// but are not counted.
int ResultCallbacks::inFlight() const
{
    int n = 0;
    for (const Try &t : m_tries)
        n += t.inFlight ? 1 : 0;
    return n;
}

void ResultCallbacks::post()
{
    QList<sales::WebRequestEntry> due;
    // On a journal error the pass stops without calling timeNext(); the timer stays off unless an
    // outstanding reply's answered() arms it again.
    try {
        due = m_journal().webRequestsToCall();
    } catch (const sales::JournalError &e) {
        m_protocols.writelogAlways(QStringLiteral("Web Requests: ") + e.message());
        return;
    }
    const qint64 now = m_clock.monotonicMs();
    for (const sales::WebRequestEntry &entry : due) {
        // operator[] makes a default Try (due at 0, not in flight) for an entry seen for the first
        // time, so a new entry, or one still owed after a restart, is sent at once.
        Try &attempt = m_tries[entry.id];
        if (!attempt.inFlight && attempt.dueMs <= now)
            send(entry, attempt);
    }
    timeNext();
}

void ResultCallbacks::send(const sales::WebRequestEntry &entry, Try &attempt)
{
    // Redirects are not followed, so a 3xx answer reaches answered() as a non-2xx status and is
    // retried like any other failure.
    QNetworkRequest request{QUrl(entry.callbackUrl)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setTransferTimeout(kPostTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    const QJsonObject body{{QStringLiteral("uuid"), entry.uuid}, {QStringLiteral("results"), m_results(entry)}};
    // Set before posting, so any post() that runs before the reply arrives skips this entry.
    attempt.inFlight = true;
    QNetworkReply *reply = m_nam.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    // The id and uuid are copied into the lambda because the entry reference need not outlive this
    // call.
    const qint64 id = entry.id;
    const QString uuid = entry.uuid;
    connect(reply, &QNetworkReply::finished, this, [this, reply, id, uuid] {
        // When no HTTP answer came (connection refused, time-out), the attribute is empty and
        // toInt() gives 0, so answered() reports the error text instead.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QString error = reply->error() == QNetworkReply::NoError ? QString() : reply->errorString();
        reply->deleteLater();
        answered(id, uuid, status, error);
    });
}

void ResultCallbacks::answered(qint64 id, const QString &uuid, int status, const QString &error)
{
    // A reply for an id that is no longer tracked is ignored.
    auto it = m_tries.find(id);
    if (it == m_tries.end())
        return;
    it->inFlight = false;
    try {
        if (status >= 200 && status < 300) {
            m_journal().markWebRequestCallback(id, sales::WebCallbackState::Sent);
            m_tries.erase(it);
            return;
        }
        // The client's answer when it gave one, else why none came (refused, time-out).
        const QString why = status > 0 ? QStringLiteral("ответ %1").arg(status) : outsideText(error, 200);
        // With the backoff used up the journal records Failed and the Try is dropped.
        if (it->pause.usedUp()) {
            m_journal().markWebRequestCallback(id, sales::WebCallbackState::Failed);
            m_protocols.writelogAlways(QStringLiteral("Web Requests: результат задания %1 не доставлен за сутки (%2): "
                                                      "больше не отправляется")
                                           .arg(uuid, why));
            m_tries.erase(it);
            return;
        }
        // Example: a pause of 4000 ms taken at monotonic 50000 makes the entry due at 54000;
        // post() skips it until then, and the log shows 4 s.
        const qint64 pause = it->pause.next();
        it->dueMs = m_clock.monotonicMs() + pause;
        m_protocols.writelogAlways(QStringLiteral("Web Requests: результат задания %1 не доставлен (%2), повтор через %3 с")
                                       .arg(uuid, why)
                                       .arg(pause / 1000));
    } catch (const sales::JournalError &e) {
        m_protocols.writelogAlways(QStringLiteral("Web Requests: ") + e.message());
    }
    timeNext();
}

void ResultCallbacks::timeNext()
{
    qint64 earliest = -1;
    for (const Try &t : m_tries) {
        // Only idle Tries count here; an in-flight one calls timeNext() again through answered().
        if (!t.inFlight && (earliest < 0 || t.dueMs < earliest))
            earliest = t.dueMs;
    }
    m_timer.setEnabled(false);
    if (earliest < 0)
        return;
    // Clamped to 1 ms .. 1 h: an overdue entry fires at the next tick, and a due time more than an
    // hour away is checked again after an hour. Example: due 54000 at now 50500 gives 3500 ms.
    m_timer.setInterval(int(qBound(qint64(1), earliest - m_clock.monotonicMs(), qint64(3'600'000))));
    m_timer.setEnabled(true);
}

} // namespace zarvel::webrequests
