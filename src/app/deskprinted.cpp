// The page "Отпечатано": the journal's sales of a day, the queue's state, and the cashier's
// actions on a sale.

#include "app/desk.h"

#include "app/busyscope.h"
#include "core/dialogs.h"

namespace zarvel::app {

void Desk::setLst_filesDay(QDate day)
{
    m_lstFilesDay = day;
    refreshLst_files();
}

void Desk::setLst_filesFilter(sales::SalesFilter filter)
{
    m_lstFilesFilter = filter;
    refreshLst_files();
}

sales::SalesTableModel &Desk::lst_files()
{
    if (m_lstFilesDirty) {
        m_lstFilesDirty = false;
        m_lstFilesError.clear();
        QList<sales::Sale> shown = m_cycle.salesOfDay(m_lstFilesDay, &m_lstFilesError);
        shown.removeIf([this](const sales::Sale &s) { return !sales::matches(m_lstFilesFilter, s.state); });
        m_lstFiles.setSales(std::move(shown));
    }
    return m_lstFiles;
}

void Desk::refreshLst_files()
{
    m_lstFilesDirty = true;
    refreshLst_posnum();
}

void Desk::refreshLst_posnum()
{
    lst_posnum.clear();
    for (const qint64 n : m_cycle.rmk().numbers())
        lst_posnum << QString::number(n);
    if (m_guardDepth == 0)
        emit changed();
}

QString Desk::queueStateText() const
{
    if (!m_cycle.journalHeld().isEmpty())
        return m_cycle.journalHeld();
    if (m_queue->halted())
        return m_queue->haltReason();
    return m_queue->waitText();
}

void Desk::printSaleNow(qint64 id)
{
    const BusyScope busy(m_commandRunning);
    if (!busy)
        return;
    QString why;
    if (!m_queue->printNow(id, &why))
        m_dialogs.showMessage(why);
}

void Desk::retryQueue()
{
    const BusyScope busy(m_commandRunning);
    if (!busy)
        return;
    m_queue->clearHalt();
    m_queue->run(sales::Queue::Attended::Yes);
}

void Desk::markSalePrinted(qint64 id)
{
    const BusyScope busy(m_commandRunning);
    if (!busy)
        return;
    const std::optional<QString> text = m_dialogs.inputQuery(
        QStringLiteral("Отметить напечатанным"), QStringLiteral("Номер документа ККМ, под которым напечатан чек:"),
        QString());
    if (!text)
        return;
    bool ok = false;
    const qint64 number = text->trimmed().toLongLong(&ok);
    QString why;
    if (!ok || number <= 0)
        why = QStringLiteral("Номер документа должен быть целым числом больше нуля: ") + *text;
    else if (m_queue->markPrinted(id, number, &why))
        return;
    m_dialogs.showMessage(why);
}

void Desk::dropSale(qint64 id)
{
    const BusyScope busy(m_commandRunning);
    if (!busy)
        return;
    const sales::Sale *sale = nullptr;
    for (int row = 0; row < m_lstFiles.rowCount() && !sale; ++row) {
        if (m_lstFiles.saleAt(row)->id == id)
            sale = m_lstFiles.saleAt(row);
    }
    const QString what = sale ? sales::SalesTableModel::whatCaption(*sale) : QString::number(id);
    if (!m_dialogs.askYesNo(QStringLiteral("Снять с очереди"),
                            QStringLiteral("Снять чек %1 с очереди? Он не будет напечатан.").arg(what)))
        return;
    QString why;
    if (!m_queue->drop(id, &why))
        m_dialogs.showMessage(why);
}

} // namespace zarvel::app
