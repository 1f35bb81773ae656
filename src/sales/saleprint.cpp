// One sale on the connected register: the register made ready, the sale printed from its stored
// receipt (or, when its outcome was lost, settled by reading its document back), and the
// register's answer turned into the sale's next state.

#include "sales/printqueue.h"

#include "core/dialogs.h"
#include "core/error.h"
#include "core/protocols.h"
#include "fiscal/fiscaldriver.h"
#include "printing/registeramounts.h"
#include "receipt/decimaltext.h"
#include "sales/cashsale.h"
#include "sales/receiptsnapshot.h"
#include "sales/registertext.h"
#include "sales/salelife.h"
#include "sales/salestablemodel.h"

#include <QScopedValueRollback>
#include <utility>

namespace zarvel::sales {

using fiscal::FiscalDriver;
using printing::PrintResult;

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
        const AnswerClass answer = status.errorCode == 0 ? AnswerClass::NotAvailable : classOfCode(status.errorCode);
        if (answer == AnswerClass::Refused)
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
        if (classOfCode(-r) != AnswerClass::Refused) {
            waitFor(QStringLiteral("документ не допечатан (") + registerErrorText(driver, -r) + QLatin1Char(')'));
            return Step::Wait;
        }
    }
    return Step::Next;
}

// A receipt left open by an earlier print (its sale was settled first): nothing fiscal is in it;
// it is cancelled so that the next document can be made. Empty, or why it could not be.
QString PrintQueue::cancelLeftoverReceipt(FiscalDriver &driver, const printing::RegisterStatus &status)
{
    // The status tells of an open receipt; a document it does not tell of (a non-fiscal one) shows
    // in the register's refusal of the last one (documentInTheWay).
    const bool documentInTheWay = std::exchange(m_documentInTheWay, false);
    if (!status.answered || !(status.receiptOpen || documentInTheWay))
        return QString();
    m_ctx.protocols.writelogAlways(status.receiptOpen
                                       ? QStringLiteral("В ККМ открыт чек, оставшийся от прерванной печати: отменяем")
                                       : QStringLiteral("В ККМ открыт документ, оставшийся от прерванной печати: отменяем"));
    if (const int r = driver.cancelReceipt(); r != 0)
        return QStringLiteral("открытый чек не отменен (") + registerErrorText(driver, -r) + QLatin1Char(')');
    return QString();
}

namespace {

// The sale's document as the queue's messages name it: "чек NAME", "внесение NAME"...
QString documentCaption(const Sale &sale)
{
    const QString kind = SalesTableModel::kindCaption(sale.kind);
    return (kind.isEmpty() ? QStringLiteral("чек") : kind) + QLatin1Char(' ') + sale.key;
}

} // namespace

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
    try {
        intent.total = printing::toAmount(printing::registerReceipt(form).total);
    } catch (const ConvertError &) {
        // A receipt printing could not read was never sent with a total.
    }
    return intent;
}

// A sale sent while its outcome was lost: its document is read back before anything else.
PrintQueue::Step PrintQueue::settle(FiscalDriver &driver, SalesJournal &j, const Sale &sale)
{
    const std::optional<Decision> decision = readBack(driver, j, sale);
    if (!decision) {
        waitFor(documentCaption(sale) + QStringLiteral(" в журнале не читается, проверьте его по ККМ"));
        return Step::Wait;
    }
    switch (decision->verdict) {
    case Verdict::Printed:
        finished(j, sale.id);
        return Step::Next;
    case Verdict::PrintAgain:
    case Verdict::Held: // it no longer holds the sales behind it: their numbers are the new register's
        return Step::Next;
    default:
        break;
    }
    waitFor(QStringLiteral("не известно, напечатан ли ") + documentCaption(sale) + QStringLiteral(" (") +
            decision->reason + QLatin1Char(')'));
    return Step::Wait;
}

