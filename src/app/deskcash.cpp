#include "app/desk.h"

#include "app/busyscope.h"
#include "core/clock.h"
#include "core/dialogs.h"
#include "core/error.h"
#include "receipt/decimaltext.h"
#include "sales/cashsale.h"

// Cash in and cash out: the buttons "Внесение" and "Выплата" of the page "Операции" and the same
// command for the command line. A cash movement is a sale of the journal like a receipt, printed
// by the queue (the one road to the register).

namespace zarvel::app {

namespace {

void cashButton(Desk &d, Dialogs &dialogs, printing::CashMovement movement)
{
    const QString caption = printing::cashMovementCaption(movement);
    const std::optional<QString> text = dialogs.inputQuery(caption, QStringLiteral("Сумма, руб."), QString());
    if (!text || text->trimmed().isEmpty())
        return;
    const std::optional<receipt::Money> sum = receipt::decimalTextValue(*text);
    if (!sum) {
        dialogs.showMessage(caption + QStringLiteral(": «") + text->trimmed() + QStringLiteral("» не сумма"));
        return;
    }
    const printing::PrintResult r = d.printCashMovement(movement, *sum);
    if (r.status == printing::PrintStatus::Printed)
        dialogs.showMessage(caption + QStringLiteral(" ") + text->trimmed() + QStringLiteral(" проведено"));
    else if (!r.reason.isEmpty())
        dialogs.showMessage(r.reason);
}

} // namespace

void Desk::btn_cash_inClick()
{
    cashButton(*this, m_dialogs, printing::CashMovement::In);
}

void Desk::btn_cash_outClick()
{
    cashButton(*this, m_dialogs, printing::CashMovement::Out);
}

printing::PrintResult Desk::printCashMovement(printing::CashMovement movement, receipt::Money sum,
                                              const QString &source, const QString &key)
{
    const QString caption = printing::cashMovementCaption(movement);
    const BusyScope busy(m_commandRunning);
    if (!busy)
        return printing::notPrintedResult(caption + QStringLiteral(" не проведено: идет печать другого документа."));
    if (const QString problem = printing::cashSumProblem(sum); !problem.isEmpty())
        return printing::notPrintedResult(caption + QStringLiteral(" не проведено: ") + problem + QLatin1Char('.'));
    if (m_test) {
        const QString text = QStringLiteral("Отмена.Включен тест - режим для отладки автомата.");
        m_protocols.writelog(text);
        return printing::notPrintedResult(text);
    }
    setChbx_auto(false);
    Timer_printcheck.setEnabled(false);
    try {
        sales::Sale sale = sales::cashSale(movement, sum, source,
                                           key.isEmpty() ? m_clock.now().toString(QStringLiteral("HH:mm:ss")) : key);
        qint64 id = 0;
        if (!key.isEmpty()) {
            // The same key again (a command repeated after it was stopped): its sale, never a second.
            if (const std::optional<sales::Sale> old = m_journal.journal().findKey(source, key)) {
                if (old->contentHash != sale.contentHash)
                    return printing::notPrintedResult(caption + QStringLiteral(" не проведено: ключ ") + key +
                                                      QStringLiteral(" уже занят другой операцией (продажа ") +
                                                      QString::number(old->id) + QLatin1Char(')'));
                id = old->id;
            }
        }
        if (id == 0)
            id = m_queue->enqueue(sale);
        return m_queue->printAttended(id);
    } catch (const Error &e) {
        const QString text = caption + QStringLiteral(" не проведено: ") + e.message();
        m_protocols.writelogAlways(text);
        return printing::notPrintedResult(text);
    }
}

} // namespace zarvel::app
