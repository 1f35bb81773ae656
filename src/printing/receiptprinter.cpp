#include "printing/receiptprinter.h"

#include "core/dialogs.h"
#include "core/protocols.h"
#include "core/timer.h"
#include "fiscal/driversession.h"
#include "fiscal/fiscaldriver.h"
#include "printing/printlog.h"
#include "printing/receiptproblems.h"
#include "printing/receiptrun.h"
#include "printing/utf8cut.h"
#include "printing/writeoff.h"
#include "receipt/receiptform.h"
#include "receipt/receipttable.h"

#include <QScopedValueRollback>

namespace zarvel::printing {

using fiscal::FiscalDriver;
using fiscal::Libfptr;
using receipt::Money;
using receipt::ReceiptTable;

namespace {

const QString kWriteOffTitle = QStringLiteral("СПИСАНИЕ");
const QString kCorrectionMessage = QStringLiteral("Чек коррекции печатается через тест-драйвер ");
// The longest list of problems a refusal shows; the rest are counted.
constexpr int kMaxProblemsShown = 10;

} // namespace

ReceiptPrinter::ReceiptPrinter(PrintingContext context) : m_ctx(std::move(context))
{
}

QStringList ReceiptPrinter::receiptProblems(const QString &receiptType, const ReceiptTable &) const
{
    return problemTexts(printing::receiptProblems(m_ctx.form, receiptType));
}

PrintResult ReceiptPrinter::PrintFR(const QString &receiptType, const QString &operationNumber,
                                    const ReceiptTable &grid)
{
    if (m_busy)
        return notPrintedResult(kNotSent + QStringLiteral(": идет печать другого документа."));
    const QScopedValueRollback busy(m_busy, true);

    const QStringList problems = receiptProblems(receiptType, grid);
    if (!problems.isEmpty()) {
        QStringList shown = problems.mid(0, kMaxProblemsShown);
        if (problems.size() > kMaxProblemsShown)
            shown.append(QStringLiteral("… и еще %1").arg(problems.size() - kMaxProblemsShown));
        const QString text = kNotSent + QStringLiteral(": ") + problems.join(QStringLiteral("; "));
        m_ctx.protocols.writelogAlways(text);
        // Nobody at the screen (automatic mode, the queue's own tries): the protocol and the
        // queue's line tell it; no box waits.
        if (!PrintLog(m_ctx).automatic())
            m_ctx.dialogs.showMessage(kNotSent + QStringLiteral(", исправьте чек:\n") + shown.join(QLatin1Char('\n')));
        return notPrintedResult(text);
    }
    // A correction receipt is printed with its basis (loaded from an exchange file or the API);
    // one typed in the window has none: it is printed through the driver's own test program.
    const Libfptr type = *receiptTypeConstant(receiptType);
    if (isCorrectionReceipt(type) && !m_ctx.form.correction()) {
        if (type == Libfptr::LIBFPTR_RT_SELL_CORRECTION)
            m_ctx.dialogs.showMessage(kCorrectionMessage);
        const QString text = kNotSent + QStringLiteral(": ") + kCorrectionMessage.trimmed();
        m_ctx.protocols.writelogAlways(text);
        return notPrintedResult(text);
    }
    FiscalDriver *driver = m_ctx.session.driver();
    if (!driver) {
        const QString text = kNotSent + QStringLiteral(": нет связи с ККМ.");
        m_ctx.protocols.writelogAlways(text);
        if (!PrintLog(m_ctx).automatic())
            m_ctx.dialogs.showMessage(text);
        PrintResult r = notPrintedResult(text);
        r.unavailable = true;
        return r;
    }
    ReceiptRun run(m_ctx, *driver, grid);
    return run.print(receiptType, operationNumber);
}

void ReceiptPrinter::PrintNONFR(const NonfiscalDocument &document)
{
    FiscalDriver *driver = m_ctx.session.driver();
    if (!driver)
        throw fiscal::DriverError(QStringLiteral("Нет связи с ККМ: документ не напечатан."));
    driver->beginNonfiscalDocument();
    for (int i = 1; i < document.RowCount(); ++i) {
        driver->setParam(Libfptr::LIBFPTR_PARAM_TEXT, cutUtf8(document.cell(i).trimmed()));
        driver->printText();
    }
    driver->endNonfiscalDocument();
}

PrintResult ReceiptPrinter::printWriteOff()
{
    const QScopedValueRollback busy(m_busy, true);
    // Each write-off is built afresh: the goods of an earlier one must not print again.
    m_nonfiscal.btn_clear_nonfiscdocClick();
    m_nonfiscal.setEdit1(kWriteOffTitle);
    btn_make_nonfiscdocClick();
    m_ctx.dialogs.processEvents();
    return printWriteOffDocument(m_ctx, m_nonfiscal);
}

PrintResult ReceiptPrinter::printCash(CashMovement movement, Money sum)
{
    if (m_busy)
        return notPrintedResult(kNotSent + QStringLiteral(": идет печать другого документа."));
    const QScopedValueRollback busy(m_busy, true);
    return printCashMovement(m_ctx, movement, sum);
}

void ReceiptPrinter::btn_make_nonfiscdocClick()
{
    m_nonfiscal.btn_make_nonfiscdocClick(m_ctx.form);
}

void ReceiptPrinter::btn_clear_nonfiscdocClick()
{
    m_nonfiscal.btn_clear_nonfiscdocClick();
}

void ReceiptPrinter::Button6Click()
{
    if (m_busy)
        return;
    if (!m_ctx.session.driverinitial())
        return;
    {
        const QScopedValueRollback busy(m_busy, true);
        PrintNONFR(m_nonfiscal);
    }
    m_ctx.dialogs.processEvents();
    m_ctx.session.disconnect_kkm();
}

} // namespace zarvel::printing
