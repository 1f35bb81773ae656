// The cashier's actions on a sale of the journal (the page "Отпечатано", zarvel-cli journal) and
// the cashier's print of the receipt on the screen.

#include "sales/printqueue.h"

#include "core/protocols.h"
#include "core/error.h"
#include "fiscal/driversession.h"
#include "sales/salelife.h"
#include "sales/saleresult.h"

#include <QScopedValueRollback>

namespace zarvel::sales {

using printing::PrintResult;
using printing::PrintStatus;

namespace {

const QString kNotClosed = QStringLiteral("Продажа %1 еще не закрыта на РМК: она напечатается, когда ее закроют");

} // namespace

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
    if (sale->state == SaleState::Failed || sale->state == SaleState::Held) {
        SaleLife(*j, &m_ctx.protocols).requeued(*sale);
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
    if (!sale || !(isPending(sale->state) || sale->state == SaleState::Failed || sale->state == SaleState::Held)) {
        *why = sale ? QStringLiteral("Продажа %1 уже завершена").arg(id) : QStringLiteral("Продажи %1 нет в журнале").arg(id);
        return false;
    }
    if (sale->state == SaleState::Held) {
        // Sent to a register or storage replaced since: the document cannot be read back; the
        // cashier found it on the old one's tape.
        SaleLife(*j, &m_ctx.protocols).markedPrinted(*sale, number, QString());
        finished(*j, id);
        emit salesChanged();
        return true;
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
    SaleLife(*j, &m_ctx.protocols).markedPrinted(*sale, number, r.fiscalSign);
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
    if (!sale || !(isPending(sale->state) || sale->state == SaleState::Open || sale->state == SaleState::Held)) {
        *why = sale ? QStringLiteral("Продажа %1 не ждет печати").arg(id) : QStringLiteral("Продажи %1 нет в журнале").arg(id);
        return false;
    }
    if (m_running && m_printing == id) {
        *why = QStringLiteral("Чек печатается");
        return false;
    }
    std::optional<Sale> current = sale;
    if (needsSettling(sale->state)) {
        // Its receipt may be on the register: read back first, never taken off on a guess.
        current = settledForCashier(*j, *sale, why);
        if (!current)
            return false;
    }
    SaleLife(*j, &m_ctx.protocols).dropped(*current);
    finished(*j, id);
    emit salesChanged();
    if (!j->firstPending()) {
        m_waitReason.clear();
        m_retry.setEnabled(false);
        emit stateChanged();
    }
    return true;
}

std::optional<Sale> PrintQueue::settledForCashier(SalesJournal &j, const Sale &sale, QString *why)
{
    if (m_running) {
        *why = QStringLiteral("ККМ занята печатью");
        return std::nullopt;
    }
    const QScopedValueRollback running(m_running, true);
    if (!m_ctx.session.driverinitial() || !m_ctx.session.driver()) {
        *why = QStringLiteral("Нет связи с ККМ: не известно, напечатан ли чек %1, он остается в очереди").arg(sale.key);
        disconnectRegister();
        return std::nullopt;
    }
    std::optional<Decision> decision;
    try {
        decision = readBack(*m_ctx.session.driver(), j, sale);
    } catch (const JournalError &) {
        disconnectRegister();
        throw;
    } catch (const Error &e) {
        decision = Decision{Verdict::StillUnknown, e.message()};
    }
    disconnectRegister();
    emit salesChanged();
    if (!decision) {
        *why = QStringLiteral("Чек %1 в журнале не читается, проверьте его по ККМ").arg(sale.key);
        return std::nullopt;
    }
    const std::optional<Sale> now = j.sale(sale.id);
    switch (decision->verdict) {
    case Verdict::Printed:
        finished(j, sale.id);
        *why = QStringLiteral("Чек %1 уже напечатан ККМ (документ №%2)").arg(sale.key).arg(now ? now->documentNumber : 0);
        return std::nullopt;
    case Verdict::PrintAgain:
        return now;
    default:
        break;
    }
    *why = QStringLiteral("Не известно, напечатан ли чек %1 (%2): он остается в очереди, пока ККМ не ответит")
               .arg(sale.key, decision->reason);
    return std::nullopt;
}

// ---- The cashier's print of the receipt on the screen

PrintResult PrintQueue::printAttended(qint64 id)
{
    clearHalt();
    run(Attended::Yes);
    PrintResult r = resultOf(id);
    if (r.status == PrintStatus::Waiting) {
        const QString text = waitText().isEmpty() ? QStringLiteral("Чек ждет печати") : waitText();
        if (waitingForConnection())
            log(QStringLiteral("ККМ недоступна, проверьте через тест-драйвер "));
        m_ctx.protocols.writelogAlways(QStringLiteral("Чек поставлен в очередь: ") + text);
    }
    return r;
}

PrintResult PrintQueue::resultOf(qint64 id)
{
    try {
        return saleResultIn(m_ctx.journal(), id, waitText());
    } catch (const JournalError &e) {
        return printing::notPrintedResult(e.message()); // the journal could not be opened
    }
}

} // namespace zarvel::sales
