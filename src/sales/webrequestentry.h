#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace zarvel::sales {

// A request of the Web Requests protocol (a list of tasks under the client's uuid), journaled so
// that its uuid is known after a restart too and its tasks' results are kept.
//   Waiting  - taken, no task begun yet (may still be canceled);
//   Running  - its tasks are being done, in order (each a sale or report of the journal whose key
//              names the uuid and the task);
//   Finished - every task ended or was interrupted: `results` holds their answers;
//   Canceled - taken off before it began.
enum class WebRequestState { Waiting, Running, Finished, Canceled };

// The result's delivery to the client's `callbacks.resultUrl`: none asked for, to be posted, posted,
// given up.
enum class WebCallbackState { None, Pending, Sent, Failed };

struct WebRequestEntry {
    qint64 id = 0; // the request's place in the order of arrival
    QString uuid;
    QByteArray body; // the request as the client sent it (compact JSON)
    WebRequestState state = WebRequestState::Waiting;
    QByteArray results; // Finished: the tasks' answers (a JSON array)
    QString callbackUrl;
    WebCallbackState callbackState = WebCallbackState::None;
    QDateTime created;
    QDateTime updated;
};

// "waiting" / "running" / "finished" / "canceled" and "" / "pending" / "sent" / "failed": the texts
// stored.
QString webRequestStateText(WebRequestState state);
std::optional<WebRequestState> webRequestStateFromText(const QString &text);
QString webCallbackStateText(WebCallbackState state);
std::optional<WebCallbackState> webCallbackStateFromText(const QString &text);

// The counts of the journal's requests by state.
struct WebRequestCounts {
    int unfinished = 0; // Waiting or Running
    int finished = 0;
    int canceled = 0;
};

} // namespace zarvel::sales
