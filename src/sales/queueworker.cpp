#include "sales/queueworker.h"

#include "core/qtscheduler.h"
#include "sales/printqueue.h"
#include "sales/saleresult.h"
#include "sales/salesjournal.h"

#include <QEventLoop>
#include <exception>
#include <optional>
#include <utility>

namespace zarvel::sales {

struct QueueWorker::Side {
    Side(std::function<QString()> path, const Clock &clock)
        : journal(std::move(path), clock, SalesJournal::Access::Companion)
    {
    }
    QtScheduler scheduler;
    JournalHolder journal;
    std::unique_ptr<PrintQueue> queue;
};

QueueWorker::QueueWorker(std::function<SalesJournal &()> journal, std::function<QString()> journalPath,
                         const Clock &clock, Build build, QObject *parent)
    : Queue(parent), m_journal(std::move(journal))
{
    qRegisterMetaType<zarvel::sales::Sale>();
    m_thread.setObjectName(QStringLiteral("print queue"));
    m_host = new QObject;
    m_host->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_host, &QObject::deleteLater);
    m_thread.start();
    // Built on the queue's thread, so its timers and its journal connection belong to it.
    QMetaObject::invokeMethod(
        m_host,
        [&] {
            m_side = std::make_unique<Side>(std::move(journalPath), clock);
            m_side->queue = build(m_side->scheduler, m_side->journal);
            PrintQueue &q = *m_side->queue;
            m_queue = &q;
            q.retryTimer().setHandler([this, &q] {
                q.retryTimer().setEnabled(false);
                ++m_busy;
                q.run();
                --m_busy;
            });
            // The state copy first (on the queue's thread), then the signals to this side.
            connect(&q, &Queue::stateChanged, &q, [this] { keepState(); }, Qt::DirectConnection);
            connect(&q, &Queue::salesChanged, &q, [this] { keepState(); }, Qt::DirectConnection);
            connect(&q, &Queue::stateChanged, this, &Queue::stateChanged);
            connect(&q, &Queue::salesChanged, this, &Queue::salesChanged);
            connect(&q, &Queue::saleFinished, this, &Queue::saleFinished);
        },
        Qt::BlockingQueuedConnection);
}

QueueWorker::~QueueWorker()
{
    finish();
}

void QueueWorker::finish()
{
    if (m_finished.exchange(true))
        return;
    if (PrintQueue *q = m_queue.exchange(nullptr))
        q->stopAfterCurrent();
    call([this] { m_side.reset(); });
    m_thread.quit();
    m_thread.wait();
}

