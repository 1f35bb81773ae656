#include "printing/receiptprinter.h"

#include "core/dialogs.h"
#include "core/protocols.h"
#include "core/timer.h"
#include "fiscal/driversession.h"
#include "fiscal/fiscaldriver.h"
#include "printing/printlog.h"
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

// Why printing cannot read a cell the receipt model found wrong.
QString cellProblem(const receipt::RowProblem &p)
{
    using namespace receipt;
    switch (p.column) {
    case ColQuantity:
    case ColPrice:
        return QStringLiteral("не число");
    case ColPredmet:
        return QStringLiteral("нет кода предмета расчета");
    case ColMark:
        return QStringLiteral("не список байтов тега 1162 (числа 0–255, не больше 32)");
    default:
        return p.message;
    }
}

} // namespace

ReceiptPrinter::ReceiptPrinter(PrintingContext context) : m_ctx(std::move(context))
{
}

QStringList ReceiptPrinter::receiptProblems(const QString &receiptType, const ReceiptTable &grid) const
{
    using namespace receipt;
    const ReceiptForm &form = m_ctx.form;
    QStringList problems;
    // A type that matches no entry would send the positions into no receipt.
    if (!receiptTypeConstant(receiptType))
        problems.append(QStringLiteral("поле «Тип чека», значение ") + quoted(receiptType) +
                        QStringLiteral(": выберите тип чека из списка"));
    bool named = false;
    for (int i = 1; i < grid.RowCount() && !named; ++i)
        named = !grid.cell(i, ColName).trimmed().isEmpty();
    if (!named)
        problems.append(QStringLiteral("в чеке нет ни одной строки с наименованием"));

    // The rows as printing reads them (the grid is the form's receipt table).
    bool methodReported = false;
    for (const RowProblem &p : form.printabilityProblems()) {
        if (p.column < 0) {
            if (!methodReported) {
                problems.append(QStringLiteral("поле «Способ расчета», значение ") +
                                quoted(form.cb_type_raschet().text()) +
                                QStringLiteral(": нет кода способа расчета"));
                methodReported = true;
            }
            continue;
        }
        problems.append(QStringLiteral("строка %1, столбец «%2», значение %3: %4")
                            .arg(p.row)
                            .arg(ReceiptTable::columnTitle(p.column), quoted(grid.cell(p.row, p.column)),
                                 cellProblem(p)));
    }

    auto checkTotal = [&](const QString &field, const QString &caption, const QString &text) {
        if (!Money::tryParse(text.trimmed(), form.systemSeparator()))
            problems.append(
                QStringLiteral("поле «%1» (%2), значение %3: не число").arg(field, caption, quoted(text)));
    };
    checkTotal(QStringLiteral("всего"), QStringLiteral("итог чека"), form.e_sum_plusnds());
    checkTotal(QStringLiteral("н.д.с."), QStringLiteral("НДС чека"), form.e_sumnds());
    return problems;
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
    // A correction receipt is printed through the driver's own test program: nothing is sent.
    const Libfptr type = *receiptTypeConstant(receiptType);
    if (isCorrectionReceipt(type)) {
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
