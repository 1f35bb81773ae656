#pragma once

#include "sales/queue.h"

#include <QMutex>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

namespace zarvel {
class Clock;
class Scheduler;
} // namespace zarvel

namespace zarvel::sales {

class JournalHolder;
class PrintQueue;
class SalesJournal;

// The print queue on a thread of its own: the register's time (a receipt takes seconds on a real
// register) never holds the window, the API or the exchange cycle. The thread has its own
// connection to the journal (a companion of the program's, sales::SalesJournal::Access::Companion),
// its own timers, and is the one thread that talks to the register: the driver's session is used
// there alone, also for the window's service commands (withRegister).
//
// The queue's rules stay those of PrintQueue (one document at a time, settle first, the journal
// fails closed). The caller's side records new sales through its own journal connection and reads
// the queue's state from a copy the thread keeps up to date. A call that waits for the register
// runs a local event loop meanwhile: the window repaints, the API answers, and a message box the
// queue asks for is shown by the caller's thread.
class QueueWorker final : public Queue {
    Q_OBJECT
public:
    // Builds, on the queue's thread, the print queue with the timers and journal of that thread.
    using Build = std::function<std::unique_ptr<PrintQueue>(Scheduler &scheduler, JournalHolder &journal)>;

    // `journal` is the caller's connection (new sales, results); `journalPath` names the file the
    // queue's thread opens as a companion; `clock` stamps that connection's writes.
    QueueWorker(std::function<SalesJournal &()> journal, std::function<QString()> journalPath, const Clock &clock,
                Build build, QObject *parent = nullptr);
    // Lets the sale in print end, then stops the thread.
    ~QueueWorker() override;

    qint64 enqueue(Sale sale) override;
    void run(Attended attended = Attended::No) override;
    void request() override;
    void retryLater() override;
    bool running() const override { return m_busy > 0; }
    void setNobodyAtScreen(bool on) override;

    QString waitText() const override;
    bool waitingForConnection() const override;
    QString haltReason() const override;
    void clearHalt() override;

    void setDeadline(const QDateTime &deadline) override;
    void stopAfterCurrent() override;

    bool printNow(qint64 id, QString *why) override;
    bool markPrinted(qint64 id, qint64 number, QString *why) override;
    bool drop(qint64 id, QString *why) override;

    void requestReport(ReportKind kind, std::function<void(const ReportOutcome &)> done, qint64 entry = 0) override;
    std::optional<RegisterInfo> readRegister() override;
    void withRegister(const std::function<void(fiscal::DriverSession &session, Dialogs &dialogs)> &job) override;

    printing::PrintResult printAttended(qint64 id) override;
    printing::PrintResult resultOf(qint64 id) override;

    void setOnStep(std::function<void(QueueStep, const Sale &)> onStep) override;

    // Ends the thread after the sale in print (the program's orderly stop); later calls do nothing.
    void finish();

private:
    struct Side; // what lives on the queue's thread

    // Runs `job` on the queue's thread and returns its value, letting this thread's events run
    // meanwhile; an exception of the job is thrown here.
    template<typename Job>
    auto call(Job job) -> decltype(job());
    // A cashier's action on one sale, run on the queue's thread; its refusal in `why`.
    bool cashierAction(const std::function<bool(PrintQueue &, QString *)> &action, QString *why);
    // Runs `job` on the queue's thread later.
    void post(std::function<void()> job);
    // Copies the queue's state for this side (on the queue's thread).
    void keepState();

    std::function<SalesJournal &()> m_journal;
    QThread m_thread;
    QObject *m_host = nullptr; // lives on the queue's thread
    std::unique_ptr<Side> m_side;
    std::atomic<PrintQueue *> m_queue = nullptr; // for stopAfterCurrent from this side
    std::atomic<int> m_busy = 0;
    std::atomic<bool> m_finished = false;
    mutable QMutex m_stateLock;
    QString m_waitText;
    QString m_haltReason;
    bool m_noConnection = false;
};

} // namespace zarvel::sales
