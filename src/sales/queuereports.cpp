// The reports the queue prints between sales (X and Z, the Z before a sale of a shift over 24 hours)
// and what it reads of the register for the window and the API.

#include "sales/printqueue.h"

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
        outcome.reason = registerErrorText(driver, -r);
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
    run(); // a halted queue tries its journal again; a report not printed is answered at its end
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

} // namespace zarvel::sales
