/*
 * Carries the journal's unfinished web requests through their tasks, one request at a time,
 * turning each task into a sale or report whose key comes from the request's uuid and the task's
 * index. advance() is the one entry that does the work: wake() gathers queue signals into one
 * deferred advance(), and the retry timer calls it after a journal error or a report pause. step()
 * purges old requests at most hourly, then keeps running the first unfinished request until one
 * cannot finish yet. The sets of asked reports, nudged sales and unsettled sales live only in this
 * process, so after a restart keepGoing() asks again.
 */
#include "webrequests/taskrunner.h"

#include "api/acceptrefusal.h"
#include "api/receiptintake.h"
#include "api/receiptrequest.h"
#include "core/clock.h"
#include "core/protocols.h"
#include "sales/cashsale.h"
#include "webrequests/taskview.h"

#include <QJsonDocument>
#include <algorithm>
#include <QPointer>
#include <QScopedValueRollback>
#include <QTimer>

namespace zarvel::webrequests {

using sales::Sale;
using sales::SaleState;
using sales::SalesJournal;
using sales::WebRequestEntry;
using sales::WebRequestState;

namespace {

// The pause both after a journal error in advance() and before a refused report is asked for
// again.
constexpr qint64 kReportRetryMs = 5'000;
constexpr int kKeepDays = 30;
constexpr qint64 kPurgeEveryMs = 3'600'000;
// The register's facts in a result (shift, fiscal storage, paper) are read again when older.
constexpr qint64 kFactsFreshMs = 1'000;

} // namespace

const QString TaskRunner::kSource = QStringLiteral("webrequests");

// Example: uuid "ab" and task 2 give "ab#2". The key comes from the task's index alone, so it
// stays the same across restarts as long as the body parses into the same task order.
QString TaskRunner::saleKey(const QString &uuid, qsizetype task)
{
    return uuid + QLatin1Char('#') + QString::number(task);
}

// A blank no Idempotency-Key of the local API may hold: the two never share a report.
QString TaskRunner::reportKey(const QString &uuid, qsizetype task)
{
    // Example: uuid "ab" and task 2 give "webrequests ab#2".
    return QStringLiteral("webrequests ") + saleKey(uuid, task);
}

TaskRunner::TaskRunner(RunnerContext context, QObject *parent)
    : QObject(parent), m_ctx(std::move(context)), m_retry(m_ctx.scheduler, QStringLiteral("Timer_webrequests_retry"), 1000)
{
    // A one-shot use of the timer: it is disabled before advance(), and only a later error or
    // report pause arms it again.
    m_retry.setHandler([this] {
        m_retry.setEnabled(false);
        advance();
    });
    // All three signals go through wake(), so a burst of queue changes costs one advance().
    connect(&m_ctx.queue, &sales::Queue::salesChanged, this, &TaskRunner::wake);
    connect(&m_ctx.queue, &sales::Queue::saleFinished, this, &TaskRunner::wake);
    connect(&m_ctx.queue, &sales::Queue::stateChanged, this, &TaskRunner::wake);
}

TaskRunner::~TaskRunner() = default;

void TaskRunner::wake()
{
    // At most one deferred call is pending; the flag is cleared inside that call, so a wake()
    // during its advance() schedules another.
    if (m_woken)
        return;
    m_woken = true;
    QTimer::singleShot(0, this, [this] {
        m_woken = false;
        advance();
    });
}

void TaskRunner::advance()
{
    // A call made while step() runs, such as a report callback answered synchronously, does not
    // nest; the outer loop below runs step() once more.
    if (m_advancing) {
        m_again = true; // a report answered while a task was being started: once more after it
        return;
    }
    // The rollback resets m_advancing on every way out, including the return after a journal
    // error.
    const QScopedValueRollback guard(m_advancing, true);
    do {
        m_again = false;
        try {
            step();
        } catch (const sales::JournalError &e) {
            // Nothing is started without its record: tried again after a pause.
            m_ctx.protocols.writelogAlways(QStringLiteral("Web Requests: ") + e.message());
            // The retry timer's handler calls advance() after 5 s; a pending m_again is not acted
            // on until then.
            m_retry.setInterval(int(kReportRetryMs));
            m_retry.setEnabled(true);
            return;
        }
    } while (m_again);
}

void TaskRunner::step()
{
    SalesJournal &j = m_ctx.journal();
    purgeOld(j);
    for (;;) {
        // Read again after each finished request because finish() changes the list. The loop stops
        // at the first request with a task still under way, so later requests wait behind it.
        const QList<WebRequestEntry> open = j.webRequestsUnfinished();
        if (open.isEmpty() || !runRequest(j, open.first()))
            return;
    }
}

void TaskRunner::purgeOld(SalesJournal &j)
{
    const qint64 now = m_ctx.clock.monotonicMs();
    // m_purgedAtMs starts at -1, so the first step() purges at once; after that, at most once per
    // hour of monotonic time.
    if (m_purgedAtMs >= 0 && now - m_purgedAtMs < kPurgeEveryMs)
        return;
    m_purgedAtMs = now;
    // The cut-off is wall-clock time 30 days back, unlike the monotonic interval above.
    if (const int n = j.purgeWebRequests(m_ctx.clock.now().addDays(-kKeepDays)); n > 0)
        m_ctx.protocols.writelogAlways(QStringLiteral("Web Requests: удалено заданий старше %1 дней: %2").arg(kKeepDays).arg(n));
}

bool TaskRunner::runRequest(SalesJournal &j, const WebRequestEntry &entry)
{
    // A Waiting entry becomes Running the first time it is reached; block() and results() read
    // that state.
    if (entry.state == WebRequestState::Waiting)
        j.markWebRequestRunning(entry.id);
    WebRequest request;
    try {
        request = parseWebRequest(entry.body);
    } catch (const TaskError &e) {
        // Read when it was taken; a body that no longer reads ends as an error of its own.
        finish(j, entry, QJsonArray{errorAnswer(TaskStatus::Error, kTaskFailed, e.text())});
        // True: this request is finished, so step() goes on to the next one.
        return true;
    }
    for (qsizetype i = 0; i < request.tasks.size(); ++i) {
        const Task &task = request.tasks.at(i);
        // A missing link starts the task and reads the journal again, so the link sees what
        // start() left: a refused or test sale is already final, an enqueued one is not.
        TaskLink link = linkOf(j, entry.uuid, i, task);
        if (!link.exists()) {
            start(j, entry.uuid, i, task);
            link = linkOf(j, entry.uuid, i, task);
        }
        // A sale needing settling while the queue is not running is remembered, and its answer
        // later carries the recovered warning.
        if (link.sale && sales::needsSettling(link.sale->state) && !m_ctx.queue.running())
            m_unsettledSeen.insert(link.sale->id);
        // The first task that is not final stops the walk: the tasks after it are not started yet,
        // and false keeps step() from moving on to later requests.
        if (!link.final()) {
            keepGoing(link, task);
            return false;
        }
        // A failed task ends the walk; answers() marks the tasks after it interrupted.
        if (link.failed())
            break;
    }
    // A report other than X counts as changing the shift, so the register is read afresh
    // (freshness 0) instead of reusing a reading up to 1 s old.
    const bool shiftChanged = std::any_of(request.tasks.begin(), request.tasks.end(), [](const Task &t) {
        return t.does == Task::Does::Report && t.report != sales::ReportKind::X;
    });
    finish(j, entry, answers(j, entry, request, registerInfo(shiftChanged ? 0 : kFactsFreshMs)));
    return true;
}

TaskLink TaskRunner::linkOf(SalesJournal &j, const QString &uuid, qsizetype index, const Task &task) const
{
    TaskLink link;
    if (task.does == Task::Does::Report)
        link.report = j.reportByKey(reportKey(uuid, index));
    else
        link.sale = j.findKey(kSource, saleKey(uuid, index));
    // True only for report links, and only within this process: after a restart no id is in
    // m_reportsAsked.
    link.reportAsked = link.report && m_reportsAsked.contains(link.report->id);
    return link;
}

void TaskRunner::start(SalesJournal &j, const QString &uuid, qsizetype index, const Task &task)
{
    if (task.does == Task::Does::Report) {
        askReport(task, j.addReport(reportKey(uuid, index), task.report));
        return;
    }
    startSale(j, saleKey(uuid, index), task);
}

void TaskRunner::startSale(SalesJournal &j, const QString &key, const Task &task)
{
    // An empty testMode function counts as test mode off.
    const bool testMode = m_ctx.testMode && m_ctx.testMode();
    Sale sale;
    // A cash sale passes in test mode with the default reason; receipts take passes and reason
    // from the intake's build instead.
    bool passes = testMode;
    QString passReason = QStringLiteral("Тестовый режим: документ не передан в ККМ");
    QString refused;
    if (task.does == Task::Does::Cash) {
        sale = sales::cashSale(task.movement, task.cashSum, kSource, key);
        if (!testMode) {
            if (const std::optional<api::ApiReply> r = api::cashRefusal(task.cashSum))
                refused = r->body.value(QStringLiteral("detail")).toString();
        }
    } else {
        const api::RequestKind kind = task.does == Task::Does::Correction ? api::RequestKind::Correction : api::RequestKind::Receipt;
        try {
            const api::ReceiptRequest parsed = api::parseReceiptRequest(task.receiptBody, m_ctx.intake.prepare(), kind);
            std::variant<api::ReceiptIntake::Built, api::ApiReply> built = m_ctx.intake.build(parsed, kind, testMode);
            if (const api::ApiReply *r = std::get_if<api::ApiReply>(&built)) {
                refused = r->body.value(QStringLiteral("detail")).toString();
            } else {
                const api::ReceiptIntake::Built &b = std::get<api::ReceiptIntake::Built>(built);
                sale = b.sale;
                passes = b.passes;
                passReason = b.passReason;
            }
        } catch (const api::RequestError &e) {
            // A body that no longer parses becomes a failed sale, not a thrown error.
            refused = e.message();
        }
        // Set after the try, so that a refused sale, left default-built, is still saved under this
        // task's key and found by linkOf() next time.
        sale.source = kSource;
        sale.key = key;
    }
    if (!refused.isEmpty()) {
        // The desk's rules changed since the request was taken: the task fails, recorded as such.
        sale.state = SaleState::Failed;
        sale.reason = refused;
        // Adding the failed sale makes the task final and failed, so runRequest() ends the
        // request.
        j.add(sale);
        return;
    }
    if (passes) {
        sale.state = SaleState::Test;
        sale.reason = passReason;
        j.add(sale);
        return;
    }
    // The id enqueue returns is marked nudged, so keepGoing() does not ask for another pass for
    // this sale in this process.
    m_nudged.insert(m_ctx.queue.enqueue(sale));
    if (m_ctx.requestPrint)
        m_ctx.requestPrint();
}

void TaskRunner::askReport(const Task &task, qint64 entry)
{
    // Recorded before the call because the queue may answer inside requestReport, and the callback
    // removes the id.
    m_reportsAsked.insert(entry);
    m_ctx.queue.requestReport(
        task.report,
        // Answered now or later (the queue may answer from its own pass); the runner may be gone.
        [self = QPointer<TaskRunner>(this), entry](const sales::ReportOutcome &outcome) {
            if (!self)
                return;
            self->m_reportsAsked.remove(entry);
            // Only a failure marked passing sets the 5 s pause, which keepGoing() waits out before
            // asking again.
            if (!outcome.ok && outcome.passing)
                self->m_reportRetryAtMs = self->m_ctx.clock.monotonicMs() + kReportRetryMs;
            // wake() defers the rerun to the event loop, since this callback may run inside
            // advance().
            self->wake();
        },
        entry);
}

// A task not over yet: a report nobody asked the queue for (after a restart, or one the register
// could not make) is asked for again, after a pause when it was just refused.
void TaskRunner::keepGoing(const TaskLink &link, const Task &task)
{
    if (link.sale) {
        // A sale left by an earlier run: the queue is asked for a pass once (it keeps its own pause
        // while the register cannot be used).
        if (!m_nudged.contains(link.sale->id) && m_ctx.requestPrint) {
            m_nudged.insert(link.sale->id);
            m_ctx.requestPrint();
        }
        return;
    }
    // A report already asked for waits for its callback.
    if (!link.report || link.reportAsked)
        return;
    // Example: retry at 12000 and now 9000 leave 3000 ms. The timer is armed only when it is off,
    // so an interval already armed is kept.
    const qint64 left = m_reportRetryAtMs - m_ctx.clock.monotonicMs();
    if (left > 0) {
        if (!m_retry.enabled()) {
            m_retry.setInterval(int(left));
            m_retry.setEnabled(true);
        }
        return;
    }
    askReport(task, link.report->id);
}

std::optional<sales::RegisterInfo> TaskRunner::registerInfo(qint64 freshMs)
{
    const qint64 now = m_ctx.clock.monotonicMs();
    // A failed read keeps the previous reading and its time, so the next call tries again; with no
    // reading ever made it gives nothing.
    if (!m_info || now - m_infoReadMs >= freshMs) {
        if (std::optional<sales::RegisterInfo> read = m_ctx.queue.readRegister()) {
            m_info = std::move(read);
            m_infoReadMs = now;
        }
    }
    return m_info;
}

void TaskRunner::finish(SalesJournal &j, const WebRequestEntry &entry, const QJsonArray &results)
{
    j.markWebRequestFinished(entry.id, QJsonDocument(results).toJson(QJsonDocument::Compact));
    m_ctx.protocols.writelogAlways(QStringLiteral("Web Requests: задание %1 выполнено").arg(entry.uuid));
    emit requestFinished(entry.uuid);
}

TaskRunner::Block TaskRunner::block()
{
    Block b;
    const sales::Queue &q = m_ctx.queue;
    // Neither waiting nor halted: the default Block, with its empty reason.
    if (!q.waiting() && !q.halted())
        return b;
    b.blocked = true;
    // A halt's reason takes precedence over the wait text.
    b.description = q.halted() ? q.haltReason() : q.waitText();
    // A wait for the connection is checked first, then a description containing the paper word,
    // and anything else counts as fnError.
    if (q.waitingForConnection())
        b.reason = QStringLiteral("connectionError");
    else if (b.description.contains(QStringLiteral("бумаг"), Qt::CaseInsensitive))
        b.reason = QStringLiteral("paperError");
    else
        b.reason = QStringLiteral("fnError");
    const QList<WebRequestEntry> open = m_ctx.journal().webRequestsUnfinished();
    // The uuid is filled only when the first unfinished request is already Running.
    if (!open.isEmpty() && open.first().state == WebRequestState::Running)
        b.uuid = open.first().uuid;
    return b;
}

} // namespace zarvel::webrequests

