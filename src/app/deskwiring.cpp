// How the desk's parts are put together: the contexts of the print queue, the printer and the
// exchange cycle (each field named where it is filled), and the timers' and models' signals.

#include "app/desk.h"

#include "app/busyscope.h"
#include "sales/queueworker.h"

#include <QCoreApplication>

namespace zarvel::app {

sales::QueueContext Desk::queueContext(Scheduler &scheduler, std::function<sales::SalesJournal &()> journal)
{
    return sales::QueueContext{
        .journal = std::move(journal),
        .session = m_session,
        .protocols = m_protocols,
        .dialogs = m_threadDialogs,
        .clock = m_clock,
        .scheduler = scheduler,
        .systemSeparator = m_receipt.systemSeparator(),
        .chbx_otladka = [this] { return queueOptions().otladka; },
        .chbx_email = [this] { return queueOptions().email; },
        .e_mail = [this] { return queueOptions().mail; },
        .retryMaxS = [this] { return queueOptions().retryMaxS; },
        .checkLimitS = [this] { return queueOptions().checkLimitS; },
        .markingCheckTimeoutS = [this] { return queueOptions().markingCheckTimeoutS; },
        .markingAllowOffline = [this] { return queueOptions().markingAllowOffline; },
        .autoZ = [this] { return queueOptions().autoZ; },
        .betweenSales =
            [this] {
                // Requests of the API are answered while a long pass runs (on the desk's thread;
                // on its own thread the queue never holds them).
                if (m_api && !m_queueOnOwnThread)
                    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            },
    };
}

std::unique_ptr<sales::Queue> Desk::makeQueue(QueueOn queueOn)
{
    if (queueOn == QueueOn::DeskThread) {
        auto queue = std::make_unique<sales::PrintQueue>(
            queueContext(m_scheduler, [this]() -> sales::SalesJournal & { return m_journal.journal(); }));
        m_deskThreadQueue = queue.get();
        return queue;
    }
    syncQueueOptions();
    return std::make_unique<sales::QueueWorker>(
        [this]() -> sales::SalesJournal & { return m_journal.journal(); },
        // The same file as the desk's connection (which holds its lock).
        [this] { return queueOptions().journalPath; },
        m_clock,
        [this](Scheduler &scheduler, sales::JournalHolder &journal) {
            return std::make_unique<sales::PrintQueue>(
                queueContext(scheduler, [&journal]() -> sales::SalesJournal & { return journal.journal(); }));
        });
}

QueueOptions Desk::queueOptions() const
{
    return m_queueOnOwnThread ? m_queueOptions.get() : fieldsForQueue();
}

QueueOptions Desk::fieldsForQueue() const
{
    return QueueOptions{.otladka = m_otladka,
                        .email = m_email,
                        .mail = m_mail,
                        .retryMaxS = settings.queueRetryMaxS,
                        .checkLimitS = settings.queueCheckLimitS,
                        .markingCheckTimeoutS = settings.markingCheckTimeoutS,
                        .markingAllowOffline = settings.markingAllowOffline,
                        .autoZ = settings.shiftAutoZ,
                        .driver = settings.driver,
                        .journalPath = m_journal.path()};
}

void Desk::syncQueueOptions()
{
    if (m_queueOnOwnThread)
        m_queueOptions.set(fieldsForQueue());
}

printing::PrintingContext Desk::printingContext()
{
    return printing::PrintingContext{
        .form = m_receipt,
        .session = m_session,
        .protocols = m_protocols,
        .dialogs = m_threadDialogs, // its non-fiscal document prints on the queue's thread
        .chbx_auto = [this] { return m_auto; },
        .switchAutoOff = [this] { setChbx_auto(false); },
        .chbx_test = [this] { return m_test; },
        .chbx_otladka = [this] { return m_otladka; },
        .chbx_email = [this] { return m_email; },
        .e_mail = [this] { return m_mail; },
        .WriteOffReceipt = [this] { return WriteOffReceipt; },
        .Timer_printcheck = &Timer_printcheck,
    };
}

exchange::CycleContext Desk::cycleContext()
{
    return exchange::CycleContext{
        .form = m_receipt,
        .protocols = m_protocols,
        .dialogs = m_dialogs,
        .clock = m_clock,
        .journal = m_journal,
        .queue = *m_queue,
        .pollTimer = Timer_loaddata,
        .moveTimer = Timer_movefile,
        .printTimer = Timer_printcheck,
        .pauseTimer = Timer_delay,
        .settleTimer = Timer_settle,
        .journalRetryTimer = Timer_journal,
        .retryMaxS = [this] { return settings.queueRetryMaxS; },
        .chbx_auto = [this] { return m_auto; },
        .switchAutoOff = [this] { setChbx_auto(false); },
        .chbx_movefile = [this] { return m_movefile; },
        .chbx_test = [this] { return m_test; },
        .chbx_rmk_atol = [this] { return m_rmkAtol; },
        .e_dir_in = [this] { return m_dirIn; },
        .e_dir_archive = [this] { return m_dirArchive; },
        .rg1 = [this] { return m_rg1; },
        .ExchangeFileName = ExchangeFileName,
        .WriteOffReceipt = WriteOffReceipt,
        .RmkReceiptLoaded = RmkReceiptLoaded,
        .RmkDbFolder = [this] { return RmkDbFolder; },
        .e_testcheck = [this] { return m_testcheck; },
        .E_posnum = m_posnum,
        .e_lastposnum = m_lastposnum,
        .settleMs = [this] { return settings.exchangeSettleMs; },
        .settleMaxS = [this] { return settings.exchangeSettleMaxS; },
        .resultsDir = [this] { return settings.exchangeResultsDir; },
        .rmkOpenWaitMin = [this] { return settings.rmkOpenWaitMin; },
    };
}

void Desk::connectTimers()
{
    Timer_loaddata.setHandler([this] { guarded([this] { Timer_loaddataTimer(); }); });
    Timer_movefile.setHandler([this] { guarded([this] { Timer_movefileTimer(); }); });
    Timer_printcheck.setHandler([this] { guarded([this] { Timer_printcheckTimer(); }); });
    Timer_delay.setHandler([this] { guarded([this] { Timer_delayTimer(); }); });
    Timer_to_try.setHandler([this] { guarded([this] { Timer_to_tryTimer(); }); });
    Timer_settle.setHandler([this] { guarded([this] { m_cycle.settleTick(); }); });
    Timer_journal.setHandler([this] { guarded([this] { m_cycle.journalRetryTick(); }); });
    Timer_health.setHandler([this] { guarded([this] { Timer_healthTimer(); }); });
    // The queue's next try is a command like the print step: never inside another print or report
    // (the timer ticks again later). On its own thread the queue times its tries itself.
    if (m_deskThreadQueue) {
        m_deskThreadQueue->retryTimer().setHandler([this] {
            guarded([this] {
                const BusyScope busy(m_commandRunning);
                if (busy)
                    m_queue->run();
            });
        });
    }
}

void Desk::connectModels()
{
    // A new reading of the register may bring or take away the warnings of the tray and the window.
    connect(&m_watch, &health::RegisterWatch::changed, this, [this] { changedOutsideHandlers(); });
    connect(&m_cycle, &exchange::ExchangeCycle::wakeRequested, this,
            [this] { guarded([this] { Timer_loaddataTimer(); }); });
    connect(&m_cycle, &exchange::ExchangeCycle::salesChanged, this, [this] {
        m_lstFilesDirty = true;
        refreshLst_posnum();
    });
    // A receipt cleared, typed or pasted by the cashier is no longer a write-off from the
    // cashier database (the imports set the flag after their rows).
    connect(&m_receipt, &receipt::ReceiptForm::composed, this, [this] { WriteOffReceipt = false; });
    connect(m_queue.get(), &sales::Queue::stateChanged, this, &Desk::changedOutsideHandlers);
    connect(&m_cycle, &exchange::ExchangeCycle::stateChanged, this, &Desk::changedOutsideHandlers);
    connect(&m_receipt, &receipt::ReceiptForm::changed, this, &Desk::changedOutsideHandlers);
    connect(&m_cashJob, &cashdb::CashReportJob::progressChanged, this, [this](int perMille) {
        m_cashProgress = perMille;
        changedOutsideHandlers();
    });
    connect(&m_cashJob, &cashdb::CashReportJob::finished, this, [this] {
        cashdb::CashReportOutcome outcome = m_cashJob.takeOutcome();
        // The calculation's end is no command: it is taken even while a print runs.
        runGuarded([&] { cashReportFinished(outcome); });
    });
}

} // namespace zarvel::app
