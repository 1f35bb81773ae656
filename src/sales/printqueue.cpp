/*
 * Runs the print queue's passes: each pass takes the journal's pending sales oldest first,
 * connects to the register only when there is work, and prints or settles them one at a time.
 * Queued reports are slotted in between. The constructor wires a ReceiptPrinter whose callbacks
 * read the queue's fields when they are called, so m_attended, m_saleEmail, m_printing and
 * m_identity must be set before a sale is printed. A pass ends by leaving a wait or halt reason,
 * answering reports still queued, and arming the retry timer with a doubling pause. request() and
 * the retry timer both lead back into run().
 */
#include "sales/printqueue.h"

#include "core/clock.h"
#include "core/dialogs.h"
#include "core/error.h"
#include "core/protocols.h"
#include "fiscal/driversession.h"
#include "fiscal/fiscaldriver.h"
#include "sales/registertext.h"
#include "sales/salelife.h"

#include <QScopedValueRollback>
#include <utility>

namespace zarvel::sales {

using fiscal::FiscalDriver;
using fiscal::Libfptr;
using printing::PrintResult;
using printing::PrintStatus;

namespace {

// The interval retryLater() arms, and the timer's first interval.
constexpr int kFirstPauseMs = 1000;
const QString kWaitPrefix = QStringLiteral("Ожидает ККМ: ");
const QString kMarkingWaitPrefix = QStringLiteral("Ожидает системы маркировки: ");

// waitText() and the protocol line both take their prefix from here, so the screen and the log
// read alike.
const QString &waitPrefix(WaitsFor whom)
{
    return whom == WaitsFor::MarkingSystem ? kMarkingWaitPrefix : kWaitPrefix;
}

} // namespace

// OutcomeRecorded, and any value outside the enum, falls through to the return after the switch,
// so every path returns a name.
QString queueStepName(QueueStep step)
{
    switch (step) {
    case QueueStep::IntentRecorded:
        return QStringLiteral("IntentRecorded");
    case QueueStep::Printed:
        return QStringLiteral("Printed");
    case QueueStep::OutcomeRecorded:
        break;
    }
    return QStringLiteral("OutcomeRecorded");
}

PrintQueue::PrintQueue(QueueContext context, QObject *parent)
    : Queue(parent),
      m_ctx(std::move(context)),
      m_retry(m_ctx.scheduler, QStringLiteral("Timer_queue"), kFirstPauseMs)
{
    // m_form is built first because the printing context below holds a reference to it.
    m_form = std::make_unique<receipt::ReceiptForm>(m_ctx.dialogs, m_ctx.protocols, m_ctx.systemSeparator);
    // These callbacks read m_attended and m_saleEmail on each call, not once here. The debug flag
    // counts only in an attended pass, and a sale's own e-mail address wins over the checkbox and
    // field.
    printing::PrintingContext pc{*m_form,
                                 m_ctx.session,
                                 m_ctx.protocols,
                                 m_ctx.dialogs,
                                 [this] { return !m_attended; },
                                 [] {},
                                 [] { return false; },
                                 [this] { return m_attended && m_ctx.chbx_otladka && m_ctx.chbx_otladka(); },
                                 [this] { return !m_saleEmail.isEmpty() || (m_ctx.chbx_email && m_ctx.chbx_email()); },
                                 [this] {
                                     if (!m_saleEmail.isEmpty())
                                         return m_saleEmail;
                                     return m_ctx.e_mail ? m_ctx.e_mail() : QString();
                                 },
                                 [] { return false; },
                                 nullptr};
    // The intent carries the serials m_identity read at connect time. A false return hands the
    // journal failure back to the printer, and its message is kept in m_intentError.
    pc.beforeOpen = [this](const printing::PrintIntent &intent) {
        try {
            printing::PrintIntent recorded = intent;
            recorded.registerSerial = m_identity.registerSerial;
            recorded.storageSerial = m_identity.storageSerial;
            SaleLife(m_ctx.journal(), nullptr).sending(m_printing, recorded);
            step(QueueStep::IntentRecorded, m_printing);
            return true;
        } catch (const JournalError &e) {
            m_intentError = e.message();
            return false;
        }
    };
    pc.pause = [this](int ms) { m_ctx.scheduler.wait(ms); };
    pc.checkLimitMs = [this] { return checkLimitMs(); };
    pc.markingTimeoutMs = [this] {
        // Seconds are clamped to 0..3600 and then turned into milliseconds. If unset, 60 gives
        // 60000; a setting of 5000 gives 3600000.
        return 1000 * qBound(0, m_ctx.markingCheckTimeoutS ? m_ctx.markingCheckTimeoutS() : 60, 3600);
    };
    pc.markingAllowOffline = [this] { return m_ctx.markingAllowOffline && m_ctx.markingAllowOffline(); };
    m_printer = std::make_unique<printing::ReceiptPrinter>(std::move(pc));
    // The timer is switched off first so one arming gives one pass; run() also switches it off.
    m_retry.setHandler([this] {
        m_retry.setEnabled(false);
        run();
    });
}

PrintQueue::~PrintQueue() = default;

void PrintQueue::log(const QString &text)
{
    m_ctx.protocols.writelog(text);
}

// A missing sale or a failing journal skips the hook quietly, so a test hook never breaks a print.
void PrintQueue::step(QueueStep s, qint64 id)
{
    if (!onStep)
        return;
    try {
        if (const std::optional<Sale> sale = m_ctx.journal().sale(id))
            onStep(s, *sale);
    } catch (const JournalError &) {
    }
}

// With the default of 60 the limit is 60000. If the deadline is 15000 ms away it becomes 15000; if
// the deadline has passed (-500) it becomes 0. A negative setting counts as 0.
int PrintQueue::checkLimitMs() const
{
    qint64 limit = qint64(qMax(0, m_ctx.checkLimitS ? m_ctx.checkLimitS() : 60)) * 1000;
    if (const std::optional<qint64> left = msLeft())
        limit = qBound<qint64>(0, *left, limit);
    return int(limit);
}

// The wall-clock distance is converted once into a monotonic target. A deadline 30 s away at
// monotonic 1000 is stored as 31000.
void PrintQueue::setDeadline(const QDateTime &deadline)
{
    m_deadlineMs.reset();
    if (deadline.isValid())
        m_deadlineMs = m_ctx.clock.monotonicMs() + m_ctx.clock.now().msecsTo(deadline);
}

std::optional<qint64> PrintQueue::msLeft() const
{
    if (!m_deadlineMs)
        return std::nullopt;
    return *m_deadlineMs - m_ctx.clock.monotonicMs();
}

// The state is forced to Loaded whatever the caller set. A JournalError propagates, so an
// unrecorded sale gets no id.
qint64 PrintQueue::enqueue(Sale sale)
{
    sale.state = SaleState::Loaded;
    const qint64 id = m_ctx.journal().add(sale);
    emit salesChanged();
    return id;
}

SalesJournal *PrintQueue::journalOrHalt()
{
    try {
        return &m_ctx.journal();
    } catch (const JournalError &e) {
        halt(e.message());
        return nullptr;
    }
}

// The journal cannot be used: nothing is printed until it can; the queue tries it again after the
// pause that doubles, from every entry point (request, the retry timer, the cashier's actions).
void PrintQueue::halt(const QString &reason)
{
    // A reason is logged only when it changes, so repeated retries do not fill the protocol.
    if (reason != m_haltReason)
        m_ctx.protocols.writelogAlways(reason + QStringLiteral(": печать чеков остановлена, повторим позже"));
    m_haltReason = reason;
    emit stateChanged();
}

void PrintQueue::waitFor(const QString &reason, WaitsFor whom)
{
    m_waitReason = reason;
    m_waitsFor = whom;
    // m_waitSaid is cleared in scheduleNextTry once nothing waits, so the same reason is logged
    // again if it returns later.
    if (m_waitSaid != reason) {
        m_ctx.protocols.writelogAlways(waitPrefix(whom) + reason);
        m_waitSaid = reason;
    }
}

QString PrintQueue::waitText() const
{
    return m_waitReason.isEmpty() ? QString() : waitPrefix(m_waitsFor) + m_waitReason;
}

void PrintQueue::retryLater()
{
    // An armed timer is left as it is; a pending backoff pause is neither shortened nor restarted.
    if (m_retry.enabled())
        return;
    m_retry.setInterval(kFirstPauseMs);
    m_retry.setEnabled(true);
}

void PrintQueue::withRegister(const std::function<void(fiscal::DriverSession &, Dialogs &)> &job)
{
    job(m_ctx.session, m_ctx.dialogs);
}

void PrintQueue::request()
{
    // A pass is skipped when one is already running, or when the queue waits or is halted with its
    // timer armed: the pause then decides when to try.
    if (m_running || ((waiting() || halted()) && m_retry.enabled()))
        return;
    run();
}

bool PrintQueue::connectRegister()
{
    log(QStringLiteral("Подключаем ККМ"));
    if (m_ctx.session.driverinitial())
        return true;
    // The reason comes from the session's start failure, and only when that is empty from the
    // driver's error text.
    QString why = m_ctx.session.startFailure();
    if (why.isEmpty()) {
        if (FiscalDriver *d = m_ctx.session.driver())
            why = registerErrorText(*d, 0);
    }
    waitFor(QStringLiteral("нет связи с ККМ") + (why.isEmpty() ? QString() : QStringLiteral(" (") + why + QLatin1Char(')')));
    // waitingForConnection() reports this flag; run() resets it before each pass.
    m_noConnection = true;
    return false;
}

void PrintQueue::disconnectRegister()
{
    try {
        // Events are processed before disconnecting; a driver error here is only logged.
        m_ctx.dialogs.processEvents();
        m_ctx.session.disconnect_kkm();
    } catch (const Error &e) {
        log(e.message());
    }
}

void PrintQueue::run(Attended attended)
{
    if (m_running)
        return;
    // Both values are restored on every return. The pass counts as attended only if the caller
    // asked for it and someone is at the screen.
    const QScopedValueRollback running(m_running, true);
    const QScopedValueRollback who(m_attended, attended == Attended::Yes && !m_nobodyAtScreen);
    // This pass decides the next try itself, in scheduleNextTry.
    m_retry.setEnabled(false);
    SalesJournal *j = journalOrHalt();
    if (!j) {
        scheduleNextTry();
        return;
    }
    // The journal opened again, so the halt is lifted.
    if (halted()) {
        m_ctx.protocols.writelogAlways(QStringLiteral("Журнал продаж снова доступен: печать чеков продолжается"));
        m_haltReason.clear();
        emit stateChanged();
    }
    // The old reason is kept to decide on stateChanged. It is cleared so that a pass which
    // finishes its work leaves no wait behind.
    const QString waitedFor = m_waitReason;
    m_waitReason.clear();
    m_noConnection = false;
    bool connected = false;
    try {
        connected = passOver(*j);
        // The sale that waits shows why, on the page "Отпечатано" too.
        if (waiting()) {
            // The journal is written only when the first Loaded sale's stored reason differs, not
            // on every pass.
            if (const std::optional<Sale> first = j->firstPending();
                first && first->state == SaleState::Loaded && first->reason != m_waitReason)
                SaleLife(*j, nullptr).showWaiting(*first, m_waitReason);
        }
    } catch (const JournalError &e) {
        halt(e.message());
    }
    if (connected)
        disconnectRegister();
    // Reports still queued are answered as passing, with the halt reason, the wait reason, or "no
    // link" by default.
    if (!m_reports.isEmpty()) {
        ReportOutcome notPrinted;
        notPrinted.passing = true;
        notPrinted.reason = halted() ? m_haltReason : m_waitReason.isEmpty() ? QStringLiteral("нет связи с ККМ") : m_waitReason;
        answerReports(notPrinted);
    }
    scheduleNextTry();
    // The state is announced when the wait reason changed or the queue stays halted.
    if (waitedFor != m_waitReason || halted())
        emit stateChanged();
    emit salesChanged();
}

bool PrintQueue::passOver(SalesJournal &j)
{
    bool connected = false;
    bool retriedState = false;
    for (;;) {
        // The deadline and the stop request are checked before each item, so a stop takes effect
        // after the current sale.
        if (const std::optional<qint64> left = msLeft(); (left && *left <= 0) || m_stopAsked) {
            waitFor(m_stopAsked ? QStringLiteral("программа останавливается") : QStringLiteral("время ожидания истекло"));
            break;
        }
        const std::optional<Sale> sale = j.firstPending();
        // A report comes after the sales to settle and before those still to print.
        const bool reportNow = !m_reports.isEmpty() && (!sale || !needsSettling(sale->state));
        if (!sale && !reportNow)
            break;
        // The connection is made lazily, once per pass. Identity is read and lost reports are
        // settled right after it.
        if (!connected) {
            if (!connectRegister())
                break;
            connected = true;
            if (FiscalDriver *d = m_ctx.session.driver()) {
                m_identity = printing::queryIdentity(*d);
                settleLostReports(*d, j); // before anything is sent that moves the count of documents
            }
        }
        FiscalDriver *driver = m_ctx.session.driver();
        if (!driver) {
            waitFor(QStringLiteral("нет связи с ККМ"));
            break;
        }
        if (reportNow) {
            const PendingReport report = m_reports.takeFirst();
            ReportOutcome outcome;
            try {
                outcome = report.entry ? printJournaledReport(*driver, j, report.entry)
                                       : printReport(*driver, report.kind);
            } catch (const Error &e) {
                outcome.passing = true;
                outcome.reason = QStringLiteral("сбой драйвера ККМ (") + e.message() + QLatin1Char(')');
            }
            if (report.done)
                report.done(outcome);
            // A journaled report left in Printing ends the pass, since nothing may move the
            // document count before it is settled.
            if (const std::optional<ReportEntry> entry = report.entry ? j.report(report.entry) : std::nullopt;
                entry && entry->state == ReportState::Printing) {
                // Its outcome is lost: nothing else may move the register's count of documents
                // before it is settled.
                waitFor(QStringLiteral("не известно, напечатан ли ") + reportCaption(entry->kind));
                break;
            }
            continue;
        }
        // Again is honoured once per sale: retriedState passes secondTry to handle() and is reset
        // only after Next. Wait and Stop end the pass.
        const Step next = handle(*driver, j, *sale, retriedState);
        if (next == Step::Again) {
            // The register's state was in the way: made ready once more, tried again.
            retriedState = true;
            continue;
        }
        if (next != Step::Next)
            break;
        retriedState = false;
        if (m_ctx.betweenSales)
            m_ctx.betweenSales();
    }
    return connected;
}

void PrintQueue::scheduleNextTry()
{
    // While halted, no wait reason is kept.
    if (halted())
        m_waitReason.clear();
    // With nothing waiting, the backoff restarts from its floor and the last logged reason is
    // forgotten.
    if (!halted() && !waiting()) {
        m_pause.reset();
        m_waitSaid.clear();
        return;
    }
    // The ceiling is at least 1 s: retry_max_s=0 gives 1000 ms.
    m_pause.setCeilingMs(qint64(qMax(1, m_ctx.retryMaxS ? m_ctx.retryMaxS() : 60)) * 1000);
    m_retry.setInterval(int(m_pause.next()));
    m_retry.setEnabled(true);
}

// A pass tells of its changes once at its end (salesChanged); an action outside a pass tells itself.
void PrintQueue::finished(SalesJournal &j, qint64 id)
{
    if (const std::optional<Sale> s = j.sale(id))
        emit saleFinished(*s);
}

} // namespace zarvel::sales