namespace zarvel::webrequests {

// Every task's answer: those begun from their sale or report, the rest waiting, or interrupted
// after a task that failed.
QJsonArray TaskRunner::answers(SalesJournal &j, const WebRequestEntry &entry, const WebRequest &request,
                               const std::optional<sales::RegisterInfo> &info)
{
    AnswerFacts facts;
    facts.info = info;
    // These queue facts are read once and shared by every task's answer.
    facts.queueWaiting = m_ctx.queue.waiting() || m_ctx.queue.halted();
    facts.waitText = m_ctx.queue.halted() ? m_ctx.queue.haltReason() : m_ctx.queue.waitText();
    QJsonArray list;
    bool failed = false;
    for (qsizetype i = 0; i < request.tasks.size(); ++i) {
        const Task &task = request.tasks.at(i);
        // Once a task has failed, each later task is answered as interrupted without looking at
        // its link.
        if (failed) {
            list.append(errorAnswer(TaskStatus::Interrupted, kTaskFailed,
                                    QStringLiteral("Задача не выполнялась: предыдущая задача завершилась ошибкой")));
            continue;
        }
        const TaskLink link = linkOf(j, entry.uuid, i, task);
        // Reset for each task; only a sale in m_unsettledSeen carries it.
        facts.recovered = link.sale && m_unsettledSeen.contains(link.sale->id);
        list.append(taskAnswer(link, task, facts));
        failed = link.failed();
    }
    return list;
}

QJsonArray TaskRunner::results(const WebRequestEntry &entry)
{
    // A finished request returns its stored answers without reparsing the body; a stored text that
    // is not a JSON array gives an empty array.
    if (entry.state == WebRequestState::Finished)
        return QJsonDocument::fromJson(entry.results).array();
    WebRequest request;
    try {
        request = parseWebRequest(entry.body);
    } catch (const TaskError &e) {
        return QJsonArray{errorAnswer(TaskStatus::Error, kTaskFailed, e.text())};
    }
    // Running: live answers built from the last register reading, without reading the register
    // again.
    if (entry.state == WebRequestState::Running)
        return answers(m_ctx.journal(), entry, request, m_info);
    // Any other state gives one identical answer per task, code 0, empty description.
    const TaskStatus status = entry.state == WebRequestState::Canceled ? TaskStatus::Canceled : TaskStatus::Wait;
    QJsonArray list;
    for (qsizetype i = 0; i < request.tasks.size(); ++i)
        list.append(errorAnswer(status, 0, QString()));
    return list;
}

} // namespace zarvel::webrequests
