// The reports the queue prints between sales (X and Z, the Z before a sale of a shift over 24 hours)
// and what it reads of the register for the window and the API.

#include "sales/printqueue.h"

#include "core/clock.h"
#include "core/error.h"
#include "core/protocols.h"
#include "fiscal/driversession.h"
#include "fiscal/fiscaldriver.h"
#include "sales/registertext.h"

#include <QScopedValueRollback>
#include <utility>

namespace zarvel::sales {

using fiscal::FiscalDriver;
using fiscal::Libfptr;

bool PrintQueue::autoZFor(const Sale &sale) const
{
    return m_ctx.autoZ && m_ctx.autoZ() && sale.source != QLatin1String("manual");
}

// The register's command of the report: the shift opened, the print continued, or the report
// chosen by its type.
int PrintQueue::sendReport(FiscalDriver &driver, ReportKind kind)
{
    if (kind == ReportKind::OpenShift)
        return driver.openShift();
    if (kind == ReportKind::ContinuePrint)
        return driver.continuePrint();
    Libfptr type = Libfptr::LIBFPTR_RT_X;
    if (kind == ReportKind::Z)
        type = Libfptr::LIBFPTR_RT_CLOSE_SHIFT;
    else if (kind == ReportKind::LastDocumentCopy)
        type = Libfptr::LIBFPTR_RT_LAST_DOCUMENT;
    else if (kind == ReportKind::OfdExchangeStatus)
        type = Libfptr::LIBFPTR_RT_UNSENT_DOCUMENTS;
    driver.setParam(Libfptr::LIBFPTR_PARAM_REPORT_TYPE, type);
    return driver.report();
}

ReportOutcome PrintQueue::printReport(FiscalDriver &driver, ReportKind kind)
{
    const QString name = reportCaption(kind);
    ReportOutcome outcome;
    outcome.reached = true;
    if (const QString failed = cancelLeftoverReceipt(driver, printing::queryStatus(driver)); !failed.isEmpty()) {
        outcome.reason = failed;
        outcome.passing = true;
        m_ctx.protocols.writelogAlways(name + QStringLiteral(" не напечатан: ") + outcome.reason);
        return outcome;
    }
    if (const int r = sendReport(driver, kind); r != 0) {
        outcome.errorCode = -r;
        outcome.reason = registerErrorText(driver, -r);
        // Paper, the cover, no link: the register cannot now; anything else is its refusal.
        outcome.passing = classOfCode(-r) == AnswerClass::NotAvailable;
        m_ctx.protocols.writelogAlways(name + QStringLiteral(" не напечатан: ") + outcome.reason);
        return outcome;
    }
    outcome.ok = true;
    if (isFiscalReport(kind)) {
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

namespace {

ReportOutcome outcomeOf(const ReportEntry &entry)
{
    ReportOutcome o;
    o.reached = true;
    o.ok = entry.state == ReportState::Done;
    o.documentNumber = entry.documentNumber;
    o.fiscalSign = entry.fiscalSign;
    o.reason = entry.reason;
    o.passing = entry.state == ReportState::Loaded || entry.state == ReportState::Printing;
    return o;
}

ReportOutcome lostOutcome(const ReportEntry &entry)
{
    ReportOutcome o;
    o.passing = true;
    o.reason = QStringLiteral("не известно, напечатан ли ") + reportCaption(entry.kind) +
               QStringLiteral(": ККМ не отвечает; повторите запрос с тем же ключом");
    return o;
}

} // namespace

PrintQueue::ReportSettled PrintQueue::settleReport(FiscalDriver &driver, SalesJournal &j, const ReportEntry &entry)
{
    const auto differs = [](const QString &recorded, const QString &now) {
        return !recorded.isEmpty() && !now.isEmpty() && recorded != now;
    };
    if (differs(entry.intentSerial, m_identity.registerSerial) || differs(entry.intentStorage, m_identity.storageSerial)) {
        // The register that may have made it cannot be asked any more: never sent again on this one.
        j.markReportFailed(entry.id, reportCaption(entry.kind) +
                                         QStringLiteral(" отправлялся на другую ККМ или ФН (ККМ %1, ФН %2): "
                                                        "проверьте его по ее ленте")
                                             .arg(entry.intentSerial, entry.intentStorage));
        return ReportSettled::OtherRegister;
    }
    const qint64 counter = printing::queryDocumentCounter(driver);
    if (counter < 0 || entry.intentCounter < 0)
        return ReportSettled::Unknown;
    if (counter == entry.intentCounter) {
        j.markReportLoaded(entry.id, QString());
        return ReportSettled::NotMade;
    }
    // The register made a document after the count was recorded, and nothing else is sent before a
    // report of the journal is settled: it is this report.
    qint64 number = 0;
    QString sign;
    if (isFiscalReport(entry.kind)) {
        const printing::LastDocument last = printing::queryLastDocument(driver);
        number = qMax<qint64>(0, last.number);
        sign = last.fiscalSign;
    }
    j.markReportDone(entry.id, number, sign);
    m_ctx.protocols.writelogAlways(reportCaption(entry.kind) + QStringLiteral(" по ключу ") + entry.key +
                                   QStringLiteral(" найден на ККМ: напечатан"));
    return ReportSettled::Done;
}

void PrintQueue::settleLostReports(FiscalDriver &driver, SalesJournal &j)
{
    for (const ReportEntry &entry : j.reportsPrinting())
        settleReport(driver, j, entry);
}

ReportOutcome PrintQueue::printJournaledReport(FiscalDriver &driver, SalesJournal &j, qint64 id)
{
    std::optional<ReportEntry> entry = j.report(id);
    if (!entry) {
        ReportOutcome o;
        o.reached = true;
        o.reason = QStringLiteral("отчета %1 нет в журнале").arg(id);
        return o;
    }
    if (entry->state == ReportState::Printing) {
        const ReportSettled settled = settleReport(driver, j, *entry);
        if (settled == ReportSettled::Unknown)
            return lostOutcome(*entry);
        entry = j.report(id);
    }
    if (!entry || entry->state == ReportState::Done || entry->state == ReportState::Failed)
        return entry ? outcomeOf(*entry) : ReportOutcome{};

    const qint64 before = printing::queryDocumentCounter(driver);
    if (before < 0) {
        ReportOutcome o;
        o.passing = true;
        o.reason = QStringLiteral("ККМ не сообщила число документов: ") + reportCaption(entry->kind) +
                   QStringLiteral(" не отправлен");
        return o;
    }
    j.markReportPrinting(id, before, m_identity.registerSerial, m_identity.storageSerial);
    ReportOutcome outcome = printReport(driver, entry->kind);
    if (outcome.ok) {
        j.markReportDone(id, outcome.documentNumber, outcome.fiscalSign);
        return outcome;
    }
    // Not printed as far as the command tells: the register's count says whether it was made.
    const qint64 after = printing::queryDocumentCounter(driver);
    if (after < 0)
        return lostOutcome(*entry); // stays Printing: settled when the register answers
    if (after != before) {
        settleReport(driver, j, *j.report(id));
        return outcomeOf(*j.report(id));
    }
    if (outcome.passing)
        j.markReportLoaded(id, outcome.reason);
    else
        j.markReportFailed(id, outcome.reason);
    return outcome;
}

void PrintQueue::answerReports(const ReportOutcome &outcome)
{
    const QList<PendingReport> reports = std::exchange(m_reports, {});
    for (const PendingReport &r : reports) {
        m_ctx.protocols.writelogAlways(reportCaption(r.kind) + QStringLiteral(" не напечатан: ") + outcome.reason);
        if (r.done)
            r.done(outcome);
    }
}

void PrintQueue::requestReport(ReportKind kind, std::function<void(const ReportOutcome &)> done, qint64 entry)
{
    m_reports.append({kind, std::move(done), entry});
    if (m_running)
        return; // the pass that runs takes it
    run(); // a halted queue tries its journal again; a report not printed is answered at its end
}

namespace {

// The dates the register tells beyond its status (the vendor's library tells none: they stay invalid).
void readStorageDates(FiscalDriver &driver, RegisterInfo &info)
{
    fiscal::StorageDates dates;
    try {
        if (!driver.storageDates(&dates))
            return;
    } catch (const Error &) {
        return; // what the status told stands
    }
    info.oldestUnsent = dates.oldestUnsent;
    info.fnValidUntil = dates.validUntil;
    info.shiftOpened = dates.shiftOpened;
}

} // namespace

// The register's paper, cover and serial numbers, beside its state.
void PrintQueue::readRegisterFacts(FiscalDriver &driver, const printing::RegisterStatus &status, RegisterInfo &info)
{
    info.paperOut = !status.paperPresent;
    info.coverOpened = status.coverOpened;
    const printing::RegisterIdentity identity = printing::queryIdentity(driver);
    info.registerSerial = identity.registerSerial;
    info.fnSerial = identity.storageSerial;
}

std::optional<RegisterInfo> PrintQueue::readRegister()
{
    if (m_running)
        return std::nullopt;
    const QScopedValueRollback running(m_running, true);
    RegisterInfo info;
    info.readAt = m_ctx.clock.now();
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
            readRegisterFacts(driver, status, info);
            readStorageDates(driver, info);
        }
    } catch (const Error &e) {
        info.connected = false;
        info.error = e.message();
    }
    disconnectRegister();
    return info;
}

} // namespace zarvel::sales
