#include "sales/printqueue.h"

#include "core/clock.h"
#include "core/dialogs.h"
#include "core/error.h"
#include "core/protocols.h"
#include "fiscal/driversession.h"
#include "fiscal/fiscaldriver.h"
#include "sales/outcome.h"
#include "sales/receiptsnapshot.h"

#include <QScopedValueRollback>
#include <utility>

namespace zarvel::sales {

using fiscal::FiscalDriver;
using fiscal::Libfptr;
using printing::PrintResult;
using printing::PrintStatus;

namespace {

constexpr int kFirstPauseMs = 1000;
constexpr int kShiftExpired = 68; // LIBFPTR_ERROR_SHIFT_EXPIRED
const QString kWaitPrefix = QStringLiteral("Ожидает ККМ: ");
const QString kNotClosed = QStringLiteral("Продажа %1 еще не закрыта на РМК: она напечатается, когда ее закроют");

QString codeText(FiscalDriver &driver, int code)
{
    QString text;
    try {
        text = driver.errorDescription();
    } catch (const Error &e) {
        text = e.message();
    }
    return code != 0 ? text + QStringLiteral(" (код ") + QString::number(code) + QLatin1Char(')') : text;
}

} // namespace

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
    : QObject(parent),
      m_ctx(std::move(context)),
      m_retry(m_ctx.scheduler, QStringLiteral("Timer_queue"), kFirstPauseMs)
{
    m_form = std::make_unique<receipt::ReceiptForm>(m_ctx.dialogs, m_ctx.protocols, m_ctx.systemSeparator);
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
    pc.beforeOpen = [this](const printing::PrintIntent &intent) {
        try {
            SalesJournal &j = m_ctx.journal();
            j.markPrinting(m_printing, intent);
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
        return 1000 * qBound(0, m_ctx.markingCheckTimeoutS ? m_ctx.markingCheckTimeoutS() : 60, 3600);
    };
    pc.markingAllowOffline = [this] { return m_ctx.markingAllowOffline && m_ctx.markingAllowOffline(); };
    m_printer = std::make_unique<printing::ReceiptPrinter>(std::move(pc));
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

int PrintQueue::checkLimitMs() const
{
    qint64 limit = qint64(qMax(0, m_ctx.checkLimitS ? m_ctx.checkLimitS() : 60)) * 1000;
    if (m_deadline.isValid())
        limit = qBound<qint64>(0, m_ctx.clock.now().msecsTo(m_deadline), limit);
    return int(limit);
}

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

void PrintQueue::halt(const QString &reason)
{
    m_haltReason = reason;
    m_ctx.protocols.writelogAlways(reason + QStringLiteral(": печать чеков остановлена"));
    emit stateChanged();
}

void PrintQueue::waitFor(const QString &reason)
{
    m_waitReason = reason;
    if (m_waitSaid != reason) {
        m_ctx.protocols.writelogAlways(kWaitPrefix + reason);
        m_waitSaid = reason;
    }
}

QString PrintQueue::waitText() const
{
    return m_waitReason.isEmpty() ? QString() : kWaitPrefix + m_waitReason;
}

void PrintQueue::request()
{
    if (m_running || (waiting() && m_retry.enabled()))
        return;
    run();
}

bool PrintQueue::connectRegister()
{
    log(QStringLiteral("Подключаем ККМ"));
    if (m_ctx.session.driverinitial())
        return true;
    QString why = m_ctx.session.startFailure();
    if (why.isEmpty()) {
        if (FiscalDriver *d = m_ctx.session.driver())
            why = codeText(*d, 0);
    }
    waitFor(QStringLiteral("нет связи с ККМ") + (why.isEmpty() ? QString() : QStringLiteral(" (") + why + QLatin1Char(')')));
    m_noConnection = true;
    return false;
}

void PrintQueue::disconnectRegister()
{
    try {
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
    const QScopedValueRollback running(m_running, true);
    const QScopedValueRollback who(m_attended, attended == Attended::Yes && !m_nobodyAtScreen);
    m_retry.setEnabled(false);
    if (halted())
        return;
    SalesJournal *j = journalOrHalt();
    if (!j)
        return;
    const QString waitedFor = m_waitReason;
    m_waitReason.clear();
    m_noConnection = false;
    bool connected = false;
    bool retriedState = false;
    try {
        for (;;) {
            if (m_deadline.isValid() && m_ctx.clock.now() >= m_deadline) {
                waitFor(QStringLiteral("время ожидания истекло"));
                break;
            }
            const std::optional<Sale> sale = j->firstPending();
            // A report comes after the sales to settle and before those still to print.
            const bool reportNow = !m_reports.isEmpty() && (!sale || !needsSettling(sale->state));
            if (!sale && !reportNow)
                break;
            if (!connected) {
                if (!connectRegister())
                    break;
                connected = true;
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
                    outcome = printReport(*driver, report.kind);
                } catch (const Error &e) {
                    outcome.reason = QStringLiteral("сбой драйвера ККМ (") + e.message() + QLatin1Char(')');
                }
                if (report.done)
                    report.done(outcome);
                continue;
            }
            const Step next = handle(*driver, *j, *sale, retriedState);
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
        // The sale that waits shows why, on the page "Отпечатано" too.
        if (waiting()) {
            if (const std::optional<Sale> first = j->firstPending();
                first && first->state == SaleState::Loaded && first->reason != m_waitReason)
                j->markLoaded(first->id, m_waitReason);
        }
    } catch (const JournalError &e) {
        halt(e.message());
    }
    if (connected)
        disconnectRegister();
    if (!m_reports.isEmpty()) {
        ReportOutcome notPrinted;
        notPrinted.reason = halted() ? m_haltReason : m_waitReason.isEmpty() ? QStringLiteral("нет связи с ККМ") : m_waitReason;
        answerReports(notPrinted);
    }
    if (halted()) {
        m_waitReason.clear();
    } else if (waiting()) {
        const int maxMs = qMax(1, m_ctx.retryMaxS ? m_ctx.retryMaxS() : 60) * 1000;
        m_retry.setInterval(qMin(m_pauseMs, maxMs));
        m_retry.setEnabled(true);
        m_pauseMs = qMin(m_pauseMs * 2, maxMs);
    } else {
        m_pauseMs = kFirstPauseMs;
        m_waitSaid.clear();
    }
    if (waitedFor != m_waitReason || halted())
        emit stateChanged();
    emit salesChanged();
}

// One sale: settled when its outcome is not known, else the register made ready and the sale
// printed.
PrintQueue::Step PrintQueue::handle(FiscalDriver &driver, SalesJournal &j, const Sale &sale, bool secondTry)
{
    try {
        if (needsSettling(sale.state))
            return settle(driver, j, sale);
        const Step ready = makeReady(driver, sale);
        return ready == Step::Next ? print(j, sale, secondTry) : ready;
    } catch (const JournalError &) {
        throw;
    } catch (const Error &e) {
        // The driver component failed: the register cannot be used now.
        waitFor(QStringLiteral("сбой драйвера ККМ (") + e.message() + QLatin1Char(')'));
        return Step::Wait;
    }
}

// Before each document: the register's state must let it through.
PrintQueue::Step PrintQueue::makeReady(FiscalDriver &driver, const Sale &sale)
{
    const printing::RegisterStatus status = printing::queryStatus(driver);
    if (!status.answered) {
        const Outcome o = status.errorCode == 0 ? Outcome::NotAvailable : outcomeOfCode(status.errorCode);
        if (o == Outcome::Refused)
            log(QStringLiteral("ККМ не сообщила свое состояние: ") + status.error);
        waitFor(QStringLiteral("ККМ не сообщила свое состояние (") + status.error + QLatin1Char(')'));
        return Step::Wait;
    }
    if (const QString failed = cancelLeftoverReceipt(driver, status); !failed.isEmpty()) {
        waitFor(failed);
        return Step::Wait;
    }
    const bool closeShift = status.shiftState == fiscal::LIBFPTR_SS_EXPIRED || m_closeShiftFirst;
    m_closeShiftFirst = false;
    if (closeShift && autoZFor(sale)) {
        // No receipt is open here: one left over was cancelled above.
        m_ctx.protocols.writelogAlways(QStringLiteral("Смена превысила 24 часа: снимаем Z-отчет перед чеком ") + sale.key);
        const ReportOutcome z = printReport(driver, ReportKind::Z);
        if (!z.ok) {
            waitFor(QStringLiteral("смена превысила 24 часа, Z-отчет не снят (") + z.reason + QLatin1Char(')'));
            return Step::Wait;
        }
    } else if (status.shiftState == fiscal::LIBFPTR_SS_EXPIRED) {
        waitFor(QStringLiteral("смена превысила 24 часа, снимите Z-отчет"));
        return Step::Wait;
    }
    if (!status.paperPresent) {
        waitFor(QStringLiteral("нет бумаги"));
        return Step::Wait;
    }
    if (status.coverOpened) {
        waitFor(QStringLiteral("открыта крышка ККМ"));
        return Step::Wait;
    }
    // A document interrupted by paper out is printed to its end before the next one.
    if (const int r = driver.continuePrint(); r != 0) {
        if (outcomeOfCode(-r) != Outcome::Refused) {
            waitFor(QStringLiteral("документ не допечатан (") + codeText(driver, -r) + QLatin1Char(')'));
            return Step::Wait;
        }
    }
    return Step::Next;
}

std::optional<printing::PrintIntent> PrintQueue::intentOf(const Sale &sale)
{
    if (sale.intent.writeOff || sale.intent.receiptType || sale.intent.total) {
        printing::PrintIntent intent = sale.intent;
        intent.expectedNumber = sale.expectedNumber;
        return intent;
    }
    // Recorded before the intent was kept: the stored receipt tells its type and total.
    bool ok = false;
    receipt::ReceiptForm form(m_ctx.dialogs, m_ctx.protocols, m_ctx.systemSeparator);
    const bool writeOff = restoreReceipt(form, sale.receipt, &ok);
    if (!ok)
        return std::nullopt;
    printing::PrintIntent intent;
    intent.expectedNumber = sale.expectedNumber;
    intent.writeOff = writeOff;
    intent.receiptType = printing::receiptTypeConstant(form.cb_type_check().text());
    if (const std::optional<receipt::Money> total =
            receipt::Money::tryParse(form.e_sum_plusnds().trimmed(), form.systemSeparator()))
        intent.total = fiscal::Amount::fromUnits(total->raw());
    return intent;
}

// A sale sent while its outcome was lost: its document is read back before anything else.
PrintQueue::Step PrintQueue::settle(FiscalDriver &driver, SalesJournal &j, const Sale &sale)
{
    const std::optional<printing::PrintIntent> intent = intentOf(sale);
    if (!intent) {
        waitFor(QStringLiteral("чек ") + sale.key + QStringLiteral(" в журнале не читается, проверьте его по ККМ"));
        return Step::Wait;
    }
    PrintResult r;
    if (intent->writeOff) {
        // The write-off has no fiscal number. Its intent is recorded just before the document is
        // begun: one still open is cancelled and printed again; one the register no longer holds
        // was closed.
        const int cancelled = driver.cancelReceipt();
        if (cancelled == 0)
            r = printing::notPrintedResult(QStringLiteral("списание не было закрыто и отменено"));
        else if (outcomeOfCode(-cancelled) == Outcome::NotAvailable)
            r = printing::unknownResult(codeText(driver, -cancelled), 0);
        else
            r = printing::printedResult(0, QString());
    } else {
        r = printing::settlePrint(driver, *intent);
        if (r.status == PrintStatus::Unknown && r.errorCode != 0 && outcomeOfCode(r.errorCode) == Outcome::Refused)
            r = printing::notPrintedResult(r.reason, intent->expectedNumber, r.errorCode);
    }
    switch (r.status) {
    case PrintStatus::Printed:
        j.markDone(sale.id, r.documentNumber, r.fiscalSign);
        m_ctx.protocols.writelogAlways(QStringLiteral("Чек ") + sale.key + QStringLiteral(" напечатан ККМ (документ №") +
                                       QString::number(r.documentNumber) + QStringLiteral(")"));
        finished(j, sale.id);
        return Step::Next;
    case PrintStatus::NotPrinted:
        j.markLoaded(sale.id, r.reason);
        m_ctx.protocols.writelogAlways(QStringLiteral("Чек ") + sale.key + QStringLiteral(" не был напечатан ККМ (") +
                                       r.reason + QStringLiteral("): печатаем его снова"));
        return Step::Next;
    case PrintStatus::Unknown:
    case PrintStatus::Waiting:
        break;
    }
    waitFor(QStringLiteral("не известно, напечатан ли чек ") + sale.key + QStringLiteral(" (") + r.reason +
            QLatin1Char(')'));
    return Step::Wait;
}

PrintQueue::Step PrintQueue::print(SalesJournal &j, const Sale &sale, bool secondTry)
{
    receipt::ReceiptForm &form = *m_form;
    form.vrtgrd1().setRowCount(1);
    form.btn_clear_checkClick();
    bool ok = false;
    const bool writeOff = restoreReceipt(form, sale.receipt, &ok);
    if (!ok) {
        j.markFailed(sale.id, QStringLiteral("чек в журнале не читается"));
        m_ctx.protocols.writelogAlways(QStringLiteral("Чек не напечатан: ") + sale.key +
                                       QStringLiteral(" (чек в журнале не читается)"));
        finished(j, sale.id);
        return Step::Next;
    }
    m_intentError.clear();
    PrintResult result;
    {
        const QScopedValueRollback printing(m_printing, sale.id);
        const QScopedValueRollback email(m_saleEmail, receiptEmail(sale.receipt));
        result = writeOff ? m_printer->printWriteOff()
                          : m_printer->PrintFR(form.cb_type_check().text(), form.e_numberoper(), form.vrtgrd1());
    }
    if (!m_intentError.isEmpty()) {
        // Nothing was sent: the journal could not record what was about to be printed.
        halt(m_intentError);
        return Step::Stop;
    }
    step(QueueStep::Printed, sale.id);
    Step next = Step::Next;
    switch (result.status) {
    case PrintStatus::Printed:
        j.markDone(sale.id, result.documentNumber, result.fiscalSign);
        finished(j, sale.id);
        break;
    case PrintStatus::Unknown:
    case PrintStatus::Waiting:
        j.markUnknown(sale.id, result.expectedNumber, result.reason);
        m_ctx.protocols.writelogAlways(QStringLiteral("Неизвестно, напечатан ли чек ") + sale.key + QStringLiteral(" (") +
                                       result.reason + QStringLiteral("): проверим по ККМ перед следующей печатью"));
        waitFor(QStringLiteral("не известно, напечатан ли чек ") + sale.key);
        next = Step::Wait;
        break;
    case PrintStatus::NotPrinted: {
        const QString reason = result.reason.isEmpty() ? QStringLiteral("ККМ не напечатала чек") : result.reason;
        Outcome o = Outcome::Refused;
        if (result.unavailable) {
            o = Outcome::NotAvailable;
        } else if (result.errorCode != 0) {
            o = outcomeOfCode(result.errorCode);
            if (result.errorCode == kIncorrectData && m_incorrectData.contains(sale.id))
                o = Outcome::Refused;
            else if (result.errorCode == kIncorrectData)
                m_incorrectData.insert(sale.id);
        }
        if (o == Outcome::StateInTheWay && secondTry)
            o = Outcome::NotAvailable;
        if (result.errorCode == kShiftExpired && !secondTry && autoZFor(sale)) {
            // The register refused the receipt for the shift's age: the shift is closed first.
            m_closeShiftFirst = true;
            o = Outcome::StateInTheWay;
        }
        if (o == Outcome::Refused) {
            j.markFailed(sale.id, reason);
            m_incorrectData.remove(sale.id);
            m_ctx.protocols.writelogAlways(QStringLiteral("Чек не напечатан: ") + sale.key + QStringLiteral(" (") + reason +
                                           QStringLiteral(")"));
            finished(j, sale.id);
            break;
        }
        j.markLoaded(sale.id, reason);
        if (o == Outcome::NotAvailable) {
            waitFor(reason);
            next = Step::Wait;
        } else {
            next = Step::Again;
        }
        break;
    }
    }
    step(QueueStep::OutcomeRecorded, sale.id);
    return next;
}

// A pass tells of its changes once at its end (salesChanged); an action outside a pass tells itself.
void PrintQueue::finished(SalesJournal &j, qint64 id)
{
    if (const std::optional<Sale> s = j.sale(id))
        emit saleFinished(*s);
}

// A receipt left open by an earlier print (its sale was settled first): nothing fiscal is in it;
// it is cancelled so that the next document can be made. Empty, or why it could not be.
QString PrintQueue::cancelLeftoverReceipt(FiscalDriver &driver, const printing::RegisterStatus &status)
{
    if (!status.answered || !status.receiptOpen)
        return QString();
    m_ctx.protocols.writelogAlways(QStringLiteral("В ККМ открыт чек, оставшийся от прерванной печати: отменяем"));
    if (const int r = driver.cancelReceipt(); r != 0)
        return QStringLiteral("открытый чек не отменен (") + codeText(driver, -r) + QLatin1Char(')');
    return QString();
}

bool PrintQueue::autoZFor(const Sale &sale) const
{
    return m_ctx.autoZ && m_ctx.autoZ() && sale.source != QLatin1String("manual");
}

ReportOutcome PrintQueue::printReport(FiscalDriver &driver, ReportKind kind)
{
    const QString name = kind == ReportKind::Z ? QStringLiteral("Z-отчет") : QStringLiteral("X-отчет");
    ReportOutcome outcome;
    outcome.reached = true;
    if (const QString failed = cancelLeftoverReceipt(driver, printing::queryStatus(driver)); !failed.isEmpty()) {
        outcome.reason = failed;
        m_ctx.protocols.writelogAlways(name + QStringLiteral(" не напечатан: ") + outcome.reason);
        return outcome;
    }
    driver.setParam(Libfptr::LIBFPTR_PARAM_REPORT_TYPE,
                    kind == ReportKind::Z ? Libfptr::LIBFPTR_RT_CLOSE_SHIFT : Libfptr::LIBFPTR_RT_X);
    if (const int r = driver.report(); r != 0) {
        outcome.reason = codeText(driver, -r);
        m_ctx.protocols.writelogAlways(name + QStringLiteral(" не напечатан: ") + outcome.reason);
        return outcome;
    }
    outcome.ok = true;
    if (kind == ReportKind::Z) {
        const printing::LastDocument last = printing::queryLastDocument(driver);
        outcome.documentNumber = qMax<qint64>(0, last.number);
        outcome.fiscalSign = last.fiscalSign;
        m_ctx.protocols.writelogAlways(name + QStringLiteral(" напечатан (документ №") +
                                       QString::number(outcome.documentNumber) + QLatin1Char(')'));
    } else {
        m_ctx.protocols.writelogAlways(name + QStringLiteral(" напечатан"));
    }
    return outcome;
}

void PrintQueue::answerReports(const ReportOutcome &outcome)
{
    const QList<PendingReport> reports = std::exchange(m_reports, {});
    for (const PendingReport &r : reports) {
        m_ctx.protocols.writelogAlways((r.kind == ReportKind::Z ? QStringLiteral("Z-отчет") : QStringLiteral("X-отчет")) +
                                       QStringLiteral(" не напечатан: ") + outcome.reason);
        if (r.done)
            r.done(outcome);
    }
}

void PrintQueue::requestReport(ReportKind kind, std::function<void(const ReportOutcome &)> done)
{
    m_reports.append({kind, std::move(done)});
    if (m_running)
        return; // the pass that runs takes it
    if (halted()) {
        ReportOutcome o;
        o.reason = m_haltReason;
        answerReports(o);
        return;
    }
    run();
}

std::optional<RegisterInfo> PrintQueue::readRegister()
{
    if (m_running)
        return std::nullopt;
    const QScopedValueRollback running(m_running, true);
    RegisterInfo info;
    if (!m_ctx.session.driverinitial() || !m_ctx.session.driver()) {
        info.error = m_ctx.session.startFailure().isEmpty() ? QStringLiteral("нет связи с ККМ") : m_ctx.session.startFailure();
        disconnectRegister();
        return info;
    }
    try {
        FiscalDriver &driver = *m_ctx.session.driver();
        const printing::RegisterStatus status = printing::queryStatus(driver);
        info.connected = status.answered;
        if (!status.answered)
            info.error = status.error;
        else
            info.shiftState = status.shiftState;
        const printing::LastDocument last = printing::queryLastDocument(driver);
        info.lastDocument = last.number;
        info.lastFiscalSign = last.fiscalSign;
        if (info.connected) {
            const printing::RegisterCounters counters = printing::queryCounters(driver);
            info.shiftNumber = counters.shiftNumber;
            info.unsent = counters.unsent;
        }
    } catch (const Error &e) {
        info.connected = false;
        info.error = e.message();
    }
    disconnectRegister();
    return info;
}

// ---- The cashier's actions

bool PrintQueue::printNow(qint64 id, QString *why)
{
    SalesJournal *j = journalOrHalt();
    if (!j) {
        *why = m_haltReason;
        return false;
    }
    const std::optional<Sale> sale = j->sale(id);
    if (!sale) {
        *why = QStringLiteral("Продажи %1 нет в журнале").arg(id);
        return false;
    }
    if (sale->state == SaleState::Done || sale->state == SaleState::Test) {
        *why = QStringLiteral("Продажа %1 уже завершена").arg(id);
        return false;
    }
    if (sale->state == SaleState::Open) {
        *why = kNotClosed.arg(id);
        return false;
    }
    if (sale->state == SaleState::Failed) {
        j->markLoaded(id, QStringLiteral("поставлен в очередь кассиром"));
        m_ctx.protocols.writelogAlways(QStringLiteral("Чек ") + sale->key + QStringLiteral(" снова поставлен в очередь"));
        emit saleFinished(*j->sale(id));
    }
    clearHalt();
    run(Attended::Yes);
    return true;
}

bool PrintQueue::markPrinted(qint64 id, qint64 number, QString *why)
{
    SalesJournal *j = journalOrHalt();
    if (!j) {
        *why = m_haltReason;
        return false;
    }
    const std::optional<Sale> sale = j->sale(id);
    if (sale && sale->state == SaleState::Open) {
        *why = kNotClosed.arg(id);
        return false;
    }
    if (!sale || !(isPending(sale->state) || sale->state == SaleState::Failed)) {
        *why = sale ? QStringLiteral("Продажа %1 уже завершена").arg(id) : QStringLiteral("Продажи %1 нет в журнале").arg(id);
        return false;
    }
    if (const std::optional<Sale> other = j->doneWithDocument(number); other && other->id != id) {
        *why = QStringLiteral("Документ №%1 уже записан за продажей %2 (%3)").arg(number).arg(other->id).arg(other->key);
        return false;
    }
    std::optional<printing::PrintIntent> intent = intentOf(*sale);
    if (!intent || intent->writeOff) {
        *why = QStringLiteral("Чек продажи %1 нельзя сверить с документом ККМ").arg(id);
        return false;
    }
    intent->expectedNumber = number;
    if (m_running) {
        *why = QStringLiteral("ККМ занята печатью");
        return false;
    }
    const QScopedValueRollback running(m_running, true);
    if (!m_ctx.session.driverinitial() || !m_ctx.session.driver()) {
        *why = QStringLiteral("Нет связи с ККМ: документ не проверен");
        disconnectRegister();
        return false;
    }
    const PrintResult r = printing::settlePrint(*m_ctx.session.driver(), *intent);
    disconnectRegister();
    if (r.status != PrintStatus::Printed || r.documentNumber != number) {
        *why = QStringLiteral("Документ №%1 не подходит к продаже %2: %3").arg(number).arg(id).arg(r.reason);
        return false;
    }
    j->markDone(id, number, r.fiscalSign);
    m_ctx.protocols.writelogAlways(QStringLiteral("Чек ") + sale->key + QStringLiteral(" отмечен кассиром напечатанным (документ №") +
                                   QString::number(number) + QStringLiteral(")"));
    finished(*j, id);
    emit salesChanged();
    return true;
}

bool PrintQueue::drop(qint64 id, QString *why)
{
    SalesJournal *j = journalOrHalt();
    if (!j) {
        *why = m_haltReason;
        return false;
    }
    const std::optional<Sale> sale = j->sale(id);
    // A sale still open at its source is taken off too: it is not printed when it is finished.
    if (!sale || !(isPending(sale->state) || sale->state == SaleState::Open)) {
        *why = sale ? QStringLiteral("Продажа %1 не ждет печати").arg(id) : QStringLiteral("Продажи %1 нет в журнале").arg(id);
        return false;
    }
    if (m_running && m_printing == id) {
        *why = QStringLiteral("Чек печатается");
        return false;
    }
    j->markFailed(id, QStringLiteral("снят с очереди кассиром"));
    m_ctx.protocols.writelogAlways(QStringLiteral("Чек ") + sale->key + QStringLiteral(" снят с очереди кассиром"));
    finished(*j, id);
    emit salesChanged();
    if (!j->firstPending()) {
        m_waitReason.clear();
        m_retry.setEnabled(false);
        emit stateChanged();
    }
    return true;
}

} // namespace zarvel::sales
