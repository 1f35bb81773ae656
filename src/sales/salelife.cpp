#include "sales/salelife.h"

#include "core/protocols.h"
#include "sales/salesjournal.h"

namespace zarvel::sales {

SaleLife::SaleLife(SalesJournal &journal, Protocols *protocols) : m_journal(journal), m_protocols(protocols)
{
}

void SaleLife::line(const QString &text)
{
    if (m_protocols)
        m_protocols->writelogAlways(text);
}

void SaleLife::sending(qint64 id, const printing::PrintIntent &intent)
{
    m_journal.markPrinting(id, intent);
}

void SaleLife::record(const Sale &sale, const Decision &decision, const printing::PrintResult &result, bool settling)
{
    const QString key = QStringLiteral("Чек ") + sale.key;
    switch (decision.verdict) {
    case Verdict::Printed:
        m_journal.markDone(sale.id, result.documentNumber, result.fiscalSign);
        if (settling)
            line(key + QStringLiteral(" напечатан ККМ (документ №") + QString::number(result.documentNumber) +
                 QStringLiteral(")"));
        return;
    case Verdict::PrintAgain:
        m_journal.markLoaded(sale.id, decision.reason);
        line(key + QStringLiteral(" не был напечатан ККМ (") + decision.reason + QStringLiteral("): печатаем его снова"));
        return;
    case Verdict::Wait:
    case Verdict::MakeReadyAgain:
    case Verdict::CloseShiftFirst:
        m_journal.markLoaded(sale.id, decision.reason);
        return;
    case Verdict::Failed:
        m_journal.markFailed(sale.id, decision.reason);
        line(QStringLiteral("Чек не напечатан: ") + sale.key + QStringLiteral(" (") + decision.reason + QStringLiteral(")"));
        return;
    case Verdict::Unknown:
        m_journal.markUnknown(sale.id, result.expectedNumber, decision.reason);
        line(QStringLiteral("Неизвестно, напечатан ли чек ") + sale.key + QStringLiteral(" (") + decision.reason +
             QStringLiteral("): проверим по ККМ перед следующей печатью"));
        return;
    case Verdict::StillUnknown:
        return; // it stays as it is until the register can tell
    case Verdict::Held:
        m_journal.markHeld(sale.id, decision.reason);
        line(key + QStringLiteral(" отложен: ") + decision.reason +
             QStringLiteral(". Проверьте его и выберите «Печатать сейчас», «Отметить напечатанным» или "
                            "«Снять с очереди»"));
        return;
    }
}

void SaleLife::unreadable(const Sale &sale)
{
    m_journal.markFailed(sale.id, QStringLiteral("чек в журнале не читается"));
    line(QStringLiteral("Чек не напечатан: ") + sale.key + QStringLiteral(" (чек в журнале не читается)"));
}

void SaleLife::showWaiting(const Sale &sale, const QString &reason)
{
    m_journal.markLoaded(sale.id, reason);
}

void SaleLife::requeued(const Sale &sale)
{
    m_journal.markLoaded(sale.id, QStringLiteral("поставлен в очередь кассиром"));
    line(QStringLiteral("Чек ") + sale.key + QStringLiteral(" снова поставлен в очередь"));
}

void SaleLife::markedPrinted(const Sale &sale, qint64 number, const QString &fiscalSign)
{
    m_journal.markDone(sale.id, number, fiscalSign);
    line(QStringLiteral("Чек ") + sale.key + QStringLiteral(" отмечен кассиром напечатанным (документ №") +
         QString::number(number) + QStringLiteral(")"));
}

void SaleLife::dropped(const Sale &sale)
{
    m_journal.markFailed(sale.id, QStringLiteral("снят с очереди кассиром"));
    line(QStringLiteral("Чек ") + sale.key + QStringLiteral(" снят с очереди кассиром"));
}

void SaleLife::withdrawn(qint64 id, const QString &reason)
{
    m_journal.markFailed(id, reason);
}

void SaleLife::passedOver(qint64 id, const QString &reason)
{
    m_journal.markOpen(id, reason);
}

void SaleLife::passedWithoutRegister(qint64 id)
{
    m_journal.markTest(id);
}

} // namespace zarvel::sales
