#include "cashdb/cashreportjob.h"

#include "core/error.h"

#include <QPointer>
#include <QThread>

#include <utility>

namespace zarvel::cashdb {

CashReportJob::CashReportJob(QObject *parent) : QObject(parent)
{
}

CashReportJob::~CashReportJob()
{
    if (m_thread) {
        m_cancel->store(true);
        m_thread->wait();
        delete m_thread;
    }
}

bool CashReportJob::start(const CashReportInput &input, WareNameLookup names)
{
    if (m_thread)
        return false;
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    m_progress.store(0);
    m_outcome.reset();
    QPointer<CashReportJob> self(this);
    const auto cancel = m_cancel;
    m_thread = QThread::create([this, self, input, names = std::move(names), cancel] {
        CashReportOutcome outcome;
        CashReportControl control;
        control.cancel = cancel.get();
        control.progress = [this, self, cancel](int perMille) {
            if (m_progress.exchange(perMille) / 10 != perMille / 10)
                QMetaObject::invokeMethod(
                    self,
                    [self, perMille] {
                        if (self)
                            emit self->progressChanged(perMille);
                    },
                    Qt::QueuedConnection);
        };
        try {
            outcome.report = computeCashReport(input, control, names);
        } catch (const CashReportCancelled &) {
            outcome.status = CashReportOutcome::Status::Cancelled;
        } catch (const Error &e) {
            outcome.status = CashReportOutcome::Status::Failed;
            outcome.error = e.message();
        } catch (const std::bad_alloc &) {
            outcome.status = CashReportOutcome::Status::Failed;
            outcome.error = QStringLiteral("Недостаточно памяти");
        } catch (const std::exception &e) {
            outcome.status = CashReportOutcome::Status::Failed;
            outcome.error = QString::fromLocal8Bit(e.what());
        }
        m_outcome = std::move(outcome);
    });
    // The outcome reaches the job's thread through its event loop.
    connect(m_thread, &QThread::finished, this, &CashReportJob::deliver, Qt::QueuedConnection);
    m_thread->start();
    return true;
}

void CashReportJob::cancel()
{
    if (m_cancel)
        m_cancel->store(true);
}

void CashReportJob::waitForFinished()
{
    if (m_thread)
        m_thread->wait();
    deliver();
}

void CashReportJob::deliver()
{
    if (!m_thread || !m_thread->isFinished())
        return;
    delete m_thread;
    m_thread = nullptr;
    m_delivered = m_outcome ? std::move(*m_outcome) : CashReportOutcome{};
    m_outcome.reset();
    emit finished();
}

CashReportOutcome CashReportJob::takeOutcome()
{
    return std::exchange(m_delivered, CashReportOutcome{});
}

} // namespace zarvel::cashdb
