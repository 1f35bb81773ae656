#pragma once

#include "core/backoff.h"
#include "core/timer.h"
#include "sales/webrequestentry.h"

#include <QHash>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <functional>

namespace zarvel {
class Clock;
class Protocols;
} // namespace zarvel

namespace zarvel::sales {
class SalesJournal;
}

namespace zarvel::webrequests {

// Posts a finished request's result to the address its client named (`callbacks.resultUrl`):
// {"uuid", "results"} as JSON, once answered with a 2xx. A failed post is tried again after a pause
// that doubles from a second up to ten minutes, for a day; then it is given up (the result is still
// there to be read). Posting never holds the queue: the requests go out and come back on the event
// loop. The journal says which results are still to be posted, so a restart posts them too.
class ResultCallbacks : public QObject {
    Q_OBJECT
public:
    ResultCallbacks(std::function<sales::SalesJournal &()> journal, Protocols &protocols, const Clock &clock,
                    Scheduler &scheduler, std::function<QJsonArray(const sales::WebRequestEntry &)> results,
                    QObject *parent = nullptr);
    ~ResultCallbacks() override;

    // Posts every result that is due now.
    void post();
    // Posts in flight.
    int inFlight() const;

private:
    struct Try {
        Backoff pause{1000, 600'000, 86'400'000};
        qint64 dueMs = 0;
        bool inFlight = false;
    };
    void send(const sales::WebRequestEntry &entry, Try &attempt);
    void answered(qint64 id, const QString &uuid, int status, const QString &error);
    void timeNext();

    std::function<sales::SalesJournal &()> m_journal;
    Protocols &m_protocols;
    const Clock &m_clock;
    std::function<QJsonArray(const sales::WebRequestEntry &)> m_results;
    QNetworkAccessManager m_nam;
    QHash<qint64, Try> m_tries;
    Timer m_timer;
};

} // namespace zarvel::webrequests