std::optional<Decision> PrintQueue::readBack(FiscalDriver &driver, SalesJournal &j, const Sale &sale)
{
    const std::optional<printing::PrintIntent> intent = intentOf(sale);
    if (!intent)
        return std::nullopt;
    PrintResult r;
    Decision decision;
    if (!isFiscalKind(sale.kind)) {
        // Cash in or out has no fiscal number: told by the register's count of documents.
        r = printing::printedResult(0, QString());
        if (const std::optional<PrintResult> other = printing::checkSameRegister(driver, *intent))
            decision = afterSettle(*other);
        else
            decision = afterCashSettle(intent->documentCounter, printing::queryDocumentCounter(driver));
    } else if (intent->writeOff) {
        r = printing::printedResult(0, QString());
        if (const std::optional<PrintResult> other = printing::checkSameRegister(driver, *intent)) {
            decision = afterSettle(*other);
        } else {
            const int cancelled = driver.cancelReceipt();
            const QString text = cancelled == 0 ? QString() : registerErrorText(driver, -cancelled);
            const qint64 counter = cancelled == 0 ? -1 : printing::queryDocumentCounter(driver);
            decision = afterWriteOffSettle(-cancelled, text, intent->documentCounter, counter);
        }
    } else {
        r = printing::settlePrint(driver, *intent);
        decision = afterSettle(r);
    }
    SaleLife(j, &m_ctx.protocols).record(sale, decision, r, true);
    return decision;
}

// The document a sale makes: cash in or out of its sum, or its stored receipt (a correction, a
// write-off, a receipt). Nothing when the stored receipt does not read.
std::optional<PrintResult> PrintQueue::printDocument(const Sale &sale)
{
    if (const std::optional<printing::CashMovement> movement = cashMovementOf(sale.kind)) {
        const std::optional<receipt::Money> sum = receipt::decimalTextValue(sale.total);
        if (!sum)
            return std::nullopt;
        return m_printer->printCash(*movement, *sum);
    }
    receipt::ReceiptForm &form = *m_form;
    form.vrtgrd1().setRowCount(1);
    form.btn_clear_checkClick();
    bool ok = false;
    const bool writeOff = restoreReceipt(form, sale.receipt, &ok);
    if (!ok)
        return std::nullopt;
    const QScopedValueRollback email(m_saleEmail, receiptEmail(sale.receipt));
    return writeOff ? m_printer->printWriteOff()
                    : m_printer->PrintFR(form.cb_type_check().text(), form.e_numberoper(), form.vrtgrd1());
}

PrintQueue::Step PrintQueue::print(SalesJournal &j, const Sale &sale, bool secondTry)
{
    m_intentError.clear();
    std::optional<PrintResult> printed;
    {
        const QScopedValueRollback printing(m_printing, sale.id);
        printed = printDocument(sale);
    }
    if (!printed) {
        SaleLife(j, &m_ctx.protocols).unreadable(sale);
        finished(j, sale.id);
        return Step::Next;
    }
    const PrintResult result = *printed;
    if (!m_intentError.isEmpty()) {
        // Nothing was sent: the journal could not record what was about to be printed.
        halt(m_intentError);
        return Step::Stop;
    }
    step(QueueStep::Printed, sale.id);
    SaleHistory history;
    history.incorrectDataBefore = m_incorrectData.contains(sale.id);
    history.stateRetried = secondTry;
    history.autoZ = autoZFor(sale);
    const Decision decision = afterPrint(result, history);
    if (result.status == printing::PrintStatus::NotPrinted && result.errorCode == kIncorrectData)
        m_incorrectData.insert(sale.id);
    m_documentInTheWay = decision.verdict == Verdict::MakeReadyAgain && documentInTheWay(result.errorCode);
    SaleLife(j, &m_ctx.protocols).record(sale, decision, result, false);
    const Step next = nextAfter(sale, decision);
    if (decision.verdict == Verdict::Printed || decision.verdict == Verdict::Failed) {
        m_incorrectData.remove(sale.id);
        finished(j, sale.id);
    }
    step(QueueStep::OutcomeRecorded, sale.id);
    return next;
}

PrintQueue::Step PrintQueue::nextAfter(const Sale &sale, const Decision &decision)
{
    switch (decision.verdict) {
    case Verdict::Printed:
    case Verdict::Failed:
    case Verdict::PrintAgain:
    case Verdict::Held:
        return Step::Next;
    case Verdict::Unknown:
    case Verdict::StillUnknown:
        waitFor(QStringLiteral("не известно, напечатан ли ") + documentCaption(sale));
        return Step::Wait;
    case Verdict::Wait:
        waitFor(decision.reason, decision.waitsFor);
        return Step::Wait;
    case Verdict::CloseShiftFirst:
        // The register refused the receipt for the shift's age: the shift is closed first.
        m_closeShiftFirst = true;
        return Step::Again;
    case Verdict::MakeReadyAgain:
        break;
    }
    return Step::Again;
}

} // namespace zarvel::sales
