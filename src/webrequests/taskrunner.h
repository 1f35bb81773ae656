#pragma once

#include "core/timer.h"
#include "sales/queue.h"
#include "sales/salesjournal.h"
#include "sales/webrequestentry.h"
#include "webrequests/webrequest.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <functional>
#include <optional>

namespace zarvel {
class Clock;
class Protocols;
class Scheduler;
} // namespace zarvel

namespace zarvel::api {
class ReceiptIntake;
}

namespace zarvel::webrequests {

struct TaskLink;

// What the runner reads from and does to the rest of the program.
struct RunnerContext {
    // The journal of sales; throws sales::JournalError when it cannot be used.
    std::function<sales::SalesJournal &()> journal;
    sales::Queue &queue;
    Protocols &protocols;
    const Clock &clock;
    Scheduler &scheduler;
    api::ReceiptIntake &intake;
    // Test mode ("Тестовый режим"): sales pass without the register.
    std::function<bool()> testMode;
    // Asks the queue for a pass (soon, on the event loop).
    std::function<void()> requestPrint;
};

// A task's state as the client reads it: "wait", "inProgress", "ready", "error", "interrupted",
// "blocked", "canceled".
enum class TaskStatus { Wait, InProgress, Ready, Error, Interrupted, Blocked, Canceled };
QString taskStatusText(TaskStatus status);

// Runs the journal's requests one after another, each task in order, on the one road: a receipt,
// correction or cash task becomes a sale of source "webrequests" whose key is the request's uuid
// and the task's place ("<uuid>#0"), a report task a report of the journal under such a key. So a
// task is made once whatever fails: after a restart the runner finds the sale or report the task
// made, and the queue settles one whose outcome was lost. A task that ends in an error ends its
// request (the tasks after it are interrupted); a request whose tasks all ended is finished with
// their answers kept in the journal.
//
// The runner is woken by the queue's signals (which may come later than the change, from another
// thread's queue); it reads what it needs from the journal each time.
class TaskRunner : public QObject {
    Q_OBJECT
public:
    explicit TaskRunner(RunnerContext context, QObject *parent = nullptr);
    ~TaskRunner() override;

    static const QString kSource; // the sales' source: "webrequests"
    static QString saleKey(const QString &uuid, qsizetype task);
    static QString reportKey(const QString &uuid, qsizetype task);

    // Soon (on the event loop, never inside an answer): runs the requests on as far as they go.
    void wake();
    // Now: starts the next task, finishes the requests whose tasks ended.
    void advance();

    // The tasks' answers of a request, as GET /api/v2/requests/{uuid} gives them.
    QJsonArray results(const sales::WebRequestEntry &entry);

    // Whether the queue runs nothing else now, why, and for which request.
    struct Block {
        bool blocked = false;
        QString uuid;
        QString reason;      // "connectionError", "paperError", "fnError" (empty: not blocked)
        QString description; // the queue's own words
    };
    Block block();

    // What the register says of itself: read again when the last reading is older than `freshMs`
    // (0: now) and the queue is free, else the last reading; nothing when never read.
    std::optional<sales::RegisterInfo> registerInfo(qint64 freshMs);

signals:
    // A request finished: its result is in the journal.
    void requestFinished(const QString &uuid);

private:
    void step();
    // Runs one request on; true when it is finished.
    bool runRequest(sales::SalesJournal &j, const sales::WebRequestEntry &entry);
    TaskLink linkOf(sales::SalesJournal &j, const QString &uuid, qsizetype index, const Task &task) const;
    void start(sales::SalesJournal &j, const QString &uuid, qsizetype index, const Task &task);
    void startSale(sales::SalesJournal &j, const QString &key, const Task &task);
    void askReport(const Task &task, qint64 entry);
    void keepGoing(const TaskLink &link, const Task &task);
    QJsonArray answers(sales::SalesJournal &j, const sales::WebRequestEntry &entry, const WebRequest &request,
                       const std::optional<sales::RegisterInfo> &info);
    void finish(sales::SalesJournal &j, const sales::WebRequestEntry &entry, const QJsonArray &results);
    void purgeOld(sales::SalesJournal &j);

    RunnerContext m_ctx;
    bool m_advancing = false;
    bool m_again = false;
    bool m_woken = false;
    QSet<qint64> m_reportsAsked;  // reports of the journal the queue was asked for and has not answered
    QSet<qint64> m_unsettledSeen; // sales seen with their outcome unknown: settled by reading back
    QSet<qint64> m_nudged;        // sales the queue was asked to print by this runner
    qint64 m_reportRetryAtMs = 0; // a report the register could not make is asked for again then
    Timer m_retry;
    std::optional<sales::RegisterInfo> m_info;
    qint64 m_infoReadMs = 0;
    qint64 m_purgedAtMs = -1;
};

} // namespace zarvel::webrequests