template<typename Job>
auto QueueWorker::call(Job job) -> decltype(job())
{
    using Result = decltype(job());
    QEventLoop loop;
    std::exception_ptr failure;
    std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> result{};
    ++m_busy;
    QMetaObject::invokeMethod(
        m_host,
        [&] {
            try {
                if constexpr (std::is_void_v<Result>) {
                    job();
                    result = true;
                } else {
                    result = job();
                }
            } catch (...) {
                failure = std::current_exception();
            }
            if (m_side)
                keepState();
            // Reaches the loop only once it runs: nothing else runs this thread's events before.
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    loop.exec();
    --m_busy;
    if (failure)
        std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<Result>)
        return std::move(*result);
}

void QueueWorker::post(std::function<void()> job)
{
    if (m_finished)
        return;
    QMetaObject::invokeMethod(
        m_host,
        [this, job = std::move(job)] {
            if (!m_side)
                return;
            ++m_busy;
            job();
            --m_busy;
            keepState();
        },
        Qt::QueuedConnection);
}

void QueueWorker::keepState()
{
    const PrintQueue &q = *m_side->queue;
    const QMutexLocker locked(&m_stateLock);
    m_waitText = q.waitText();
    m_haltReason = q.haltReason();
    m_noConnection = q.waitingForConnection();
}

qint64 QueueWorker::enqueue(Sale sale)
{
    sale.state = SaleState::Loaded;
    const qint64 id = m_journal().add(sale);
    emit salesChanged();
    return id;
}

void QueueWorker::run(Attended attended)
{
    if (m_finished)
        return;
    if (attended == Attended::Yes)
        call([this] { m_side->queue->run(Attended::Yes); });
    else
        post([this] { m_side->queue->run(); });
}

void QueueWorker::request()
{
    post([this] { m_side->queue->request(); });
}

void QueueWorker::retryLater()
{
    post([this] { m_side->queue->retryLater(); });
}

void QueueWorker::setNobodyAtScreen(bool on)
{
    post([this, on] { m_side->queue->setNobodyAtScreen(on); });
}

QString QueueWorker::waitText() const
{
    const QMutexLocker locked(&m_stateLock);
    return m_waitText;
}

bool QueueWorker::waitingForConnection() const
{
    const QMutexLocker locked(&m_stateLock);
    return !m_waitText.isEmpty() && m_noConnection;
}

QString QueueWorker::haltReason() const
{
    const QMutexLocker locked(&m_stateLock);
    return m_haltReason;
}

void QueueWorker::clearHalt()
{
    {
        const QMutexLocker locked(&m_stateLock);
        m_haltReason.clear();
    }
    post([this] { m_side->queue->clearHalt(); });
}

void QueueWorker::setDeadline(const QDateTime &deadline)
{
    post([this, deadline] { m_side->queue->setDeadline(deadline); });
}

void QueueWorker::stopAfterCurrent()
{
    // At once, also while a pass runs on the queue's thread (the flag is atomic).
    if (PrintQueue *q = m_queue.load())
        q->stopAfterCurrent();
}

bool QueueWorker::cashierAction(const std::function<bool(PrintQueue &, QString *)> &action, QString *why)
{
    if (m_finished)
        return false;
    QString said; // written on the queue's thread, read here once the call is over
    const bool ok = call([&] { return action(*m_side->queue, &said); });
    if (why)
        *why = said;
    return ok;
}

bool QueueWorker::printNow(qint64 id, QString *why)
{
    return cashierAction([id](PrintQueue &q, QString *said) { return q.printNow(id, said); }, why);
}

bool QueueWorker::markPrinted(qint64 id, qint64 number, QString *why)
{
    return cashierAction([id, number](PrintQueue &q, QString *said) { return q.markPrinted(id, number, said); }, why);
}

bool QueueWorker::drop(qint64 id, QString *why)
{
    return cashierAction([id](PrintQueue &q, QString *said) { return q.drop(id, said); }, why);
}

void QueueWorker::requestReport(ReportKind kind, std::function<void(const ReportOutcome &)> done, qint64 entry)
{
    // The outcome is answered on this side.
    auto answer = [this, done = std::move(done)](const ReportOutcome &outcome) {
        if (done)
            QMetaObject::invokeMethod(this, [done, outcome] { done(outcome); }, Qt::QueuedConnection);
    };
    post([this, kind, answer = std::move(answer), entry] { m_side->queue->requestReport(kind, answer, entry); });
}

std::optional<RegisterInfo> QueueWorker::readRegister()
{
    // A pass holds the register: nothing now, as the queue itself answers then.
    if (running() || m_finished)
        return std::nullopt;
    return call([this] { return m_side->queue->readRegister(); });
}

void QueueWorker::withRegister(const std::function<void(fiscal::DriverSession &, Dialogs &)> &job)
{
    if (m_finished)
        return;
    call([&] { m_side->queue->withRegister(job); });
}

printing::PrintResult QueueWorker::printAttended(qint64 id)
{
    if (m_finished)
        return resultOf(id);
    return call([this, id] { return m_side->queue->printAttended(id); });
}

printing::PrintResult QueueWorker::resultOf(qint64 id)
{
    try {
        return saleResultIn(m_journal(), id, waitText());
    } catch (const JournalError &e) {
        return printing::notPrintedResult(e.message()); // the journal could not be opened
    }
}

void QueueWorker::setOnStep(std::function<void(QueueStep, const Sale &)> onStep)
{
    post([this, onStep = std::move(onStep)] { m_side->queue->setOnStep(onStep); });
}

} // namespace zarvel::sales
