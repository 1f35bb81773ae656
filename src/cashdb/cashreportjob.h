#pragma once

// A cashier report calculated off the window thread: one calculation at a time, with progress
// and a cancel request. The outcome is delivered on the thread that owns the job, through the
// event loop, or at once by waitForFinished().

#include "cashdb/cashreport.h"

#include <QObject>

#include <atomic>
#include <memory>
#include <optional>

class QThread;

namespace zarvel::cashdb {

struct CashReportOutcome {
    enum class Status { Done, Failed, Cancelled };
    Status status = Status::Done;
    std::optional<CashReport> report; // with Done
    QString error;                    // with Failed: what ended the calculation
};

class CashReportJob : public QObject {
    Q_OBJECT
public:
    explicit CashReportJob(QObject *parent = nullptr);
    ~CashReportJob() override; // cancels a running calculation and waits for it

    // Starts a calculation; false (and nothing starts) while one is running.
    bool start(const CashReportInput &input, WareNameLookup names = lookUpWareNames);
    bool isRunning() const { return m_thread != nullptr; }
    // Asks the running calculation to stop; it ends with Cancelled.
    void cancel();
    // Per mille of the running calculation.
    int progress() const { return m_progress.load(); }
    // Blocks until the running calculation has ended and delivers its outcome now.
    void waitForFinished();
    // The outcome of the calculation that ended last; taken once, in the handler of finished().
    CashReportOutcome takeOutcome();

signals:
    void progressChanged(int perMille);
    // A calculation ended: its outcome is ready for takeOutcome().
    void finished();

private:
    void deliver();

    QThread *m_thread = nullptr;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    std::atomic<int> m_progress{0};
    std::optional<CashReportOutcome> m_outcome; // written by the calculation, read after it ended
    CashReportOutcome m_delivered;
};

} // namespace zarvel::cashdb
